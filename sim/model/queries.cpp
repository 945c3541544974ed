// The host operations that answer from the session alone: fail messages, the work part
// and the part manager's names, the components' data, and the coordinate arithmetic.
#include <cstring>

#include "sim/model/operations.h"

namespace sim {

namespace {

// A point in absolute coordinates into the work coordinates, and back.
void to_work(const Wcs& w, const double in[3], double out[3]) {
  // The differences are all taken before out is written, so in and out may be the same array, as
  // they are when placed_in_work calls this.
  double d[3] = {in[0] - w.origin[0], in[1] - w.origin[1], in[2] - w.origin[2]};
  double r[3];
  r[0] = w.x[0] * d[0] + w.x[1] * d[1] + w.x[2] * d[2];
  r[1] = w.y[0] * d[0] + w.y[1] * d[1] + w.y[2] * d[2];
  r[2] = w.z[0] * d[0] + w.z[1] * d[1] + w.z[2] * d[2];
  std::memcpy(out, r, sizeof r);
}

// Undoes to_work as long as the three axes have unit length and stand at right angles. With origin
// (10,0,0), x (0,1,0), y (-1,0,0) and z (0,0,1), the work point (1,2,3) becomes (8,1,3), and
// to_work turns that back into (1,2,3).
void to_absolute(const Wcs& w, const double in[3], double out[3]) {
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = w.origin[i] + in[0] * w.x[i] + in[1] * w.y[i] + in[2] * w.z[i];
  std::memcpy(out, r, sizeof r);
}

}  // namespace

// The session's text for a code wins over the one status::message has. A code that neither knows
// gives an empty text and still returns 0, so the result does not tell the two cases apart.
int fail_message(const Host& host, int code, char message[UF_FAIL_MESSAGE_BUFSIZE]) {
  auto listed = host.session().fail_messages.find(code);
  if (listed != host.session().fail_messages.end())
    copy_out(message, UF_FAIL_MESSAGE_BUFSIZE, listed->second);
  else if (const char* own = status::message(code))
    copy_out(message, UF_FAIL_MESSAGE_BUFSIZE, own);
  else
    message[0] = '\0';
  return 0;
}

int ugmanager_active(const Host& host, logical* is_active) {
  if (!is_active) return status::bad_argument;
  *is_active = host.session().part_manager_active ? 1 : 0;
  return 0;
}

int ask_part_name(const Host& host, tag_t part, char part_name[UF_PART_NAME_BUFSIZE]) {
  if (!part_name) return status::bad_argument;
  // The null tag is refused by itself, so it can't pass by equalling a null work part tag. The
  // copy below dereferences work_part and relies on this check.
  if (part == NULL_TAG || part != host.work_part_tag()) return status::unknown_object;
  copy_out(part_name, UF_PART_NAME_BUFSIZE, *host.session().work_part);
  return 0;
}

int decode_part_filename(const Host& host, const char* encoded_name, char part_number[UF_PART_NUMBER_BUFSIZE],
                         char part_revision[UF_PART_REVISION_BUFSIZE], char part_file_type[UF_PART_FILE_TYPE_BUFSIZE],
                         char part_file_name[UF_PART_FILE_NAME_BUFSIZE]) {
  if (!encoded_name || !part_number || !part_revision || !part_file_type || !part_file_name)
    return status::bad_argument;
  const auto& names = host.session().decoded_names;
  auto decoded = names.find(encoded_name);
  // A miss returns before the first copy, so the four buffers keep what they held.
  if (decoded == names.end()) return status::name_not_decoded;
  copy_out(part_number, UF_PART_NUMBER_BUFSIZE, decoded->second.number);
  copy_out(part_revision, UF_PART_REVISION_BUFSIZE, decoded->second.revision);
  copy_out(part_file_type, UF_PART_FILE_TYPE_BUFSIZE, decoded->second.file_type);
  copy_out(part_file_name, UF_PART_FILE_NAME_BUFSIZE, decoded->second.file_name);
  return 0;
}

int ask_component_data(const Host& host, tag_t component, char part_name[UF_PART_NAME_BUFSIZE],
                       char refset_name[UF_REFSET_NAME_BUFSIZE], char instance_name[UF_INSTANCE_NAME_BUFSIZE],
                       double origin[3], double csys_matrix[9], double transform[4][4]) {
  // The tag is looked up before the buffers are checked: an unknown component with a null buffer
  // gives unknown_object, not bad_argument.
  const Component* c = host.component(component);
  if (!c) return status::unknown_object;
  if (!part_name || !refset_name || !instance_name || !origin || !csys_matrix || !transform)
    return status::bad_argument;
  copy_out(part_name, UF_PART_NAME_BUFSIZE, c->part);
  copy_out(refset_name, UF_REFSET_NAME_BUFSIZE, c->refset);
  copy_out(instance_name, UF_INSTANCE_NAME_BUFSIZE, c->instance);
  // The origin is the fourth column of the transform and the matrix its upper left 3 by 3, laid
  // out row by row: row 1, column 2 goes to csys_matrix[5].
  for (int r = 0; r < 3; ++r) {
    origin[r] = c->transform[r][3];
    for (int k = 0; k < 3; ++k) csys_matrix[r * 3 + k] = c->transform[r][k];
  }
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) transform[r][k] = c->transform[r][k];
  return 0;
}

