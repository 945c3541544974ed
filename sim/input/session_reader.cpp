// The session file, read in one pass straight into the Session: each member by its own
// reader in the tables below, so that each rule is stated once, where it is read.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "formats/host_path.h"
#include "formats/json_reader.h"
#include "formats/session_part.h"
#include "formats/vec3.h"
#include "formats/work_coordinates.h"
#include "plugin/text/cp1251.h"
#include "sim/data/operation_list.h"
#include "sim/data/session.h"
#include "sim/input/time_zone_rule.h"

namespace sim {

using formats::check_host_path;
using formats::JsonReader;
using formats::Member;
using formats::read_members;

namespace {

// Each component read, and where its instance name stands: the index by name is made
// once all are read, in one go (its entries then lie together in memory, and a large
// assembly's index is not rebuilt as it grows), and a name given twice is named there.
struct ComponentsReading {
  Session* s;
  // Runs parallel to s->components: entry i is the place of component i's instance name, so one
  // index finds both when a name turns out to be given twice.
  std::vector<const char*> instance_places;
};

void read_component(JsonReader& r, ComponentsReading& all) {
  const char* instance_place = nullptr;
  // This push comes first because the read is what sets instance_place; the place is stored only
  // after it.
  all.s->components.push_back(formats::read_component(r, instance_place));
  all.instance_places.push_back(instance_place);
}

// ---- the rest --------------------------------------------------------------------------

std::time_t read_time(JsonReader& r) {
  std::string text = r.text();
  // YYYY-MM-DDTHH:MM:SS, then Z or +HH:MM / -HH:MM: digits exactly where they stand.
  auto digits = [&](std::size_t at, std::size_t count, int& value) {
    // Text too short for the field is refused here, before a character is looked at, and value is
    // then left unset.
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      value = value * 10 + (text[i] - '0');
    }
    return true;
  };
  // These are set only when the whole shape matches, so nothing may use them before the check of
  // shape, which relies on r.fail not returning.
  int year, month, day, hour, minute, second;
  // The order matters: each size test stands before the character it guards, and && stops at the
  // first mismatch. A match covers characters 0 to 18, from the year to the seconds.
  bool shape = digits(0, 4, year) && text.size() > 4 && text[4] == '-' && digits(5, 2, month) && text.size() > 7 &&
               text[7] == '-' && digits(8, 2, day) && text.size() > 10 && text[10] == 'T' && digits(11, 2, hour) &&
               text.size() > 13 && text[13] == ':' && digits(14, 2, minute) && text.size() > 16 && text[16] == ':' &&
               digits(17, 2, second);
  if (!shape) r.fail("expected a time such as 2005-03-07T10:15:00Z");
  // The shape guarantees at least 19 characters, so substr can't throw; a text of exactly 19 gives
  // an empty zone, which is refused below. Fractions of a second are refused there too, as ".5Z"
  // is neither "Z" nor six characters long.
  std::string zone = text.substr(19);
  long offset = 0;
  if (zone != "Z") {
    int zh = 0, zm = 0;
    // digits counts from the start of text, not of zone: the zone's hours, zone[1], are at 20 and
    // its minutes, zone[4], at 23.
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' || !digits(20, 2, zh) ||
        !digits(23, 2, zm))
      r.fail("the time needs a zone: Z or an offset such as +03:00");
    if (zh > 23 || zm > 59) r.fail("the zone's offset " + zone + " is not a time of day");
    // Seconds ahead of UTC: +03:00 gives 10800 and -03:30 gives -12600.
    offset = (zh * 3600L + zm * 60L) * (zone[0] == '-' ? -1 : 1);
  }
  static const int days_in_month[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // A month outside 1 to 12 gives 0 days rather than an index outside the table. The leap day is
  // added as a bool: February 2004 has 28 + 1 = 29 days, February 2100 has 28.
  int days = month >= 1 && month <= 12 ? days_in_month[month - 1] + (month == 2 && leap) : 0;
  if (month < 1 || month > 12 || day < 1 || day > days) r.fail("the date " + text.substr(0, 10) + " does not exist");
  // Second 60 is let through for leap seconds; the conversion below carries it over, so 23:59:60
  // becomes 00:00:00 of the next day. Hour 24 is refused.
  if (hour > 23 || minute > 59 || second > 60) r.fail("the time of day " + text.substr(11, 8) + " does not exist");
  // This tests the year as written, before the zone is applied: 1969-12-31T23:30:00-01:00 is
  // refused although it falls in 1970 in UTC.
  if (year < 1970) r.fail("the clock starts in 1970 or later");
  struct tm broken {};
  // struct tm counts years from 1900 and months from 0, so March 2005 is 105 and 2.
  broken.tm_year = year - 1900;
  broken.tm_mon = month - 1;
  broken.tm_mday = day;
  broken.tm_hour = hour;
  broken.tm_min = minute;
  broken.tm_sec = second;
#ifdef _WIN32
  // The fields are converted as if they were UTC, whatever the time zone of the machine, and the
  // offset is then taken off: 10:15 at +03:00 is 07:15 UTC.
  std::time_t t = _mkgmtime(&broken) - offset;
#else
  std::time_t t = timegm(&broken) - offset;
#endif
  // A zone ahead of UTC can still carry a 1970 date below zero: 1970-01-01T00:30:00+01:00 gives
  // 1800 - 3600 = -1800.
  if (t < 0) r.fail("the clock starts in 1970 or later");
  return t;
}

double read_seconds(JsonReader& r) {
  double seconds = r.number();
  if (seconds < 0) r.fail("expected seconds, zero or more");
  return seconds;
}

// The words are compared exactly, case included, and there is no fallback state: any other text
// ends in the failure.
DriveState read_drive_state(JsonReader& r) {
  std::string state = r.text();
  if (state == "writable") return DriveState::writable;
  if (state == "missing") return DriveState::missing;
  if (state == "readonly") return DriveState::readonly;
  if (state == "full") return DriveState::full;
  r.fail("a drive is \"writable\", \"missing\", \"readonly\" or \"full\"");
}

// A status as fail messages are keyed: a whole number in its plain decimal form.
int read_status_key(JsonReader& r, std::string_view key) {
  // i is the index of the first digit, past a minus sign if there is one.
  std::size_t i = !key.empty() && key[0] == '-' ? 1 : 0;
  // Each status has just one accepted spelling: "007", "-0", "+5" and a lone "-" are refused. The
  // limit of ten digits also keeps std::stoll from overflowing, since it runs only on a plain key.
  bool plain =
      i < key.size() && key.size() - i <= 10 && (key[i] != '0' || key.size() - i == 1) && !(key[i] == '0' && i == 1);
  for (std::size_t k = i; plain && k < key.size(); ++k) plain = key[k] >= '0' && key[k] <= '9';
  long long value = plain ? std::stoll(std::string(key)) : 0;
  // Ten digits can still exceed an int: "2147483648" is plain but one over INT32_MAX.
  if (!plain || value < INT32_MIN || value > INT32_MAX)
    r.fail("a fail message is keyed by a status number, such as \"950011\"");
  return static_cast<int>(value);
}

struct DecodedReading {
  DecodedName d;
};
const std::vector<Member<DecodedReading>> decoded_members = {
    {"number", [](JsonReader& r, DecodedReading& d) { r.text(d.d.number); }},
    {"revision", [](JsonReader& r, DecodedReading& d) { r.text(d.d.revision); }},
    {"file_type", [](JsonReader& r, DecodedReading& d) { r.text(d.d.file_type); }},
    {"file_name", [](JsonReader& r, DecodedReading& d) { r.text(d.d.file_name); }},
};

const std::vector<Member<Session>> part_manager_members = {
    {"active", [](JsonReader& r, Session& s) { s.part_manager_active = r.boolean(); }},
    {"parts",
     [](JsonReader& r, Session& s) {
       // The keys here are data, not fixed member names. Each is used again after its value has
       // been read, so it has to outlast the reading of the nested object.
       r.object([&](std::string_view encoded) {
         DecodedReading d;
         read_members(r, d, decoded_members);
         s.decoded_names[r.to_code_page(encoded)] = std::move(d.d);
       });
     }},
};

const std::vector<Member<SessionClock>> clock_members = {
    {"start", [](JsonReader& r, SessionClock& c) { c.start = read_time(r); }},
    {"tz",
     [](JsonReader& r, SessionClock& c) {
       std::string why;
       std::optional<std::string> tz = checked_time_zone(r.text(), why);
       if (!tz) r.fail(why);
       c.tz = std::move(*tz);
     }},
    {"cpu_seconds", [](JsonReader& r, SessionClock& c) { c.cpu_seconds = read_seconds(r); }},
    {"real_seconds", [](JsonReader& r, SessionClock& c) { c.real_seconds = read_seconds(r); }},
};

const std::vector<Member<OtherObject>> other_object_members = {
    {"name", [](JsonReader& r, OtherObject& o) { r.text(o.name); }},
    {"type", [](JsonReader& r, OtherObject& o) { o.type = r.int32(); }},
};

// ---- faults ----------------------------------------------------------------------------

const std::vector<Member<Fault>> fault_members = {
    {"operation", [](JsonReader& r, Fault& f) { r.text(f.operation); }},
    {"call", [](JsonReader& r, Fault& f) { f.call = r.int32(); }},
    {"from", [](JsonReader& r, Fault& f) { f.from = r.int32(); }},
    {"every", [](JsonReader& r, Fault& f) { f.every = r.boolean(); }},
    {"run", [](JsonReader& r, Fault& f) { f.run = r.int32(); }},
    {"status", [](JsonReader& r, Fault& f) { f.status = r.int32(); }},
};

// The members are read first and checked against each other afterwards, so their order in the text
// doesn't matter.
Fault read_fault(JsonReader& r) {
  Fault f;
  auto seen = read_members(r, f, fault_members);
  if (!seen.has("operation")) r.fail("a fault needs an \"operation\"");
  Op op = op_by_name(f.operation);
  // Op::count is what the lookup gives for a name it doesn't accept, so past this point op is a
  // real operation.
  if (op == Op::count)
    r.fail_at(seen.at("operation"), "\"" + f.operation +
                                        "\" is neither a host operation that returns a status nor a C runtime call "
                                        "of the plug-in's");
  if (is_platform_call(op)) {
    if (seen.has("status"))
      r.fail_at(seen.at("status"), "a fault of " + f.operation + " fails as that call fails: it takes no \"status\"");
  } else {
    if (!seen.has("status")) r.fail("a fault needs a \"status\"");
    if (f.status == 0) r.fail_at(seen.at("status"), "a fault's status can't be 0, which is success");
  }
  // Counts the ways given to choose the calls; exactly one is required. "every": false counts as
  // not given, so it may stand beside a "call" but is not enough alone.
  int ways = f.every ? 1 : 0;
  if (seen.has("call")) {
    if (f.call < 1) r.fail_at(seen.at("call"), "calls are counted from 1");
    ++ways;
  }
  if (seen.has("from")) {
    if (f.from < 1) r.fail_at(seen.at("from"), "calls are counted from 1");
    ++ways;
  }
  if (ways == 0) r.fail("a fault needs a \"call\", a \"from\" or \"every\": true");
  if (ways > 1) r.fail("a fault takes one of \"call\", \"from\" and \"every\": true");
  // "run" is optional; without it f.run keeps the default of Fault.
  if (seen.has("run") && f.run < 1) r.fail_at(seen.at("run"), "runs are counted from 1");
  return f;
}

// ---- the session -----------------------------------------------------------------------

struct SessionReading {
  Session s;
  // Borrowed from the caller of parse_session, and used only while that call lasts.
  const RelativeReader* read_relative;
  // Where each geometry entry stands and its host path as written, for messages.
  std::map<std::string, std::pair<JsonReader::Place, std::string>> geometry_places;
};

// The readers run in the order the members have in the text, so none can count on another having
// run. A rule that spans several members, such as geometry against parts, is checked in
// parse_session after the whole text is read.
const std::vector<Member<SessionReading>> session_members = {
    {"work_part", [](JsonReader& r, SessionReading& s) { s.s.work_part = formats::read_work_part(r); }},
    {"part_manager", [](JsonReader& r, SessionReading& s) { read_members(r, s.s, part_manager_members); }},
    {"wcs", [](JsonReader& r, SessionReading& s) { s.s.wcs = formats::read_work_coordinates(r); }},
    {"components",
     [](JsonReader& r, SessionReading& s) {
       ComponentsReading all{&s.s, {}};
       // The list in the text replaces what the Session held before, rather than adding to it.
       s.s.components.clear();
       r.array([&](std::size_t) { read_component(r, all); });
       // Gives the position of a component whose name is already taken, or none. A result of 2
       // picks the third instance place and ends the reported path in /2/instance.
       std::size_t twice = s.s.component_by_instance.build(s.s.components);
       if (twice != InstanceIndex<Component>::none)
         r.fail_at(
             JsonReader::Place{all.instance_places[twice], r.pointer() + "/" + std::to_string(twice) + "/instance"},
             "the instance name \"" + cp1251::to_utf8(s.s.components[twice].instance) + "\" is given twice");
     }},
    {"other_objects",
     [](JsonReader& r, SessionReading& s) {
       r.array([&](std::size_t) {
         // Both members are optional: what is left out stays an empty name or type 0.
         OtherObject o{"", 0};
         read_members(r, o, other_object_members);
         s.s.other_objects.push_back(std::move(o));
       });
     }},
    {"dialogs",
     [](JsonReader& r, SessionReading& s) {
       r.object([&](std::string_view host_path) {
         std::string relative;
         r.utf8(relative);
         check_host_path(r, host_path);
         // The folded path serves as the check's input, the map's key and the name handed to the
         // parser, so later lookups must fold their path the same way.
         std::string key = fold_path(r.to_code_page(host_path));
         if (!stays_on_drive(key))
           r.fail("a dialog's host path is a drive path such as D:\\application\\zema.dlg that stays on its drive");
         s.s.dialogs[key] = parse_dialog_definition((*s.read_relative)(relative), key);
       });
     }},
    {"geometry",
     [](JsonReader& r, SessionReading& s) {
       r.object([&](std::string_view host_path) {
         formats::GeometryEntry entry = formats::read_geometry_entry(r, host_path);
         // Kept for the check at the end of parse_session; the path is copied because host_path is
         // only a view of the key.
         s.geometry_places[entry.key] = {entry.place, std::string(host_path)};
         // A STEP file that can't be read is told at its entry, by the part it is for: the
         // session may map several, and the path alone says neither which nor where.
         try {
           s.s.geometry[entry.key] = (*s.read_relative)(entry.relative);
         } catch (const InputError& e) {
           r.fail_at(entry.place, "\"" + std::string(host_path) + "\" maps " + e.what());
         }
       });
     }},
    {"drives",
     [](JsonReader& r, SessionReading& s) {
       r.object([&](std::string_view letter) {
         // The cast is needed because std::isalpha is undefined for negative char values, which
         // bytes above 0x7F can be.
         if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
           r.fail("a drive is named by one letter");
         char upper = static_cast<char>(cp1251::fold_case(static_cast<unsigned char>(letter[0])));
         // The letter is folded first, so "c" and "C" count as the same drive. Session::drive
         // folds its letter likewise and would miss an entry stored otherwise.
         if (s.s.drives.count(upper)) r.fail(std::string("the drive ") + upper + " is given twice");
         s.s.drives[upper] = read_drive_state(r);
       });
     }},
    {"folders",
     [](JsonReader& r, SessionReading& s) {
       // A given list replaces the former one, so an empty array leaves no folders.
       s.s.folders.clear();
       r.array([&](std::size_t) {
         s.s.folders.push_back(r.text());
         check_host_path(r, s.s.folders.back());
         if (!stays_on_drive(s.s.folders.back()))
           r.fail("a folder is a drive path such as C:\\Temp that stays on its drive");
       });
     }},
    {"clock", [](JsonReader& r, SessionReading& s) { read_members(r, s.s.clock, clock_members); }},
    {"fail_messages",
     [](JsonReader& r, SessionReading& s) {
       r.object([&](std::string_view status) {
         int value = read_status_key(r, status);
         s.s.fail_messages[value] = r.text();
       });
     }},
    {"faults",
     [](JsonReader& r, SessionReading& s) { r.array([&](std::size_t) { s.s.faults.push_back(read_fault(r)); }); }},
    {"script", [](JsonReader& r, SessionReading& s) { r.utf8(s.s.script.emplace()); }},
};

}  // namespace

