#include "sim/data/session.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "sim/data/operation_list.h"
#include "sim/input/json_reader.h"
#include "sim/model/drives.h"
#include "text/cp1251.h"

namespace sim {

namespace {

using P = Json::json_pointer;

Vec3 read_vec3(const JsonInput& in, const P& at) {
  const Json& value = in.array(at);
  if (value.size() != 3) in.fail(at, "expected three numbers");
  return {in.number(at / 0), in.number(at / 1), in.number(at / 2)};
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 unit(const JsonInput& in, const P& at, Vec3 v) {
  double length = std::sqrt(dot(v, v));
  if (!(length > 1e-12) || !std::isfinite(length)) in.fail(at, "an axis needs a length");
  return {v[0] / length, v[1] / length, v[2] / length};
}

Wcs read_wcs(const JsonInput& in, const P& at) {
  in.object(at);
  in.only_keys(at, {"origin", "x_axis", "y_axis"});
  const Json& value = in.at(at);
  Wcs wcs;
  if (value.contains("origin")) wcs.origin = read_vec3(in, at / "origin");
  if (value.contains("x_axis")) wcs.x = unit(in, at / "x_axis", read_vec3(in, at / "x_axis"));
  if (value.contains("y_axis")) wcs.y = unit(in, at / "y_axis", read_vec3(in, at / "y_axis"));
  if (std::fabs(dot(wcs.x, wcs.y)) > 1e-9) in.fail(at, "the x and y axes are not orthogonal");
  wcs.z = cross(wcs.x, wcs.y);
  return wcs;
}

Matrix4 read_transform(const JsonInput& in, const P& at) {
  const Json& rows = in.array(at);
  if (rows.size() != 4) in.fail(at, "a transform has four rows");
  Matrix4 m{};
  for (std::size_t r = 0; r < 4; ++r) {
    const Json& row = in.array(at / r);
    if (row.size() != 4) in.fail(at / r, "a row of a transform has four numbers");
    for (std::size_t c = 0; c < 4; ++c) {
      m[r][c] = in.number(at / r / c);
      if (!std::isfinite(m[r][c])) in.fail(at / r / c, "the number is not finite");
    }
  }
  if (m[3][0] != 0 || m[3][1] != 0 || m[3][2] != 0 || m[3][3] != 1) in.fail(at / 3, "the fourth row must be 0 0 0 1");
  return m;
}

std::time_t read_time(const JsonInput& in, const P& at) {
  std::string text = in.text(at);
  int year, month, day, hour, minute, second, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &used) != 6)
    in.fail(at, "expected a time such as 2005-03-07T10:15:00Z");
  std::string zone = text.substr(static_cast<std::size_t>(used));
  long offset = 0;
  if (zone == "Z") {
    offset = 0;
  } else {
    int zh = 0, zm = 0, n = 0;
    char sign = 0;
    if (std::sscanf(zone.c_str(), "%c%2d:%2d%n", &sign, &zh, &zm, &n) != 3 || (sign != '+' && sign != '-') ||
        static_cast<std::size_t>(n) != zone.size())
      in.fail(at, "the time needs a zone: Z or an offset such as +03:00");
    offset = (zh * 3600L + zm * 60L) * (sign == '-' ? -1 : 1);
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    in.fail(at, "the time is not a valid date and time");
  struct tm broken {};
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
#ifdef _WIN32
  return _mkgmtime(&broken) - offset;
#else
  return timegm(&broken) - offset;
#endif
}

DriveState read_drive_state(const JsonInput& in, const P& at) {
  std::string state = in.text(at);
  if (state == "writable") return DriveState::writable;
  if (state == "missing") return DriveState::missing;
  if (state == "readonly") return DriveState::readonly;
  if (state == "full") return DriveState::full;
  in.fail(at, "a drive is \"writable\", \"missing\", \"readonly\" or \"full\"");
}

double read_seconds(const JsonInput& in, const P& at) {
  double seconds = in.number(at);
  if (!std::isfinite(seconds) || seconds < 0) in.fail(at, "expected seconds, zero or more");
  return seconds;
}

// ---- The assembly, read quickly ----------------------------------------------------
// The components are most of a large session's text. They are read straight from it, and
// the rest of the file the thorough way with "components": [] in their place. Anything
// out of the ordinary in them sends the whole file the thorough way, which names it.

struct QuickComponents {
  std::vector<Component> components;
  std::unordered_map<std::string, std::size_t> by_instance;
  std::string rest;  // the session's text with the components as []
};

void read_transform_quickly(JsonReader& r, Matrix4& m) {
  std::size_t rows = 0;
  r.array([&](std::size_t row) {
    if (row >= 4) throw JsonReader::Unusual{};
    std::size_t columns = 0;
    r.array([&](std::size_t column) {
      if (column >= 4) throw JsonReader::Unusual{};
      m[row][column] = r.number().as_double();
      columns = column + 1;
    });
    if (columns != 4) throw JsonReader::Unusual{};
    rows = row + 1;
  });
  if (rows != 4 || m[3][0] != 0 || m[3][1] != 0 || m[3][2] != 0 || m[3][3] != 1) throw JsonReader::Unusual{};
}

void read_component_quickly(JsonReader& r, Component& c) {
  constexpr unsigned instance = 1, part = 2, refset = 4, transform = 8;
  unsigned seen = 0;
  r.object([&](std::string_view key) {
    unsigned which = key == "instance"    ? instance
                     : key == "part"      ? part
                     : key == "refset"    ? refset
                     : key == "transform" ? transform
                                          : 0u;
    if (which == 0 || (seen & which)) throw JsonReader::Unusual{};
    seen |= which;
    if (which == instance)
      r.text(c.instance);
    else if (which == part)
      r.text(c.part);
    else if (which == refset)
      r.text(c.refset);
    else
      read_transform_quickly(r, c.transform);
  });
  if (!(seen & instance) || c.instance.empty()) throw JsonReader::Unusual{};
  if (!(seen & transform)) c.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// The components of a session whose text is well-formed and whose components are all
// as they should be; nullopt otherwise, or when it has none.
std::optional<QuickComponents> read_components_quickly(const std::string& text) {
  try {
    JsonReader r(text);
    QuickComponents q;
    const char* begin = nullptr;
    const char* end = nullptr;
    r.object([&](std::string_view key) {
      if (key != "components") return r.skip();
      if (begin) throw JsonReader::Unusual{};  // given twice
      r.peek();
      begin = r.position();
      r.array([&](std::size_t) { read_component_quickly(r, q.components.emplace_back()); });
      end = r.position();
      // The index is made in one go, its entries one after the other in memory: a name's
      // entry and its neighbour in the index's chain then share the cache.
      q.by_instance.reserve(q.components.size());
      for (std::size_t i = 0; i < q.components.size(); ++i)
        if (!q.by_instance.emplace(q.components[i].instance, i).second) throw JsonReader::Unusual{};
    });
    r.end();
    if (!begin) return std::nullopt;
    std::size_t from = static_cast<std::size_t>(begin - text.data()), to = static_cast<std::size_t>(end - text.data());
    q.rest.reserve(text.size() - (to - from) + 2);
    q.rest.append(text, 0, from).append("[]").append(text, to, std::string::npos);
    return q;
  } catch (const JsonReader::Unusual&) {
    return std::nullopt;
  }
}

}  // namespace

std::string fold_path(std::string_view host_path) {
  std::string folded(host_path);
  for (char& c : folded) {
    c = static_cast<char>(cp1251::fold_case(static_cast<unsigned char>(c)));
    if (c == '/') c = '\\';
  }
  return folded;
}

DriveState Session::drive(char letter) const {
  char upper = static_cast<char>(cp1251::fold_case(static_cast<unsigned char>(letter)));
  auto found = drives.find(upper);
  if (found != drives.end()) return found->second;
  return upper == 'C' || upper == 'D' ? DriveState::writable : DriveState::missing;
}

namespace {

// The session's checks over its parsed text; `quick`: the components read already.
Session read_session(const JsonInput& in, const RelativeReader& read_relative, QuickComponents* quick) {
  const P root;
  in.object(root);
  in.only_keys(root, {"work_part", "part_manager", "wcs", "components", "other_objects", "dialogs", "drives", "folders",
                      "clock", "fail_messages", "faults", "script"});
  const Json& top = in.root();
  Session s;
  s.name = in.name();

  if (top.contains("work_part") && !top["work_part"].is_null()) s.work_part = in.text(root / "work_part");

  if (top.contains("part_manager")) {
    const P at = root / "part_manager";
    in.object(at);
    in.only_keys(at, {"active", "parts"});
    if (top[at].contains("active")) s.part_manager_active = in.boolean(at / "active");
    if (top[at].contains("parts")) {
      for (const auto& [encoded, decoded] : in.object(at / "parts").items()) {
        const P part = at / "parts" / encoded;
        in.object(part);
        in.only_keys(part, {"number", "revision", "file_type", "file_name"});
        DecodedName d;
        if (decoded.contains("number")) d.number = in.text(part / "number");
        if (decoded.contains("revision")) d.revision = in.text(part / "revision");
        if (decoded.contains("file_type")) d.file_type = in.text(part / "file_type");
        if (decoded.contains("file_name")) d.file_name = in.text(part / "file_name");
        s.decoded_names[to_code_page(encoded, in.name() + ": " + part.to_string())] = d;
      }
    }
  }

  if (top.contains("wcs")) s.wcs = read_wcs(in, root / "wcs");

  if (quick) {
    s.components = std::move(quick->components);
    s.component_by_instance = std::move(quick->by_instance);
  } else if (top.contains("components")) {
    const Json& list = in.array(root / "components");
    s.components.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      const P at = root / "components" / i;
      in.object(at);
      in.only_keys(at, {"instance", "part", "refset", "transform"});
      if (!list[i].contains("instance")) in.fail(at, "a component needs an \"instance\" name");
      Component c;
      c.instance = in.text(at / "instance");
      if (c.instance.empty()) in.fail(at / "instance", "an instance name can't be empty");
      if (list[i].contains("part")) c.part = in.text(at / "part");
      if (list[i].contains("refset")) c.refset = in.text(at / "refset");
      if (list[i].contains("transform"))
        c.transform = read_transform(in, at / "transform");
      else
        c.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
      if (!s.component_by_instance.emplace(c.instance, s.components.size()).second)
        in.fail(at / "instance", "the instance name \"" + cp1251::to_utf8(c.instance) + "\" is given twice");
      s.components.push_back(std::move(c));
    }
  }

