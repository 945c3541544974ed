// A libFuzzer target: whole runs of the plug-in on the simulated host, built and checked
// by AddressSanitizer and UndefinedBehaviorSanitizer.
//
// An input picks one of the recorded scenarios (the bundled example and every golden run)
// and then edits it, byte by byte: the texts of every dialog item and list entry (up to
// 64 KiB, Windows-1251 high bytes included), list indexes in and out of range, integers
// and reals of every size, the script's steps and actions in any order, the session's
// work part, components, drives, faults and clock, and what is planted in the output
// folder before the run: drive folders and the plug-in's files as symbolic links out of
// it, hard links to a file outside, FIFOs, folders and links to a device where files go.
// The module's run state is reset before every input, as a freshly loaded module holds
// it, so that every finding reproduces from its input alone. A broken host contract is
// a finding as well, and so is any change outside the output folder (the outside file
// written or a file made beside it); a run blocked by a FIFO is one by libFuzzer's
// -timeout.
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/state/run_state.h"
#include "plugin/text/cp1251.h"
#include "sim/data/operation_list.h"
#include "sim/data/script.h"
#include "sim/data/session.h"
#include "sim/model/host.h"
#include "sim/record/transcript.h"
#include "tests/support/scenario.h"
#include "tests/support/test_support.h"

extern "C" void ufusr(char* parameter, int* return_code, int parameter_length);
extern "C" int ufusr_ask_unload(void);

namespace {

namespace fs = std::filesystem;

using test::Scenario;

std::vector<Scenario> bases;
fs::path out_dir;
fs::path outside_dir;  // beside the output folder: nothing may reach it
const std::string outside_bytes = "outside the output folder\n";

// A thing planted in the output folder before a run, where the host's files or folders go.
struct Plant {
  enum class Kind { link_out, hard_link_out, fifo, folder, device_link, plain_file } kind;
  std::string where;  // relative to the output folder
};
std::vector<Plant> plants;

// The places the plug-in and the host write or read, relative to the output folder.
const char* const plant_places[] = {
    "D", "C", "C/Temp", "D/prterr.txt", "C/Temp/prterr.txt", "D/zema.fpdf", "D/application", "D/application/zema.dlg"};

constexpr std::size_t MAX_TEXT = 64 * 1024;
constexpr int MAX_EDITS = 64;
constexpr std::size_t MAX_STEPS = 96;

// The input, read front to back; past its end every value is 0.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
  std::uint64_t u64() { return u32() | (static_cast<std::uint64_t>(u32()) << 32); }
  std::size_t pick(std::size_t count) { return count == 0 ? 0 : u8() % count; }

  // Small numbers most often (indexes, counts, points), then the edges of the range.
  std::int32_t integer() {
    static const std::int32_t edges[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, -1000,  -100,
                                         -99,       100,       101,           999,           1000,   65535,
                                         65536,     1 << 20,   -(1 << 20),    1105012,       949001, 1 << 30};
    std::uint8_t m = u8();
    if (m < 110) return static_cast<std::int32_t>(m) - 4;
    if (m < 160) return edges[m % (sizeof edges / sizeof edges[0])];
    return static_cast<std::int32_t>(u32());
  }

  std::int64_t wide() {
    std::uint8_t m = u8();
    if (m < 200) return integer();
    if (m < 220) return m & 1 ? INT64_MAX : INT64_MIN;
    return static_cast<std::int64_t>(u64());
  }

  double real() {
    static const double values[] = {0.0,
                                    -0.0,
                                    1.0,
                                    -1.0,
                                    8.0,
                                    9.5,
                                    11.0,
                                    12.5,
                                    14.0,
                                    37.0,
                                    48.0,
                                    49.0,
                                    64.0,
                                    0.005,
                                    9.495,
                                    9.4999999,
                                    99999999999.995,
                                    1e15,
                                    1e300,
                                    -1e300,
                                    DBL_MAX,
                                    -DBL_MAX,
                                    DBL_MIN,
                                    DBL_TRUE_MIN,
                                    2147483647.5,
                                    2147483648.0,
                                    -2147483649.0,
                                    std::numeric_limits<double>::quiet_NaN(),
                                    std::numeric_limits<double>::infinity(),
                                    -std::numeric_limits<double>::infinity()};
    std::uint8_t m = u8();
    if (m < 90) return values[m % (sizeof values / sizeof values[0])];
    if (m < 160) return integer() / 100.0;
    double d;
    std::uint64_t bits = u64();
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }

