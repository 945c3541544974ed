/*
 * Asks the host for the work part and its name, reduces the name to a part number and picks the
 * route prefix out of that number. The results travel through the run state, and the return values
 * tell only success or failure. Devide_name_file reads part_number_work, so Ask_name_file must
 * have succeeded before it.
 */
#include "plugin/naming/part_naming.h"

#include <cstring>

#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

namespace {

constexpr std::size_t WORKING_TEXT_SIZE = 33;

// The base name begins after the last backslash; a name without one is a base name.
const char* base_name(const char* full_name) {
  // The result points into full_name and is valid only as long as that text is.
  // "D:\work\ab.1234.prt" gives "ab.1234.prt", which cut_part_number shortens to "ab.1234".
  const char* last = std::strrchr(full_name, '\\');
  return last ? last + 1 : full_name;
}

// Copies the base name up to its first ".prt" (lower case, wherever it stands). A name
// longer than the part number can hold is cut at 32 characters.
void cut_part_number(const char* base) {
  std::size_t n = 0;
  part_number_work[0] = '\0';
  // The last byte is kept for the terminator, which is rewritten after every character, so the
  // number is a valid string whenever the loop ends.
  while (base[n] != '\0' && n < sizeof part_number_work - 1) {
    // strncmp stops at a terminator, so the comparison can't read past the end of a short rest.
    if (std::strncmp(base + n, ".prt", 4) == 0) break;
    part_number_work[n] = base[n];
    ++n;
    part_number_work[n] = '\0';
  }
}

}  // namespace

int Ask_name_file() {
  logical is_act = 0;
  char part_revision_work[UF_PART_REVISION_BUFSIZE] = "";
  char part_file_type_work[UF_PART_FILE_TYPE_BUFSIZE] = "";
  char part_file_name_work[UF_PART_FILE_NAME_BUFSIZE] = "";

  part_tag_work = UF_ASSEM_ask_work_part();
  log_printf("\n\nДля рабочего файла UF_ASSEM_ask_work_part():  part_tag_work = %d\n"_cp,
             static_cast<int>(part_tag_work));
  if (part_tag_work == NULL_TAG) {
    uc1601("Перед запуском задачи должен быть открыт файл."_cp, 1);
    log_text("Перед запуском задачи должен быть открыт файл.\n"_cp);
    return -1;
  }

  errorCode = UF_PART_ask_part_name(part_tag_work, part_name_work);
  part_name_work[sizeof part_name_work - 1] = '\0';
  if (errorCode != 0) {
    report_errorCode(errorCode, __LINE__);
    return -1;
  }
  log_printf("\nДля рабочего файла UF_PART_ask_part_name():  part_name_work = %s\n"_cp, part_name_work);

  errorCode = UF_is_ugmanager_active(&is_act);
  if (errorCode != 0) {
    report_errorCode(errorCode, __LINE__);
    return -1;
  }
  log_printf("\nerrorCode = %d    is_act = %d\n", errorCode, static_cast<int>(is_act));

  // The manager's decoding fills the part number directly. Revision, file type and file name are
  // received because the call delivers them, but aren't used further.
  if (is_act == 1) {
    errorCode = UF_UGMGR_decode_part_filename(part_name_work, part_number_work, part_revision_work, part_file_type_work,
                                              part_file_name_work);
    part_number_work[sizeof part_number_work - 1] = '\0';
    if (errorCode != 0) {
      report_errorCode(errorCode, __LINE__);
      return -1;
    }
    return 0;
  }

  cut_part_number(base_name(part_name_work));
  log_printf("\nПечать из Ask_name_file-> локальный UG - part_number_work      : %s\n"_cp, part_number_work);
  return 0;
}

int Devide_name_file() {
  char working[WORKING_TEXT_SIZE];
  char piece[WORKING_TEXT_SIZE];

  log_text("\nПечать из Devide_name_file-> \n"_cp);
  // Works on a copy cut to 32 characters, so part_number_work stays whole.
  copy_text(working, part_number_work);

  // Pieces are the longest runs of characters other than "."; none is empty.
  const char* at = working;
  while (*at != '\0') {
    while (*at == '.') ++at;
    std::size_t length = std::strcspn(at, ".");
    // Reached with length 0 only when separators end the text, as in "12.345."; no piece is left
    // then.
    if (length == 0) break;
    // Four characters and a terminator fill route_prefix exactly. The first match wins:
    // "12.345.6789.0001" skips pieces of 2 and 3 characters and takes "6789".
    if (length == 4) {
      std::memcpy(piece, at, length);
      piece[length] = '\0';
      log_printf("\t\t\tВыделили часть имени - %s\n"_cp, piece);
      copy_text(route_prefix, piece);
      return 0;
    }
    at += length;
  }

  uc1601("Не выделила имя!"_cp, 1);
  return 1;
}