// The matrix is read row by row with the shift in elements 3, 7 and 11; the last row is not used,
// so there is no division by a scale. With unit axes and mtx[3] = 5, (1,2,3) becomes (6,2,3). A
// null argument leaves out untouched.
void multiply_point(const double vec[3], const double mtx[16], double out[3]) {
  if (!vec || !mtx || !out) return;
  double r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = mtx[i * 4] * vec[0] + mtx[i * 4 + 1] * vec[1] + mtx[i * 4 + 2] * vec[2] + mtx[i * 4 + 3];
  std::memcpy(out, r, sizeof r);
}

void subtract(const double a[3], const double b[3], double difference[3]) {
  if (!a || !b || !difference) return;
  double r[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  std::memcpy(difference, r, sizeof r);
}

int map_point(const Host& host, int input_space, const double point[3], int output_space, double mapped[3]) {
  auto known = [](int space) { return space == UF_CSYS_ROOT_COORDS || space == UF_CSYS_WORK_COORDS; };
  if (!known(input_space) || !known(output_space)) return status::unknown_space;
  if (!point || !mapped) return status::bad_argument;
  const Wcs& wcs = host.session().wcs;
  // Each mapping goes through absolute coordinates, so two branches cover the four pairs of
  // spaces. Work to work runs both conversions and may differ from the input by rounding.
  double absolute[3];
  if (input_space == UF_CSYS_WORK_COORDS)
    to_absolute(wcs, point, absolute);
  else
    std::memcpy(absolute, point, sizeof absolute);
  if (output_space == UF_CSYS_WORK_COORDS)
    to_work(wcs, absolute, mapped);
  else
    std::memcpy(mapped, absolute, sizeof absolute);
  return 0;
}

// Both ends are mapped before they are subtracted, so the shifts cancel and the axis is a pure
// direction. A component moved by (5,0,0), seen from unturned work axes at (2,0,0), gives origin
// (3,0,0), end (3,0,1) and axis (0,0,1).
void placed_in_work(const Wcs& wcs, const Component& component, double origin[3], double z_axis[3]) {
  const double zero[3] = {0.0, 0.0, 0.0}, unit_z[3] = {0.0, 0.0, 1.0};
  double matrix[16], z_end[3];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) matrix[r * 4 + k] = component.transform[r][k];
  multiply_point(zero, matrix, origin);
  multiply_point(unit_z, matrix, z_end);
  to_work(wcs, origin, origin);
  to_work(wcs, z_end, z_end);
  subtract(z_end, origin, z_axis);
}

}  // namespace sim
