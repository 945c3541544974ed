#include "plugin/fpdf/fpdf_file.h"

#include <cstdio>
#include <string>

#include "plugin/fpdf/fpdf_records.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

// The $$HEAD record whole, with today's UTC date; empty when the clock gives no date.
std::string head_record() {
  time_t ltime = zema_time(nullptr);
  const struct tm* utc = zema_gmtime(&ltime);
  if (!utc) return "";
  std::string record;
  for (int pass = 0; pass < 2; ++pass) {
    int head = std::snprintf(pass ? record.data() : nullptr, pass ? record.size() + 1 : 0, fpdf::HEAD_FORMAT,
                             part_number_work, str_work_zone, fpdf::SYSTEM_WORD);
    if (head < 0) return "";
    int date = std::snprintf(pass ? record.data() + head : nullptr, pass ? record.size() + 1 - head : 0,
                             fpdf::HEAD_DATE_FORMAT, utc->tm_mday, utc->tm_mon + 1, utc->tm_year + 1900);
    if (date < 0) return "";
    if (!pass) record.resize(static_cast<std::size_t>(head) + static_cast<std::size_t>(date));
  }
  return record;
}

int cannot_create() {
  uc1601("Не могу создать FPDF файл. Работа прекращена."_cp, 1);
  log_text("\n\nНе могу создать FPDF файл. Работа прекращена."_cp);
  return -1;
}

}  // namespace

// The header is made whole before the file is opened and written in one piece: a clock
// without a date, or a header that can't be written, leaves no file that starts without
// its $$HEAD record (blocks written after it would read as a broken recording).
int create_fpdf() {
  std::string head = head_record();
  if (head.empty()) return cannot_create();
  fpdf_file = zema_open_for_writing(fpdf::FILE_PATH);
  if (!fpdf_file) return cannot_create();
  if (zema_fprintf(fpdf_file, "%s", head.c_str()) < 0) {
    zema_fclose(fpdf_file);
    fpdf_file = nullptr;
    return cannot_create();
  }
  copy_text(status_text, "FPDF файл  находится по маршруту - D:\\zema.fpdf"_cp);
  fpdf_opened = 1;
  return 0;
}