  if (top.contains("other_objects")) {
    const Json& list = in.array(root / "other_objects");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const P at = root / "other_objects" / i;
      in.object(at);
      in.only_keys(at, {"name", "type"});
      OtherObject o;
      o.name = list[i].contains("name") ? in.text(at / "name") : "";
      o.type = list[i].contains("type") ? in.integer(at / "type") : 0;
      s.other_objects.push_back(o);
    }
  }

  if (top.contains("drives")) {
    for (const auto& [letter, state] : in.object(root / "drives").items()) {
      const P at = root / "drives" / letter;
      if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
        in.fail(at, "a drive is named by one letter");
      s.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])))] = read_drive_state(in, at);
    }
  }

  if (top.contains("folders")) {
    const Json& list = in.array(root / "folders");
    s.folders.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
      s.folders.push_back(in.text(root / "folders" / i));
      if (!stays_on_drive(s.folders.back()))
        in.fail(root / "folders" / i, "a folder is a drive path such as C:\\Temp that stays on its drive");
    }
  }

  if (top.contains("clock")) {
    const P at = root / "clock";
    in.object(at);
    in.only_keys(at, {"start", "tz", "cpu_seconds", "real_seconds"});
    const Json& clock = top[at];
    if (clock.contains("start")) s.clock.start = read_time(in, at / "start");
    if (clock.contains("tz")) s.clock.tz = in.text(at / "tz");
    if (clock.contains("cpu_seconds")) s.clock.cpu_seconds = read_seconds(in, at / "cpu_seconds");
    if (clock.contains("real_seconds")) s.clock.real_seconds = read_seconds(in, at / "real_seconds");
  }

  if (top.contains("fail_messages")) {
    for (const auto& [status, message] : in.object(root / "fail_messages").items()) {
      const P at = root / "fail_messages" / status;
      char* end = nullptr;
      long value = std::strtol(status.c_str(), &end, 10);
      if (status.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        in.fail(at, "a fail message is keyed by a status number");
      s.fail_messages[static_cast<int>(value)] = in.text(at);
    }
  }

  if (top.contains("faults")) {
    const Json& list = in.array(root / "faults");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const P at = root / "faults" / i;
      in.object(at);
      in.only_keys(at, {"operation", "call", "from", "every", "run", "status"});
      Fault f;
      if (!list[i].contains("operation")) in.fail(at, "a fault needs an \"operation\"");
      f.operation = in.text(at / "operation");
      Op op = op_by_name(f.operation);
      if (op == Op::count)
        in.fail(at / "operation", "\"" + f.operation +
                                      "\" is neither a host operation that returns a status nor a C runtime call "
                                      "of the plug-in's");
      if (is_platform_call(op)) {
        if (list[i].contains("status"))
          in.fail(at / "status", "a fault of " + f.operation + " fails as that call fails: it takes no \"status\"");
      } else {
        if (!list[i].contains("status")) in.fail(at, "a fault needs a \"status\"");
        f.status = in.integer(at / "status");
        if (f.status == 0) in.fail(at / "status", "a fault's status can't be 0, which is success");
      }
      int ways = 0;
      if (list[i].contains("every")) {
        f.every = in.boolean(at / "every");
        ways += f.every;
      }
      if (list[i].contains("call")) {
        f.call = in.integer(at / "call");
        if (f.call < 1) in.fail(at / "call", "calls are counted from 1");
        ++ways;
      }
      if (list[i].contains("from")) {
        f.from = in.integer(at / "from");
        if (f.from < 1) in.fail(at / "from", "calls are counted from 1");
        ++ways;
      }
      if (ways == 0) in.fail(at, "a fault needs a \"call\", a \"from\" or \"every\": true");
      if (ways > 1) in.fail(at, "a fault takes one of \"call\", \"from\" and \"every\": true");
      if (list[i].contains("run")) {
        f.run = in.integer(at / "run");
        if (f.run < 1) in.fail(at / "run", "runs are counted from 1");
      }
      s.faults.push_back(f);
    }
  }

  if (top.contains("dialogs")) {
    for (const auto& [host_path, file] : in.object(root / "dialogs").items()) {
      const P at = root / "dialogs" / host_path;
      std::string relative = file.is_string() ? file.get<std::string>() : (in.text(at), "");
      std::string key = fold_path(to_code_page(host_path, in.name() + ": " + at.to_string()));
      if (!stays_on_drive(key))
        in.fail(at, "a dialog's host path is a drive path such as D:\\application\\zema.dlg that stays on its drive");
      s.dialogs[key] = parse_dialog_definition(read_relative(relative));
    }
  }

  if (top.contains("script"))
    s.script = top["script"].is_string() ? top["script"].get<std::string>() : in.text(root / "script");

  return s;
}

}  // namespace

Session parse_session(InputText input, const RelativeReader& read_relative) {
  if (auto quick = read_components_quickly(input.text)) {
    try {
      JsonInput rest(InputText{input.name, std::move(quick->rest)});
      return read_session(rest, read_relative, &*quick);
    } catch (const InputError&) {
      // Named below, with its place in the whole text.
    }
  }
  JsonInput in(std::move(input));
  return read_session(in, read_relative, nullptr);
}

Session load_session(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path base = fs::path(path).parent_path();
  Session s = parse_session(read_input_file(path),
                            [&](const std::string& relative) { return read_input_file((base / relative).string()); });
  if (s.script) s.script = (base / *s.script).string();
  return s;
}

}  // namespace sim