  // A text: written out (up to 223 bytes), one of the known texts, or up to 64 KiB of a
  // repeated pattern. Bytes are Windows-1251, the whole range but the terminator and the
  // one byte that no input file can give.
  std::string text() {
    std::uint8_t m = u8();
    if (m < 0xE0) return bytes(m);
    if (m < 0xF0) return known(m - 0xE0);
    std::size_t length = static_cast<std::size_t>(u16()) + 1;
    std::string pattern = bytes(static_cast<std::size_t>(u8() % 32) + 1);
    if (pattern.empty()) pattern = "W";
    std::string out;
    out.reserve(std::min(length, MAX_TEXT));
    while (out.size() < length) out += pattern;
    out.resize(std::min(length, MAX_TEXT));
    return out;
  }

 private:
  std::string bytes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n && !empty(); ++i) {
      char c = static_cast<char>(u8());
      if (c == '\0') c = ' ';
      if (static_cast<unsigned char>(c) == 0x98) c = '?';
      out += c;
    }
    return out;
  }

  static std::string known(int which) {
    static const std::string texts[] = {"",
                                        "KL27",
                                        "KL27M05",
                                        "02",
                                        "9.50",
                                        "3404579D35",
                                        "R35-01",
                                        "D:\\parts\\KL27.010.prt",
                                        ".prt",
                                        "%s%s%n%d%99999999f",
                                        "\n\t\\",
                                        "AB.CDEF..GH",
                                        "OK",
                                        "Идем дальше"_cp,
                                        "Исправить"_cp,
                                        "Результат анализа"_cp};
    return texts[which % 16];
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

const char* const zema_items[] = {"USER_DEF_PARTNAME", "WORK_ZONE",    "MARSHRUT",  "PATH_ZONE", "NUM_POINTS",
                                  "ADD_CODE",          "PROCESS_CODE", "FAST_CODE", "DLINA"};

std::string item_id(Reader& r, const std::string& dialog) {
  std::uint8_t m = r.u8();
  if (m < 200) {
    if (cp1251::to_utf8(dialog).find("fast") != std::string::npos || m % 10 == 9) return "DL_ZAKL";
    return zema_items[m % 9];
  }
  return r.text();
}

// The kind an item of the plug-in's dialogs has; any kind for an item they do not know.
sim::ItemKind kind_of(const std::string& id) {
  if (id == "USER_DEF_PARTNAME" || id == "MARSHRUT") return sim::ItemKind::text;
  if (id == "NUM_POINTS") return sim::ItemKind::integer;
  if (id == "DLINA") return sim::ItemKind::real;
  return sim::ItemKind::list;
}

sim::ScriptValue value(Reader& r) {
  sim::ScriptValue v;
  switch (r.u8() % 3) {
    case 0:
      v.kind = sim::ScriptValue::Kind::integer;
      v.integer = r.wide();
      break;
    case 1:
      v.kind = sim::ScriptValue::Kind::real;
      v.real = r.real();
      break;
    default:
      v.kind = sim::ScriptValue::Kind::text;
      v.text = r.text();
      break;
  }
  return v;
}

sim::DialogAction action(Reader& r, const std::string& dialog) {
  sim::DialogAction a;
  std::uint8_t m = r.u8() % 5;
  if (m < 3) {
    a.kind = sim::DialogAction::Kind::set;
    a.item = item_id(r, dialog);
    a.value = value(r);
  } else {
    a.kind = m == 3 ? sim::DialogAction::Kind::ok : sim::DialogAction::Kind::cancel;
  }
  return a;
}

sim::Step step(Reader& r, const sim::Session& session) {
  sim::Step s;
  switch (r.u8() % 4) {
    case 0: {
      s.kind = sim::Step::Kind::dialog;
      switch (r.u8() % 4) {
        case 0:
          s.dialog = "zema.dlg";
          break;
        case 1:
          s.dialog = "fastspectrum.dlg";
          break;
        case 2:
          s.dialog = "FastSpectrum.DLG";
          break;
        default:
          s.dialog = r.text();
          break;
      }
      int actions = r.u8() % 12;
      for (int i = 0; i < actions; ++i) s.actions.push_back(action(r, s.dialog));
      break;
    }
    case 1: {
      s.kind = sim::Step::Kind::message_dialog;
      switch (r.u8() % 4) {
        case 0:
          break;
        case 1:
          s.title = "Результат анализа"_cp;
          break;
        case 2:
          s.title = "Входные данные"_cp;
          break;
        default:
          s.title = r.text();
          break;
      }
      switch (r.u8() % 6) {
        case 0:
          s.press_label = "Исправить"_cp;
          break;
        case 1:
          s.press_label = "Идем дальше"_cp;
          break;
        case 2:
          s.press_label = "Выход"_cp;
          break;
        case 3:
          s.press_label = "OK";
          break;
        case 4:
          s.press_number = r.integer();
          break;
        default:
          s.press_label = r.text();
          break;
      }
      break;
    }
    case 2: {
      s.kind = sim::Step::Kind::select;
      std::uint8_t m = r.u8() % 4;
      if (m == 0) {
        s.selection = sim::Step::Selection::cancel;
      } else if (m == 1) {
        s.selection = sim::Step::Selection::back;
      } else {
        int picks = r.u8() % 16;
        for (int i = 0; i < picks; ++i) {
          std::uint8_t c = r.u8();
          if (c < 250 && !session.components.empty())
            s.picks.push_back(session.components[c % session.components.size()].instance);
          else if (c < 253 && !session.other_objects.empty())
            s.picks.push_back(session.other_objects[c % session.other_objects.size()].name);
          else
            s.picks.push_back(r.text());
        }
      }
      break;
    }
    default: {
      s.kind = sim::Step::Kind::menu;
      switch (r.u8() % 4) {
        case 0:
          s.menu_option = std::max(1, r.integer());
          break;
        case 1:
          s.menu_result = UF_UI_BACK;
          break;
        case 2:
          s.menu_result = UF_UI_CANCEL;
          break;
        default:
          s.menu_result = r.integer();
          break;
      }
      break;
    }
  }
  return s;
}

double finite(double v) { return std::isfinite(v) ? v : 0.0; }

sim::Vec3 vec3(Reader& r) { return {finite(r.real()), finite(r.real()), finite(r.real())}; }

bool normalise(sim::Vec3& v) {
  double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > 1e-9) || !std::isfinite(length)) return false;
  for (double& c : v) c /= length;
  return true;
}

