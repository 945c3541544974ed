/*
 * Shows the findings that the main dialog's OK_cb left in input_inconsistent and input_errors, and
 * maps the pressed button to a decision. The same texts go to the log. The flags are read here but
 * not cleared.
 */
#include "plugin/dialogs/analysis_dialog.h"

#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

constexpr int MESSAGE_LINES = 6;
constexpr int LINE_SIZE = 200;

// The buttons' responses: the buttons in order, "Исправить", "Идем дальше", "Выход".
constexpr int CORRECT_BUTTON = 1;
constexpr int GO_ON_BUTTON = 2;
constexpr int EXIT_BUTTON = 3;

}  // namespace

int Deside_after_analiz() {
  // Zeroed because all six lines are handed to the dialog: those without a finding must be empty
  // strings.
  char mess[MESSAGE_LINES][LINE_SIZE] = {};
  char* messages[MESSAGE_LINES];
  for (int i = 0; i < MESSAGE_LINES; ++i) messages[i] = mess[i];
  UF_UI_message_buttons_t buttons{};
  buttons.button1 = 1;
  buttons.button2 = 1;
  buttons.button3 = 1;
  buttons.label1 = "Исправить"_cp;
  buttons.label2 = "Идем дальше"_cp;
  buttons.label3 = "Выход"_cp;
  buttons.response1 = CORRECT_BUTTON;
  buttons.response2 = GO_ON_BUTTON;
  buttons.response3 = EXIT_BUTTON;
  // Matches no button, so a response the dialog leaves untouched ends in decision::none.
  int response = 0;
  int consistent = 0;

  log_text("\n\nПечать из Deside_after_analiz():\n"_cp);
  if (input_inconsistent != 0) {
    copy_text(mess[0], "Входные данные не согласованы:\n"_cp);
    log_text(mess[0]);
    if (input_errors[0] == 1) {
      copy_text(mess[1], "Неверно количество точек в маршруте.\n"_cp);
      log_text(mess[1]);
    }
    if (input_errors[1] == 1) {
      copy_text(mess[2], "Неверно имя маршрута - нет добавочных символов.\n"_cp);
      log_text(mess[2]);
    }
    if (input_errors[2] == 1) {
      copy_text(mess[2], "Неверно имя маршрута - первые 4 символа менять нельзя.\n"_cp);
      log_text(mess[2]);
    }
    log_text("\nВходные данные не согласованы\n\n"_cp);
  } else {
    copy_text(mess[0], "Входные данные согласованы.\n"_cp);
    consistent = 1;
    log_text("\nВходные данные согласованы\n\n"_cp);
  }

  // The status is kept in the run state's errorCode as well as being tested here.
  errorCode = UF_UI_message_dialog("Результат анализа"_cp, 2, messages, MESSAGE_LINES, 0, &buttons, &response);
  if (errorCode != 0) {
    report_errorCode(errorCode, __LINE__);
    return decision::dialog_failed;
  }

  switch (response) {
    case CORRECT_BUTTON:
      UF_DISP_refresh();
      return decision::correct_input;
    case GO_ON_BUTTON:
      UF_DISP_refresh();
      // Going on needs consistent input: with findings present, GO_ON_BUTTON gives the same
      // decision as CORRECT_BUTTON.
      return consistent == 1 ? decision::go_on : decision::correct_input;
    case EXIT_BUTTON:
      return decision::stop;
    default:
      return decision::none;
  }
}
