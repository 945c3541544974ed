/*
 * Opens the log at the first location that accepts it and routes the plug-in's diagnostic texts
 * there. log_file is the shared switch: while it is null, log_printf and log_text do nothing, and
 * failure reports reach only the status line. open_log must therefore come before anything that is
 * to be recorded.
 */
#include "plugin/state/diagnostic_log.h"

#include <cstdarg>

#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

struct LogLocation {
  const char* path;
  const char* status;
};

// Tried in this order. In Windows-1251 a character is one byte, so the longest text has 36 + 18 =
// 54 characters and just fits status_text with its terminator.
const LogLocation log_locations[] = {
    {"D:\\prterr.txt", "файл ошибок находится по маршруту - D:\\prterr.txt"_cp},
    {"C:\\Temp\\prterr.txt", "файл ошибок находится по маршруту - C:\\Temp\\prterr.txt"_cp},
    {"C:\\temp\\prterr.txt", "файл ошибок находится по маршруту - C:\\temp\\prterr.txt"_cp},
};

// The two reports differ only in the word before the status.
void report(int code, int line, const char* format) {
  // Status 0 means success, so callers may pass a status unchecked.
  if (code == 0) return;
  char message[UF_FAIL_MESSAGE_BUFSIZE] = "";
  UF_get_fail_message(code, message);
  message[UF_FAIL_MESSAGE_BUFSIZE - 1] = '\0';
  // Set before the log is tested, so the message is shown even without a log.
  UF_UI_set_status(message);
  if (log_file) zema_fprintf(log_file, format, message, code, line);
}

}  // namespace

bool open_log() {
  for (const LogLocation& location : log_locations) {
    log_file = zema_open_for_writing(location.path);
    if (log_file) {
      copy_text(status_text, location.status);
      return true;
    }
  }
  uc1601("для файла ошибок недоступны маршруты - D:\\, C:\\Temp\\, C:\\temp\\"_cp, 1);
  return false;
}

void log_printf(const char* format, ...) {
  if (!log_file) return;
  va_list args;
  va_start(args, format);
  zema_vfprintf(log_file, format, args);
  va_end(args);
}

void log_text(const char* text) {
  if (log_file) zema_fprintf(log_file, "%s", text);
}

void report_errorCode(int code, int line) { report(code, line, "%s \terrorCode=%d \tline=%d\n"); }

void report_err(int code, int line) { report(code, line, "%s \terr=%d \tline=%d\n"); }

void report_dialog_failure(int code) {
  char fail_message[UF_FAIL_MESSAGE_BUFSIZE] = "";
  UF_get_fail_message(code, fail_message);
  fail_message[sizeof fail_message - 1] = '\0';
  UF_UI_set_status(fail_message);
  zema_fprintf(zema_stdout(), "%s\n", fail_message);
}
