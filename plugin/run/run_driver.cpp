// The entry points and the run driver: the control flow of one run of the plug-in.
//
// ufusr opens the log, opens host access and a timer, has the work part's number and
// route prefix determined, and then repeats the route loop, one route per pass, until
// the engineer cancels the main dialog, chooses to stop, or a step fails. Every way out
// after the log was opened goes through end_of_run, exactly once.
#include <climits>

#include "plugin/dialogs/analysis_dialog.h"
#include "plugin/dialogs/styler_zema.h"
#include "plugin/dialogs/summary_dialog.h"
#include "plugin/fpdf/fpdf_file.h"
#include "plugin/fpdf/traversal.h"
#include "plugin/naming/part_naming.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

#ifdef _WIN32
#define ZEMA_ENTRY extern "C" __declspec(dllexport)
#else
#define ZEMA_ENTRY extern "C" __attribute__((visibility("default")))
#endif

namespace {

// The driver's own variables of one run.
struct DriverLocals {
  int Deside = decision::none;  // the decision last returned by Deside_after_analiz
  int temp = 0;                 // the last main dialog's response; only printed
  int p = 1;                    // the route loop's flag; nothing clears it
};

enum class Next { next_route, correct_input, end_run };

void write_start_lines() {
  log_printf("PROCESS_ZEMA\t\tstarted\t\tline=%d\n", __LINE__);
  start_time = zema_time(nullptr);  // -1: the clock can't be read (no run starts at -1)
  const struct tm* local = start_time == static_cast<time_t>(-1) ? nullptr : zema_localtime(&start_time);
  const char* text = local ? zema_asctime(&(start_local_time = *local)) : nullptr;  // no date, not a wrong one
  log_printf("The current date and time are:\t%s\n", text ? text : "");
}

void write_input_dump() {
  log_printf("\nGLOBAL - user_defpartname=%s", user_defpartname.c_str());
  log_printf("\nGLOBAL - work_zone=%d", work_zone);
  log_printf("\nGLOBAL - str_work_zone=%s\n", str_work_zone);
  log_printf("\nGLOBAL - user_buildMARSHRUTname=%s", user_buildMARSHRUTname.c_str());
  log_printf("\nGLOBAL - numpoints=%d", numpoints);
  log_printf("\nGLOBAL - path_zone=%d", path_zone);
  log_printf("\nGLOBAL - str_path_zone=%s\n", str_path_zone);
  log_printf("\nGLOBAL - additional_code=%d", additional_code);
  log_printf("\nGLOBAL - str_additional_code=%s\n", str_additional_code);
  log_printf("\nGLOBAL - process_code=%d", process_code);
  log_printf("\nGLOBAL - str_process_code=%s\n", str_process_code);
  log_printf("\nGLOBAL - fastener_code=%d", fastener_code);
  log_printf("\nGLOBAL - str_fastener_code=%s\n", str_fastener_code);
  log_printf("\nGLOBAL - str_grip_length=%s", str_grip_length);
  log_printf("\nGLOBAL - num_DLINA=%.2f", num_DLINA);
}

// One pass of the route loop: one route, from the main dialog to its traversal.
Next run_route(DriverLocals& locals) {
  for (int& flag : input_errors) flag = 0;
  input_inconsistent = 0;

  show_input_dialog(&locals.temp);
  if (choise_DIALOG == 0) {
    log_printf("\nGLOBAL -  choise_DIALOG=%d - ПРЕКРАЩАЕМ РАБОТУ\n"_cp, choise_DIALOG);
    return Next::end_run;
  }

  write_input_dump();

  locals.Deside = Deside_after_analiz();
  log_printf("\nGLOBAL - Deside_after_analiz() возвращает %d\n"_cp, locals.Deside);
  switch (locals.Deside) {
    case decision::dialog_failed:
      log_printf("\nGLOBAL -   Deside=%d\n", locals.Deside);
      return Next::end_run;
    case decision::correct_input:
      log_printf("\nGLOBAL - решение ИСПРАВЛЯТЬ входные данные  Deside=%d\n"_cp, locals.Deside);
      return Next::correct_input;
    case decision::go_on:
      log_printf("\nGLOBAL - решение ИДЕМ ДАЛЬШЕ(все согласовано) Deside=%d\n"_cp, locals.Deside);
      break;
    case decision::stop:
      log_text("\nGLOBAL - решение НЕ ИСПРАВЛЯТЬ входные данные - ПРЕКРАЩАЕМ РАБОТУ\n"_cp);
      return Next::end_run;
    default:  // decision::none and any other go on without a line of their own
      break;
  }

  errorCode = PrintVvodDanScreen();

  if (fpdf_opened == 0) {
    errorCode = create_fpdf();
    if (errorCode == -1) return Next::end_run;
  }

  errorCode = obhod_komp();
  if (errorCode == 0)
    log_text("\nGLOBAL - obhod_komp - ОТРАБОТАЛА\n"_cp);
  else
    log_text("\nGLOBAL - obhod_komp - НЕ ОТРАБОТАЛА\n"_cp);

  log_printf("\n\nЦикл завершен   p=%d   temp=%d"_cp, locals.p, locals.temp);
  return Next::next_route;
}

// The outer loop: the work part's naming, then routes until the run ends. A decision to
// correct the input comes back here.
void run_outer_loop(DriverLocals& locals) {
  for (;;) {
    locals.Deside = decision::none;

    errorCode = Ask_name_file();
    if (errorCode != 0) {
      log_text("\nAsk_name_file() отработала с ошибкой."_cp);
      return;
    }

    errorCode = Devide_name_file();
    if (errorCode != 0) {
      log_text("\nНе выделена часть для имени маршрута. Работа прекращена.\n"_cp);
      uc1601("Не выделена часть для имени маршрута. Работа прекращена."_cp, 1);
      return;
    }

    log_printf("\nGLOBAL - выделена часть для Имени маршрута = %s\n"_cp, route_prefix);
    user_buildMARSHRUTname = route_prefix;

    locals.p = 1;
    Next next = Next::next_route;
    while (locals.p != 0) {
      next = run_route(locals);
      if (next != Next::next_route) break;
    }
    if (next == Next::end_run) return;
  }
}

// Seconds cut toward zero into a signed 32-bit number, kept within its range.
int whole_seconds(double seconds) {
  if (!(seconds > static_cast<double>(INT_MIN))) return seconds != seconds ? 0 : INT_MIN;
  if (seconds >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(seconds);
}

// Flushes and closes a file of the run. Reports what fails; the file is closed either
// way and never used again.
void flush_and_close(zema_file*& file, int flush_line, int close_line) {
  errorCode = zema_fflush(file);
  if (errorCode != 0) {
    report_errorCode(errorCode, flush_line);
    errorCode = 0;
  }
  zema_file* closing = file;
  file = nullptr;
  errorCode = zema_fclose(closing);
  if (errorCode != 0) {
    report_errorCode(errorCode, close_line);
    errorCode = 0;
  }
}

void end_of_run(const DriverLocals& locals) {
  errorCode = UF_end_timer(timer_id, &timer_values);
  if (errorCode != 0) report_errorCode(errorCode, __LINE__);

  log_text("\n\n");
  int cpu = whole_seconds(timer_values.cpu_time);
  int real = whole_seconds(timer_values.real_time);
  log_printf("\nCPU_time   =\tминуты %d    секунды = %d\nReal_time  = \tминуты %d    секунды = %d\n"_cp, cpu / 60,
             cpu % 60, real / 60, real % 60);

  errorCode = UF_UI_set_status(status_text);
  if (errorCode != 0) report_errorCode(errorCode, __LINE__);

  errorCode = UF_terminate();
  if (errorCode != 0) report_errorCode(errorCode, __LINE__);

  log_printf("shtamp\t\tended\t\tline=%d\n", __LINE__);
  log_printf("\nGLOBAL -  перед закрытием  fpdf   -    Deside=%d\n"_cp, locals.Deside);

  // The FPDF file is closed whenever it is open: a run that ends with Deside 0 after a
  // route was written would otherwise lose the file's buffered lines.
  if (fpdf_opened == 1 && fpdf_file) flush_and_close(fpdf_file, __LINE__, __LINE__);

  // The log is closed last; a failure to close it can only be shown in the status line.
  flush_and_close(log_file, __LINE__, __LINE__);
}

}  // namespace

ZEMA_ENTRY void ufusr(char* parameter, int* return_code, int parameter_length) {
  (void)parameter;
  (void)return_code;
  (void)parameter_length;

  DriverLocals locals;
  provide_text_stores();
  fpdf_opened = 0;

  if (!open_log()) return;
  write_start_lines();

  errorCode = UF_initialize();
  if (errorCode != 0) {
    report_errorCode(errorCode, __LINE__);
    errorCode = 0;
  } else {
    errorCode = UF_begin_timer(&timer_id);
    if (errorCode != 0) {
      report_errorCode(errorCode, __LINE__);
      errorCode = 0;
    } else {
      run_outer_loop(locals);
    }
  }

  end_of_run(locals);
}

ZEMA_ENTRY int ufusr_ask_unload(void) { return 1; }