sim::DialogDefinition* dialog(Reader& r, sim::Session& s) {
  if (s.dialogs.empty()) return nullptr;
  auto it = s.dialogs.begin();
  std::advance(it, r.pick(s.dialogs.size()));
  return &it->second;
}

sim::DialogItem* item(Reader& r, sim::DialogDefinition* d) {
  if (!d || d->items.empty()) return nullptr;
  return &d->items[r.pick(d->items.size())];
}

// The edits of a scenario, each drawing what it needs from the reader.

// A dialog item's value: a text, a list entry, an integer or a real.
void change_item_value(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  sim::DialogItem* it = item(r, dialog(r, s));
  if (!it) return;
  switch (it->kind) {
    case sim::ItemKind::text:
      it->text = r.text();
      break;
    case sim::ItemKind::integer:
      it->integer = r.integer();
      break;
    case sim::ItemKind::real:
      it->real = r.real();
      break;
    case sim::ItemKind::list: {
      std::size_t at = r.pick(it->entries.size() + 1);
      if (at == it->entries.size())
        it->entries.push_back(r.text());
      else
        it->entries[at] = r.text();
      break;
    }
  }
}

// A list's entries anew, and its selection in or out of range.
void renew_list(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  sim::DialogItem* it = item(r, dialog(r, s));
  if (!it) return;
  it->entries.resize(r.u8() % 24);
  for (std::string& e : it->entries) e = r.text();
  it->integer = r.integer();
}

// An item's sensitivity or presence. Its kind stays: the plug-in knows the kinds of its
// dialogs' items, and a value record is read by the item's kind.
void change_item_presence(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  sim::DialogDefinition* d = dialog(r, s);
  sim::DialogItem* it = item(r, d);
  if (!it) return;
  switch (r.u8() % 3) {
    case 0:
      it->sensitive = !it->sensitive;
      break;
    case 1:
      d->items.erase(d->items.begin() + (it - d->items.data()));
      break;
    default: {
      sim::DialogItem added;
      added.id = item_id(r, "zema.dlg");
      added.kind = kind_of(added.id);
      d->items.push_back(added);
      break;
    }
  }
}

