// The simulated host: the state behind every host operation while the plug-in runs.
//
// One Host serves the operations at a time (Host::current). It knows the session, asks
// the engineer, records the transcript, injects the session's faults, and checks the
// host contract when ufusr returns. The operations themselves, one function each, are
// in operations.cpp; the plug-in's files and clock in platform.cpp.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/host_api.h"
#include "sim/data/operation_list.h"
#include "sim/data/session.h"
#include "sim/engineer/engineer.h"
#include "sim/model/drives.h"
#include "sim/record/transcript.h"

struct zema_file;

namespace sim {

// Statuses of the simulated host's own, each with a message.
namespace status {
inline constexpr int no_host_access = 949001;       // called while host access is not open
inline constexpr int unknown_object = 949002;       // a tag that names no such object
inline constexpr int no_such_item = 949003;         // a dialog item or attribute that does not exist
inline constexpr int dialog_file_missing = 949004;  // no dialog definition at that path
inline constexpr int bad_callback_table = 949005;   // the table's end row or count is wrong
inline constexpr int unknown_space = 949006;        // a coordinate space other than 1 and 3
inline constexpr int name_not_decoded = 949007;     // the part manager knows no such name
inline constexpr int no_such_dialog = 949008;       // a dialog id that is not open
inline constexpr int bad_argument = 949009;         // a null pointer or a count out of range
inline constexpr int unknown_timer = 949010;        // a timer that was not begun
inline constexpr int bad_dialog_file = 949011;      // a definition file that is not valid
inline constexpr int no_selection = 949012;         // a mask for a selection that is not open
inline constexpr int no_components = UF_UI_SEL_NO_COMPONENTS;
const char* message(int code);  // nullptr for a status that is not the host's own
}  // namespace status

class StylerDialog;
struct Selection;

// A set of the session's tags, one flag per tag: the tags are few, small and dense, and
// a pick costs no allocation. Tags outside the session are never members.
class TagSet {
 public:
  void reset(std::size_t tag_count) {
    flags_.assign(tag_count, 0);
    size_ = 0;
  }
  void insert(tag_t tag) {
    if (tag < flags_.size() && !flags_[tag]) {
      flags_[tag] = 1;
      ++size_;
    }
  }
  void erase(tag_t tag) {
    if (tag < flags_.size() && flags_[tag]) {
      flags_[tag] = 0;
      --size_;
    }
  }
  bool contains(tag_t tag) const { return tag < flags_.size() && flags_[tag]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::vector<tag_t> members() const;  // in tag order

 private:
  std::vector<char> flags_;
  std::size_t size_ = 0;
};

class Host {
 public:
  Host(const Session& session, Engineer& engineer, Transcript& transcript, std::filesystem::path out_dir);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* current();

  void begin_run(int run);
  void end_run();  // ufusr has returned: the contract checks

  // What the runs came to: 0 fine, 1 the contract broken, 2 bad input, 3 the script did not fit.
  int exit_status() const;

  // The gate every status-returning operation passes first: counts the call, injects the
  // session's fault for it, and refuses a call made without host access. 0: go on.
  int enter(Op op, bool needs_access = true);

  void contract_breach(const std::string& problem);
  void script_problem(const std::string& problem);
  static ProblemSink script_problems();  // an engineer's sink: the script problems of the serving host
  void input_problem(const std::string& problem);

  const Session& session;
  Engineer& engineer;
  Transcript& transcript;
  Drives drives;

  // ---- the state of a run, read and written by the operations ----
  int run = 0;
  int access_depth = 0;               // open UF_initialize brackets that the host honours
  int brackets_owed = 0;              // successful UF_initialize calls not yet matched by a UF_terminate
  std::array<int, op_count> calls{};  // calls of each operation in this run
  std::string status_line;
  int refresh_count = 0;

  struct Timer {
    std::chrono::steady_clock::time_point real_start;
    std::clock_t cpu_start;
  };
  std::map<UF_timer_t, Timer> timers;
  UF_timer_t next_timer = 1;

  // Tags: the work part, then the components in session order, then the other objects.
  tag_t work_part_tag() const { return session.work_part ? 1 : 0; }
  const Component* component(tag_t tag) const;
  tag_t component_tag(std::size_t index) const { return static_cast<tag_t>(2 + index); }
  const OtherObject* other_object(tag_t tag) const;
  tag_t other_object_tag(std::size_t index) const { return static_cast<tag_t>(2 + session.components.size() + index); }
  bool is_object(tag_t tag) const;
  std::string object_name(tag_t tag) const;

  tag_t tag_count() const { return static_cast<tag_t>(2 + session.components.size() + session.other_objects.size()); }
  TagSet highlighted;
  TagSet highlight_owed;  // highlighted and not yet asked to be turned off
  TagSet pick_scratch;    // the selection's own, empty between its uses

  // Blocks handed out (selected-object arrays), and those given back.
  void* hand_out(std::size_t bytes);
  void give_back(void* block);

  // Dialogs: the stack of open styler dialogs, innermost last.
  std::vector<StylerDialog*> open_dialogs;
  int next_dialog_id = 1;
  StylerDialog* dialog(int id) const;

  Selection* open_selection = nullptr;

  // Files the plug-in has open.
  std::set<zema_file*> open_files;
  std::FILE* plugin_stdout = stdout;  // where the plug-in's own prints go, or null

  // The definition at a host path: the session's, else a file on the drives. Without one,
  // `failure` tells why: no such file, or a file that is not valid (bad input).
  std::optional<DialogDefinition> find_dialog(const std::string& host_path, int* failure /* OUT */);

 private:
  std::array<std::vector<const Fault*>, op_count> faults_;
  std::set<void*> handed_out_;
  std::set<void*> given_back_;
  int contract_breaches_ = 0;
  int script_problems_ = 0;
  int input_problems_ = 0;
};

}  // namespace sim
