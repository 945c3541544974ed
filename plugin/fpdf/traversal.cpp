/*
 * Asks the engineer to pick components, compares their number with numpoints, builds the route's
 * path block in memory and writes it to fpdf_file in one call. set_component_mask is handed to the
 * selection dialog as a callback; the picked tags then go through count_matches and compute_block.
 * Route name, codes and count come from the run state, so these must be filled and fpdf_file open
 * before obhod_komp is called. The tag array the dialog returns is owned by obhod_komp, which
 * releases it on every path.
 */
#include "plugin/fpdf/traversal.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "plugin/fpdf/fpdf_records.h"
#include "plugin/state/diagnostic_log.h"
#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"

const char* find_grip_code(const char* grip_length) { return fpdf::grip_code_of(grip_length); }

int set_component_mask(UF_UI_selection_p_t select, void*) {
  // One triple, matching the count of 1 passed below. The action drops whatever the dialog
  // admitted before, so only the type named here stays selectable.
  UF_UI_mask_t mask_triples[1] = {{UF_component_type, 0, 0}};
  int status = UF_UI_set_sel_mask(select, UF_UI_SEL_MASK_CLEAR_AND_ENABLE_SPECIFIC, 1, mask_triples);
  return status == 0 ? 1 : 0;
}

namespace {

constexpr std::size_t COUNT_MESSAGE_SIZE = 300;

// The repeat menu's results that end the traversal: back, cancel and the host's own 19;
// its one option (4 + 0) picks the route's fasteners again.
constexpr int MENU_BACK = 1;
constexpr int MENU_CANCEL = 2;
constexpr int MENU_HOST_END = 19;

// Takes the pointer by reference so that the caller's copy becomes null too; a second call then
// does nothing.
void release(tag_t*& object) {
  if (object) UF_free(object);
  object = nullptr;
}

// Turns the picked objects' highlight off and checks their number against numpoints.
bool count_matches(const tag_t* object, int count) {
  // Done before the comparison, so that a refused selection doesn't stay lit when the dialog opens
  // again.
  for (int i = 0; i < count; ++i) UF_DISP_set_highlight(object[i], 0);
  if (count == numpoints) return true;
  char mess[COUNT_MESSAGE_SIZE];
  // The word in brackets says how the requested number compares with the picked one: numpoints 5
  // with 3 picked gives "больше", with 7 picked "меньше".
  const char* format = count < numpoints ? "Указано заклепок = %d\t<больше>  Выбрано заклепок = %d"_cp
                                         : "Указано заклепок = %d\t<меньше>  Выбрано заклепок = %d"_cp;
  std::snprintf(mess, sizeof mess, format, numpoints, count);
  uc1601(mess, 1);
  return false;
}

// Appends one record, formatted whole however long its texts are.
__attribute__((format(printf, 2, 3))) void append_record(std::string& block, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the full length without the terminator: 255 characters still fit into line,
  // 256 need the second pass.
  if (static_cast<std::size_t>(n) < sizeof line) {
    block.append(line, static_cast<std::size_t>(n));
    return;
  }
  // The extra byte is for the terminator vsnprintf writes; the append below leaves it out. The
  // arguments are started afresh because the first pass has used them up.
  std::string whole(static_cast<std::size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(whole.data(), whole.size(), format, args);
  va_end(args);
  block.append(whole.data(), static_cast<std::size_t>(n));
}

// Computes the route's whole path block before anything of it is written, so that a
// fastener whose data can't be had leaves no block with fewer points than it announces.
bool compute_block(const tag_t* object, int count, std::string& block) {
  block.clear();
  // The heading announces numpoints while the loop below writes count points. The two agree only
  // because the caller runs count_matches first.
  append_record(block, fpdf::PATH_FORMAT, str_path_zone, user_buildMARSHRUTname.c_str(), numpoints);

  const double origin_abs[3] = {0.0, 0.0, 0.0};
  const double OZ_abs[3] = {0.0, 0.0, 1.0};
  for (int i = 0; i < count; ++i) {
    char part_name[UF_PART_NAME_BUFSIZE] = "";
    char refset_name[UF_REFSET_NAME_BUFSIZE] = "";
    char instance_name[UF_INSTANCE_NAME_BUFSIZE] = "";
    double origin[3];
    double csys_matrix[9];
    double trf[4][4];
    double origin_wcs[3];
    double OZ_comp[3];
    double OZ_wcs[3];

    int status =
        UF_ASSEM_ask_component_data(object[i], part_name, refset_name, instance_name, origin, csys_matrix, trf);
    if (status != 0) {
      report_err(status, __LINE__);
      return false;
    }
    // Terminated by hand before the log reads them as strings; refset_name is not read at all.
    part_name[sizeof part_name - 1] = '\0';
    instance_name[sizeof instance_name - 1] = '\0';
    log_printf("\npart_name =  %s\n", part_name);
    log_printf("\ninstance_name =  %s\n", instance_name);

    // Both vectors are mapped as points: the component's origin and the tip of its unit Z axis.
    // The tip therefore carries the component's translation as well, until the subtraction below
    // removes it.
    UF_MTX4_vec3_multiply(origin_abs, &trf[0][0], origin_wcs);
    UF_MTX4_vec3_multiply(OZ_abs, &trf[0][0], OZ_comp);
    // Input and output are the same array, so from here on origin_wcs holds work coordinates,
    // while OZ_comp stays in root coordinates.
    status = UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, origin_wcs, UF_CSYS_WORK_COORDS, origin_wcs);
    if (status != 0) {
      report_err(status, __LINE__);
      return false;
    }
    status = UF_CSYS_map_point(UF_CSYS_ROOT_COORDS, OZ_comp, UF_CSYS_WORK_COORDS, OZ_wcs);
    if (status != 0) {
      report_err(status, __LINE__);
      return false;
    }
    // Tip minus origin leaves the bare direction: an origin of (10, 20, 5) and a tip of (10, 20,
    // 6) give (0, 0, 1).
    UF_VEC3_sub(OZ_wcs, origin_wcs, OZ_wcs);

    log_printf("\nobhod_komp - Задано в диалоге str_grip_length=%s"_cp, str_grip_length);
    const char* grip_code = find_grip_code(str_grip_length);
    // An unknown grip length doesn't stop the traversal; the point is written with the substitute
    // code. The length comes from the dialog, so all points of a block get the same code.
    if (!grip_code) {
      log_text("\nobhod_komp - НЕ найдено совпадение длин"_cp);
      grip_code = fpdf::NO_GRIP_CODE;
    }

    // Points are numbered from 1 in the order of the tag array.
    append_record(block, fpdf::POINT_FORMAT, str_process_code, str_additional_code, str_fastener_code, grip_code,
                  str_path_zone, user_buildMARSHRUTname.c_str(), i + 1, origin_wcs[0], origin_wcs[1], origin_wcs[2],
                  OZ_wcs[0], OZ_wcs[1], OZ_wcs[2]);
  }
  return true;
}

}  // namespace