// A dialog's title, or the dialog gone from the session.
void change_dialog(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  sim::DialogDefinition* d = dialog(r, s);
  if (!d) return;
  if (r.u8() % 8 == 7) {
    for (auto it = s.dialogs.begin(); it != s.dialogs.end(); ++it)
      if (&it->second == d) {
        s.dialogs.erase(it);
        break;
      }
  } else {
    d->title = r.text();
  }
}

// A step inserted anywhere.
void insert_step(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  if (sc.steps.size() >= MAX_STEPS) return;
  std::size_t at = r.pick(sc.steps.size() + 1);
  sc.steps.insert(sc.steps.begin() + static_cast<std::ptrdiff_t>(at), step(r, s));
}

// A step removed, or two swapped.
void remove_or_swap_steps(Reader& r, Scenario& sc) {
  if (sc.steps.empty()) return;
  std::size_t a = r.pick(sc.steps.size()), b = r.pick(sc.steps.size());
  if (r.u8() & 1)
    sc.steps.erase(sc.steps.begin() + static_cast<std::ptrdiff_t>(a));
  else
    std::swap(sc.steps[a], sc.steps[b]);
}

// An action of a dialog step inserted, replaced or removed.
void change_step_action(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  if (sc.steps.empty()) return;
  sim::Step& st = sc.steps[r.pick(sc.steps.size())];
  if (st.kind != sim::Step::Kind::dialog) {
    st = step(r, s);
    return;
  }
  std::size_t at = r.pick(st.actions.size() + 1);
  switch (r.u8() % 3) {
    case 0:
      if (st.actions.size() < 32)
        st.actions.insert(st.actions.begin() + static_cast<std::ptrdiff_t>(at), action(r, st.dialog));
      break;
    case 1:
      if (at < st.actions.size()) st.actions[at] = action(r, st.dialog);
      break;
    default:
      if (at < st.actions.size()) st.actions.erase(st.actions.begin() + static_cast<std::ptrdiff_t>(at));
      break;
  }
}

// A drive's state.
void change_drive(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  std::uint8_t m = r.u8();
  char letter = m % 3 == 0 ? 'C' : m % 3 == 1 ? 'D' : static_cast<char>('A' + r.u8() % 26);
  s.drives[letter] = static_cast<sim::DriveState>(r.u8() % 4);
}

// A fault, with or without a message of its own.
void add_fault(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  if (s.faults.size() >= 8) return;
  sim::Fault f;
  f.operation = std::string(sim::op_names[r.pick(sim::op_count)]);
  std::uint8_t m = r.u8();
  f.every = m >= 240;
  f.call = m % 48 + 1;
  f.status = r.integer();
  if (f.status == 0) f.status = 950099;
  if (r.u8() & 1) s.fail_messages[f.status] = r.text();
  s.faults.push_back(f);
}

// The work part and the part manager.
void change_work_part(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  switch (r.u8() % 6) {
    case 0:
      s.work_part.reset();
      break;
    case 1:
      s.work_part = r.text();
      break;
    case 2:
      s.work_part = "D:\\parts\\" + r.text() + ".prt";
      break;
    case 3:
      s.work_part = r.text() + ".prt" + r.text();
      break;
    case 4:
      s.part_manager_active = !s.part_manager_active;
      break;
    default: {
      sim::DecodedName d{r.text(), r.text(), r.text(), r.text()};
      std::string name = s.work_part ? s.work_part->substr(0, UF_PART_NAME_BUFSIZE - 1) : r.text();
      s.decoded_names[name] = d;
      s.part_manager_active = true;
      break;
    }
  }
}

// A component changed, added or removed.
void change_component(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  std::uint8_t m = r.u8() % 6;
  if (m == 5 || s.components.empty()) {
    if (s.components.size() >= 64) return;
    sim::Component c;
    c.instance = r.text();
    c.part = r.text();
    c.transform = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    s.components.push_back(c);
    return;
  }
  sim::Component& c = s.components[r.pick(s.components.size())];
  switch (m) {
    case 0:
      c.instance = r.text();
      break;
    case 1:
      c.part = r.text();
      break;
    case 2:
      c.refset = r.text();
      break;
    case 3:
      c.transform[r.u8() % 3][r.u8() % 4] = finite(r.real());
      break;
    default:
      s.components.erase(s.components.begin() + (&c - s.components.data()));
      break;
  }
}

