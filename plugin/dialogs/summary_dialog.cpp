/*
 * Formats the route data accepted by the main dialog from the run state, logs it and shows it in a
 * message box with a single OK button. It changes none of the route data.
 */
#include "plugin/dialogs/summary_dialog.h"

#include <cstdio>

#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

constexpr int MESSAGE_LINES = 10;
constexpr int LINE_SIZE = 200;  // a longer value is cut to the line

}  // namespace

int PrintVvodDanScreen() {
  // Each line has its own buffer, and messages holds the pointers the dialog call takes. snprintf
  // keeps at most 199 characters and the terminating null.
  char mess[MESSAGE_LINES][LINE_SIZE] = {};
  char* messages[MESSAGE_LINES];
  for (int i = 0; i < MESSAGE_LINES; ++i) messages[i] = mess[i];
  UF_UI_message_buttons_t buttons{};
  buttons.button1 = 1;
  buttons.label1 = "OK";
  buttons.response1 = 1;
  int response = 0;

  // Every text starts with its own line break, so the log loop needs to add none.
  std::snprintf(mess[0], LINE_SIZE, "\nName sborka:       %s", part_number_work);
  std::snprintf(mess[1], LINE_SIZE, "\nWork Zone:\t\t\t%s", str_work_zone);
  std::snprintf(mess[2], LINE_SIZE, "\nName Path:         %s", user_buildMARSHRUTname.c_str());
  std::snprintf(mess[3], LINE_SIZE, "\nPath Zone:\t\t\t%s", str_path_zone);
  std::snprintf(mess[4], LINE_SIZE, "\nPoints in Path:\t%d", numpoints);
  std::snprintf(mess[5], LINE_SIZE, "\nProcess Code:      %s", str_process_code);
  std::snprintf(mess[6], LINE_SIZE, "\nAdditional Code:   %s", str_additional_code);
  std::snprintf(mess[7], LINE_SIZE, "\nFastener Code:     %s", str_fastener_code);
  std::snprintf(mess[8], LINE_SIZE, "\nGrip_Length:       %s", str_grip_length);
  std::snprintf(mess[9], LINE_SIZE, "\n                    ");

  log_text("\n\nПечать из PrintVvodDanScreen()"_cp);
  log_text("\nПринятые программой установки пользователя(перед выбором компонент)."_cp);
  // Stops before the last line, mess[9], which is blank and meant for the dialog alone.
  for (int i = 0; i < MESSAGE_LINES - 1; ++i) log_text(mess[i]);

  // With one button there is nothing to decide, so response is not examined; only the status
  // counts.
  int status = UF_UI_message_dialog("Входные данные"_cp, 2, messages, MESSAGE_LINES, 0, &buttons, &response);
  if (status != 0) {
    report_errorCode(status, __LINE__);
    return -1;
  }
  return 0;
}