int obhod_komp() {
  log_text("\n\n\nПЕЧАТЬ ИЗ\t\tobhod_komp"_cp);
  char cp3[1][UF_MENU_OPTION_BUFSIZE];
  copy_text(cp3[0], "Повторный выбор заклепок маршрута"_cp);
  std::string block;

  for (;;) {
    int response = 0;
    int count = 0;
    // Declared inside the loop, so each pass starts with null and release can't meet a pointer
    // from an earlier pass.
    tag_t* object = nullptr;
    int status = UF_UI_select_with_class_dialog("Выбери последовательно группу заклепок"_cp,
                                                "Последовательный выбор"_cp, UF_UI_SEL_SCOPE_ANY_IN_ASSEMBLY,
                                                set_component_mask, nullptr, &response, &count, &object);
    if (status != 0) {
      release(object);
      uc1601(status == UF_UI_SEL_NO_COMPONENTS ? "загрузи сборку и снова запусти программу"_cp
                                               : "ошибка UF_UI_select_with_class_dialog"_cp,
             1);
      return -1;
    }
    if (response == UF_UI_SEL_BACK) {
      release(object);
      continue;
    }
    if (response == UF_UI_SEL_CANCEL) {
      release(object);
      return 0;
    }
    // Without an array the count is taken as 0, which keeps count_matches from indexing a null
    // pointer.
    if (!object) count = 0;
    if (!count_matches(object, count)) {
      release(object);
      continue;
    }

    bool complete = compute_block(object, count, block);
    release(object);
    // The block is still only in memory here, so a failure leaves the file as it was.
    if (!complete) return -1;
    // Passed as an argument, not as the format: a percent sign in the route name must not be read
    // as a conversion.
    zema_fprintf(fpdf_file, "%s", block.c_str());

    int choice = uc1603("Повторная запись в FPDF этого маршрута!!!!"_cp, 0, cp3, 1);
    // Any other result starts a new selection with the same route data, and its block is appended
    // after this one.
    if (choice == MENU_BACK || choice == MENU_CANCEL || choice == MENU_HOST_END) return 0;
  }
}
