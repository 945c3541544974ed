// The described CAD session: what the simulated host knows of the work part, the
// assembly, the work coordinates, the drives, the clock and the faults to inject.
// All texts are held in Windows-1251, as the plug-in sees them.
#pragma once

#include <array>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/host_path.h"
#include "formats/session_part.h"
#include "formats/work_coordinates.h"
#include "sim/data/dialog_definition.h"
#include "sim/data/input_text.h"
#include "sim/data/instance_index.h"

namespace sim {

enum class DriveState { writable, missing, readonly, full };

struct DecodedName {
  std::string number, revision, file_type, file_name;
};

using formats::Vec3;
using Matrix4 = formats::Matrix4;

// The work coordinate system in absolute coordinates; the axes are unit and z = x × y.
using Wcs = formats::WorkCoordinates;

using Component = formats::SessionComponent;

struct OtherObject {
  std::string name;
  int type;
};

// A call that fails: at its `call`-th call in a run, at every call from the `from`-th
// on, or at every call; in every run, or only in run `run` of several.
struct Fault {
  std::string operation;
  int call = 0;        // 1-based, in a run; 0: not one call
  int from = 0;        // 1-based: this call and every later one; 0: not from a call on
  bool every = false;  // every call
  int run = 0;         // only in this run (1-based); 0: in every run
  int status = 0;      // what a host operation returns; none for a C runtime call
  bool fails_call(int run_number, int call_number) const {
    if (run != 0 && run != run_number) return false;
    return every || call == call_number || (from != 0 && call_number >= from);
  }
};

struct SessionClock {
  std::optional<std::time_t> start;
  std::optional<std::string> tz;
  std::optional<double> cpu_seconds;
  std::optional<double> real_seconds;
};

struct Session {
  std::string name;  // the file it came from, for messages
  std::optional<std::string> work_part;
  bool part_manager_active = false;
  std::map<std::string, DecodedName> decoded_names;
  Wcs wcs;
  std::vector<Component> components;
  InstanceIndex<Component> component_by_instance;
  std::vector<OtherObject> other_objects;
  std::map<std::string, DialogDefinition> dialogs;  // by the host path, case folded
  // The parts' STEP files, as read (their bytes), by the host path of the part file, case
  // folded: the work part's or a component's. Nothing the plug-in is told comes of them.
  std::map<std::string, InputText> geometry;
  std::map<char, DriveState> drives;  // only the letters the session names
  std::vector<std::string> folders{"C:\\Temp"};
  SessionClock clock;
  std::map<int, std::string> fail_messages;
  std::vector<Fault> faults;
  std::optional<std::string> script;  // the script's path, as found from the session

  DriveState drive(char letter) const;
};

// Parses and checks a session; throws InputError naming the file and place.
Session parse_session(InputText input, const RelativeReader& read_relative);

// The members a session may have, in the order the reader states them.
std::vector<std::string_view> session_member_keys();

// A session file on disk; its dialogs are read relative to it.
Session load_session(const std::string& path);

// Host paths as the formats fold and split them.
using formats::fold_path;
using formats::HostPath;
using formats::split_host_path;
using formats::stays_on_drive;

}  // namespace sim
