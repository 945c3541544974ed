/*
 * Opens the FPDF file and writes its head from the shared run state, so part_number_work and
 * str_work_zone must be filled before the call.
 */
#include "fpdf/fpdf_file.h"

#include "fpdf/fpdf_records.h"
#include "run/diagnostic_log.h"
#include "run/run_state.h"
#include "text/cp1251.h"

int create_fpdf() {
  fpdf_file = zema_open_for_writing(fpdf::FILE_PATH);
  if (!fpdf_file) {
    uc1601("Не могу создать FPDF файл. Работа прекращена."_cp, 1);
    log_text("\n\nНе могу создать FPDF файл. Работа прекращена."_cp);
    return -1;
  }
  copy_text(status_text, "FPDF файл  находится по маршруту - D:\\zema.fpdf"_cp);

  zema_fprintf(fpdf_file, fpdf::HEAD_FORMAT, part_number_work, str_work_zone, fpdf::SYSTEM_WORD);
  time_t ltime = zema_time(nullptr);
  const struct tm* utc = zema_gmtime(&ltime);
  // Months count from 0 and years from 1900: 2 and 105 become 3 and 2005. A null result drops only
  // the date line.
  if (utc) zema_fprintf(fpdf_file, fpdf::HEAD_DATE_FORMAT, utc->tm_mday, utc->tm_mon + 1, utc->tm_year + 1900);

  // The failure return above leaves this flag untouched.
  fpdf_opened = 1;
  return 0;
}
