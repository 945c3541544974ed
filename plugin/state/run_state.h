// The run state: the module-level fields through which every procedure of the plug-in
// exchanges its data. Procedures take no arguments for them and return only a small
// result; this header is the one list of the fields. Every field is 0, empty or none
// when the module is loaded; a run clears only what the run driver clears.
#pragma once

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host_api.h"
#include "platform/zema_platform.h"

// Sizes of the text stores, terminator included.
constexpr std::size_t ROUTE_NAME_INITIAL_SIZE = 33;  // 32 characters, of which the prefix takes 4
constexpr std::size_t CODE_TEXT_SIZE = 3;            // str_additional_code, str_process_code
constexpr std::size_t FASTENER_TEXT_SIZE = 15;       // str_fastener_code, str_grip_length
constexpr std::size_t ZONE_TEXT_SIZE = 3;            // str_work_zone, str_path_zone
constexpr std::size_t STATUS_TEXT_SIZE = 55;         // at most 54 characters
constexpr std::size_t INPUT_ERROR_FLAGS = 5;

// Route data of the main input dialog.
extern std::string user_defpartname;
extern int work_zone;
extern char str_work_zone[ZONE_TEXT_SIZE];
extern std::string user_buildMARSHRUTname;  // the route name: the whole text the dialog delivers
extern int numpoints;
extern int path_zone;
extern char str_path_zone[ZONE_TEXT_SIZE];
extern int additional_code;
extern char str_additional_code[CODE_TEXT_SIZE];
extern int process_code;
extern char str_process_code[CODE_TEXT_SIZE];
extern int fastener_code;
extern char str_fastener_code[FASTENER_TEXT_SIZE];
extern char str_grip_length[FASTENER_TEXT_SIZE];
extern double num_DLINA;
extern int choise_DIALOG;  // 1 after the last main dialog's OK, 0 after its cancel

// The input check.
extern int input_errors[INPUT_ERROR_FLAGS];  // 0: points out of 1..99; 1: bare prefix; 2: prefix changed
extern int input_inconsistent;

// The work part.
extern tag_t part_tag_work;
extern char part_name_work[UF_PART_NAME_BUFSIZE];
extern char part_number_work[UF_PART_NUMBER_BUFSIZE];
extern char route_prefix[5];

// Files, status and timing.
extern zema_file* log_file;
extern char status_text[STATUS_TEXT_SIZE];
extern zema_file* fpdf_file;
extern int fpdf_opened;
extern int errorCode;
extern UF_timer_t timer_id;
extern UF_timer_values_t timer_values;
extern time_t start_time;
extern struct tm start_local_time;

// Empties the seven text stores (the start of every run).
void provide_text_stores();

// Every field as it is when the module is loaded, stated once beside the fields'
// definitions: the tests start each case of a procedure from there.
void clear_run_state();

// Copies a text into a bounded store, cutting it to fit; the store always ends with a
// terminator.
template <std::size_t N>
void copy_text(char (&store)[N], const char* text) {
  std::size_t n = text ? strnlen(text, N - 1) : 0;
  std::memcpy(store, text ? text : "", n);
  store[n] = '\0';
}