// Keys come in the table's order. The views refer to a table that lasts as long as the program,
// but it is filled at start-up, so don't call this from another file's static initializer.
std::vector<std::string_view> session_member_keys() {
  std::vector<std::string_view> keys;
  for (const Member<SessionReading>& m : session_members) keys.push_back(m.key);
  return keys;
}

DriveState Session::drive(char letter) const {
  char upper = static_cast<char>(cp1251::fold_case(static_cast<unsigned char>(letter)));
  auto found = drives.find(upper);
  if (found != drives.end()) return found->second;
  // A drive the session doesn't list is writable if it is C or D and missing otherwise; a listed
  // state, even "missing" for C, takes precedence.
  return upper == 'C' || upper == 'D' ? DriveState::writable : DriveState::missing;
}

Session parse_session(InputText input, const RelativeReader& read_relative) {
  JsonReader r(input.name, input.text);
  r.skip_byte_order_mark();
  SessionReading reading{{}, &read_relative, {}};
  reading.s.name = input.name;
  read_members(r, reading, session_members);
  // Text left over after the session object is reported before any geometry entry without a part.
  r.end();
  // A part's geometry is for a part of the session: any other host path is a typo.
  for (const auto& [key, entry] : reading.geometry_places) {
    // The geometry keys are already folded, so each part's path is folded before it is compared;
    // the work part may be absent.
    bool named = reading.s.work_part && fold_path(*reading.s.work_part) == key;
    for (const Component& c : reading.s.components) named = named || fold_path(c.part) == key;
    // The entries are walked in the order of their keys, not of the text, so with several
    // unmatched ones the first by key is reported.
    if (!named)
      r.fail_at(entry.first,
                "\"" + entry.second + "\" is no part of the session (the work part or a component's part)");
  }
  // The move has to be written out: a member of a local variable is not moved implicitly on
  // return.
  return std::move(reading.s);
}

Session load_session(const std::string& path) {
  namespace fs = std::filesystem;
  // Files named in the session are found relative to its own folder. For a bare file name base is
  // empty, which leaves them relative to the working directory; an absolute path replaces base
  // altogether.
  fs::path base = fs::path(path).parent_path();
  Session s = parse_session(read_input_file(path),
                            [&](const std::string& relative) { return read_input_file((base / relative).string()); });
  // parse_session leaves the script's path as written; here it is only joined to the folder, and
  // the script is not opened.
  if (s.script) s.script = (base / *s.script).string();
  return s;
}

}  // namespace sim