// An object that is not a component.
void add_other_object(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  if (s.other_objects.size() >= 8) return;
  s.other_objects.push_back({r.text(), r.integer()});
}

// The work coordinate system.
void change_wcs(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  sim::Wcs w = s.wcs;
  w.origin = vec3(r);
  sim::Vec3 x = vec3(r), y = vec3(r);
  if (normalise(x)) {
    double along = x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
    for (int i = 0; i < 3; ++i) y[i] -= along * x[i];
    if (normalise(y)) {
      w.x = x;
      w.y = y;
      w.z = {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    }
  }
  s.wcs = w;
}

// The clock.
void change_clock(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  static const char* const zones[] = {"UTC0", "MSK-3", "EST5EDT", "NZST-12NZDT", "XXX-14"};
  switch (r.u8() % 4) {
    case 0:
      s.clock.start = static_cast<std::time_t>(r.wide());
      break;
    case 1:
      s.clock.cpu_seconds = r.real();
      break;
    case 2:
      s.clock.real_seconds = r.real();
      break;
    default:
      s.clock.tz = zones[r.pick(5)];
      break;
  }
}

// The folders that exist.
void change_folders(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  switch (r.u8() % 3) {
    case 0:
      s.folders.clear();
      break;
    case 1:
      if (s.folders.size() < 4) s.folders.push_back("C:\\temp");
      break;
    default: {
      // Folders are the session's, not the plug-in's: a few short ones, so that
      // preparing the drives stays quick.
      std::string name = r.text();
      name.resize(std::min<std::size_t>(name.size(), 32));
      if (s.folders.size() < 4) s.folders.push_back("C:\\" + name);
      break;
    }
  }
}

// How many times the plug-in is run.
void change_runs(Reader& r, Scenario& sc) { sc.runs = 1 + r.u8() % 3; }

// Something planted in the output folder.
void plant_something(Reader& r, Scenario&) {
  if (plants.size() >= 4) return;
  Plant p{static_cast<Plant::Kind>(r.u8() % 6), plant_places[r.pick(std::size(plant_places))]};
  plants.push_back(p);
}

// A step replaced outright.
void replace_step(Reader& r, Scenario& sc) {
  sim::Session& s = sc.session;
  if (sc.steps.empty()) return;
  sc.steps[r.pick(sc.steps.size())] = step(r, s);
}

// One edit of the scenario, chosen by the next byte; an edit that stands twice is drawn
// twice as often.
void edit(Reader& r, Scenario& sc) {
  using Edit = void (*)(Reader&, Scenario&);
  static constexpr Edit edits[] = {
      change_item_value,     // 0
      change_item_value,     // 1
      renew_list,            // 2
      change_item_presence,  // 3
      change_dialog,         // 4
      insert_step,           // 5
      insert_step,           // 6
      remove_or_swap_steps,  // 7
      change_step_action,    // 8
      change_step_action,    // 9
      change_drive,          // 10
      add_fault,             // 11
      change_work_part,      // 12
      change_component,      // 13
      add_other_object,      // 14
      change_wcs,            // 15
      change_clock,          // 16
      change_folders,        // 17
      change_runs,           // 18
      plant_something,       // 19
      replace_step,          // 20
  };
  edits[r.u8() % std::size(edits)](r, sc);
}

// What the session parser would make sure of: unique, non-empty instance names, and a
// time zone, so that nothing of one input reaches the next through the environment.
void finish(Scenario& sc) {
  sim::Session& s = sc.session;
  std::set<std::string> names;
  for (std::size_t i = 0; i < s.components.size(); ++i) {
    std::string& name = s.components[i].instance;
    if (name.empty() || names.count(name)) name = "#" + std::to_string(i);
    while (names.count(name)) name += "#";
    names.insert(name);
  }
  s.component_by_instance.build(s.components);
  if (!s.clock.tz) s.clock.tz = "UTC0";
  for (std::size_t i = 0; i < sc.steps.size(); ++i) sc.steps[i].number = i + 1;
}

// Plants `p` unless a folder on its way is not a plain folder of the output folder's own
// (planting through a planted link would itself reach outside).
void plant(const Plant& p) {
  std::error_code ec;
  fs::path at = out_dir;
  fs::path relative = p.where;
  for (auto part = relative.begin(); part != relative.end(); ++part) {
    bool last = std::next(part) == relative.end();
    at /= *part;
    fs::file_status status = fs::symlink_status(at, ec);
    if (last) {
      if (fs::exists(status)) return;
      break;
    }
    if (!fs::exists(status))
      fs::create_directory(at, ec);
    else if (!fs::is_directory(status))
      return;
  }
  switch (p.kind) {
    case Plant::Kind::link_out:
      fs::create_symlink(p.where.find('.') == std::string::npos ? outside_dir : outside_dir / "file", at, ec);
      break;
    case Plant::Kind::hard_link_out:
      fs::create_hard_link(outside_dir / "file", at, ec);
      break;
    case Plant::Kind::fifo:
      ::mkfifo(at.c_str(), 0666);
      break;
    case Plant::Kind::folder:
      fs::create_directory(at, ec);
      break;
    case Plant::Kind::device_link:
      fs::create_symlink("/dev/null", at, ec);
      break;
    case Plant::Kind::plain_file:
      std::FILE* f = std::fopen(at.c_str(), "wb");
      if (f) std::fclose(f);
      break;
  }
}

// The outside folder as a run must leave it: its one file, unchanged.
void reset_outside() {
  std::error_code ec;
  fs::remove_all(outside_dir, ec);
  fs::create_directories(outside_dir);
  std::FILE* f = std::fopen((outside_dir / "file").c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(outside_bytes.data(), 1, outside_bytes.size(), f);
  std::fclose(f);
}

void check_outside(const Scenario& sc) {
  std::error_code ec;
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(outside_dir, ec)) found.push_back(entry.path().filename().string());
  std::string bytes;
  if (std::FILE* f = std::fopen((outside_dir / "file").c_str(), "rb")) {
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  if (found == std::vector<std::string>{"file"} && bytes == outside_bytes) return;
  std::fprintf(stderr, "zema_fuzz: the run reached outside the output folder (scenario %s):", sc.name.c_str());
  for (const std::string& name : found) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "; the outside file holds %zu bytes\n", bytes.size());
  std::abort();
}

void run(const Scenario& sc) {
  std::error_code ec;
  fs::remove_all(out_dir, ec);
  if (!plants.empty()) {
    reset_outside();
    fs::create_directories(out_dir);
    for (const Plant& p : plants) plant(p);
  }
  clear_run_state();
  sim::ScriptEngineer engineer(sc.steps, sim::Host::script_problems());
  std::ostringstream events;
  sim::Transcript transcript(nullptr, &events);
  {
    sim::Host host(sc.session, engineer, transcript, out_dir);
    for (int number = 1; number <= sc.runs; ++number) {
      host.begin_run(number);
      char parameter[1] = {0};
      int result = 0;
      ufusr(parameter, &result, 0);
      host.end_run();
    }
    if (ufusr_ask_unload() != 1) std::abort();
    engineer.finish();
  }
  if (!plants.empty()) check_outside(sc);
  const std::string& text = events.str();
  std::size_t breach = text.find("{\"event\":\"contract\"");
  if (breach != std::string::npos) {
    std::size_t end = text.find('\n', breach);
    std::fprintf(stderr, "zema_fuzz: the plug-in broke the host contract (scenario %s): %s\n", sc.name.c_str(),
                 text.substr(breach, end - breach).c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* env = std::getenv("ZEMA_SOURCE_DIR");
  fs::path source = env ? env : ZEMA_SOURCE_DIR;
  try {
    bases = test::recorded_scenarios(source);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zema_fuzz: the scenarios can't be loaded: %s\n", e.what());
    std::exit(2);
  }
  const char* tmp = std::getenv("ZEMA_FUZZ_TMP");
  fs::path root = tmp ? tmp : (fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path());
  out_dir = root / ("zema-fuzz-" + std::to_string(getpid()));
  outside_dir = root / ("zema-fuzz-outside-" + std::to_string(getpid()));
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(out_dir, ec);
    fs::remove_all(outside_dir, ec);
  });
  setenv("TZ", "UTC0", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader r(data, size);
  plants.clear();
  Scenario sc = bases[r.pick(bases.size())];
  for (int i = 0; i < MAX_EDITS && !r.empty(); ++i) edit(r, sc);
  finish(sc);
  run(sc);
  return 0;
}
