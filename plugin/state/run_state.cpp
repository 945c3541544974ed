/*
 * Holds the one definition of each shared run field and two resets: the full one finishes by
 * calling the narrower one, which empties texts and leaves part, file and timing fields alone.
 */
#include "plugin/state/run_state.h"

std::string user_defpartname;
int work_zone;
char str_work_zone[ZONE_TEXT_SIZE];
std::string user_buildMARSHRUTname;
int numpoints;
int path_zone;
char str_path_zone[ZONE_TEXT_SIZE];
int additional_code;
char str_additional_code[CODE_TEXT_SIZE];
int process_code;
char str_process_code[CODE_TEXT_SIZE];
int fastener_code;
char str_fastener_code[FASTENER_TEXT_SIZE];
char str_grip_length[FASTENER_TEXT_SIZE];
double num_DLINA;
int choise_DIALOG;

int input_errors[INPUT_ERROR_FLAGS];
int input_inconsistent;

tag_t part_tag_work;
char part_name_work[UF_PART_NAME_BUFSIZE];
char part_number_work[UF_PART_NUMBER_BUFSIZE];
// Four prefix characters and the terminator.
char route_prefix[5];

zema_file* log_file;
char status_text[STATUS_TEXT_SIZE];
zema_file* fpdf_file;
int fpdf_opened;
int errorCode;
UF_timer_t timer_id;
UF_timer_values_t timer_values;
time_t start_time;
struct tm start_local_time;

void clear_run_state() {
  user_defpartname.clear();
  work_zone = path_zone = additional_code = process_code = fastener_code = 0;
  numpoints = 0;
  num_DLINA = 0;
  choise_DIALOG = 0;
  for (int& flag : input_errors) flag = 0;
  input_inconsistent = 0;
  part_tag_work = 0;
  part_name_work[0] = part_number_work[0] = route_prefix[0] = '\0';
  // Drops the pointers without closing anything, so an open file must be closed before this call.
  log_file = fpdf_file = nullptr;
  status_text[0] = '\0';
  fpdf_opened = 0;
  errorCode = 0;
  timer_id = 0;
  timer_values = {};
  start_time = 0;
  start_local_time = {};
  // user_defpartname is not among these stores, hence its own clear above.
  provide_text_stores();
}

void provide_text_stores() {
  user_buildMARSHRUTname.clear();
  // A longer name still fits, since the string grows past these 33 characters.
  user_buildMARSHRUTname.reserve(ROUTE_NAME_INITIAL_SIZE);
  // Only the first byte is reset here and below; old characters stay behind the terminator.
  str_additional_code[0] = '\0';
  str_process_code[0] = '\0';
  str_fastener_code[0] = '\0';
  str_grip_length[0] = '\0';
  str_work_zone[0] = '\0';
  str_path_zone[0] = '\0';
}
