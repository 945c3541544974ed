// The diagnostic log prterr.txt and the two failure reports.
//
// The log holds the latest run only: open_log empties it. Every procedure writes its own
// texts into it with log_printf, in the order things happen; a write that fails is lost
// without notice. A failing host call is made visible by report_errorCode (report_err in
// the fastener traversal): the host's message goes to the status line and into the log,
// with the status and the source line of the report site.
#pragma once

// Opens the first writable of D:\prterr.txt, C:\Temp\prterr.txt and C:\temp\prterr.txt
// into log_file and names it in status_text. When none opens, tells the engineer in a
// message box and returns false.
bool open_log();

// Formatted writing into log_file; nothing happens when no log is open.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text written as it stands, never read as a format.
void log_text(const char* text);

void report_errorCode(int code, int line);
void report_err(int code, int line);

// A dialog that could not be created: the host's message for the status goes to the
// status line and to standard output, not into the log.
void report_dialog_failure(int code);
