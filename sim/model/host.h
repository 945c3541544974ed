// The simulated host: the state behind every host operation while the plug-in runs.
//
// One Host serves the operations at a time (Host::current). It knows the session, asks
// the engineer, records the transcript, injects the session's faults, and checks the
// host contract when ufusr returns. Its state is its own: the operations (sim/serve)
// and the models of each area (assembly, interaction, styler, plug-in files) reach it
// only through the methods below, each of which keeps the rule of what it changes.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_api.h"
#include "sim/data/operation_list.h"
#include "sim/data/session.h"
#include "sim/engineer/engineer.h"
#include "sim/model/drives.h"
#include "sim/model/time_zone.h"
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

// The bundled definition of the dialog a host path names (zema.dlg, fastspectrum.dlg, in
// any case), if there is one; is_bundled tells such a definition.
inline constexpr const char* bundled_dialog_source = "(bundled)/";
std::optional<DialogDefinition> bundled_dialog(const std::string& host_path);
bool is_bundled(const DialogDefinition& definition);

class Host {
 public:
  Host(const Session& session, Engineer& engineer, Transcript& transcript, std::filesystem::path out_dir);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* current();

  void begin_run(int run);
  void end_run();  // ufusr has returned: the contract checks

  // What the runs came to: 0 fine, 1 the contract broken, 2 bad input, 3 the script did not
  // fit, 4 a file of the plug-in not written whole; the highest that applies.
  int exit_status() const;

  const Session& session() const { return session_; }
  Engineer& engineer() { return engineer_; }
  Transcript& transcript() { return transcript_; }
  const Drives& drives() const { return drives_; }

  // ---- calls and faults ----
  int run() const { return run_; }
  const std::array<int, op_count>& calls() const { return calls_; }  // of each call, in this run
  // The gate every status-returning operation passes first: counts the call, injects the
  // session's fault for it, and refuses a call made without host access. 0: go on.
  int enter(Op op, bool needs_access = true);
  // The gate of the plug-in's C runtime calls: counts the call; true when the session's
  // fault fails it (it then does what that call does when it fails, and nothing else).
  bool fails(Op op) {
    int index = static_cast<int>(op);
    int call = ++calls_[index];
    return !faults_[index].empty() && injected(op, call) != nullptr;
  }

  // ---- problems ----
  void contract_breach(const std::string& problem);
  void script_problem(const std::string& problem);
  static ProblemSink script_problems();  // an engineer's sink: the script problems of the serving host
  // Told each problem as it happens, with the exit status it gives (1 contract, 2 input,
  // 3 script); without it, input problems go to standard error.
  std::function<void(int exit_status, const std::string& problem)> on_problem;
  void input_problem(const std::string& problem);
  // A file of the plug-in that the system did not take whole (exit status 4).
  void output_lost(const std::string& problem);

  // ---- host access ----
  bool has_access() const { return access_depth_ > 0; }
  int initialize();  // UF_initialize, its gate included
  int terminate();   // UF_terminate, its gate included

  // ---- status line, display, timers ----
  const std::string& status_line() const { return status_line_; }
  void set_status_line(std::string_view text);
  int refresh_count() const { return refresh_count_; }  // in this run
  void refresh() { ++refresh_count_; }
  UF_timer_t begin_timer();
  int end_timer(UF_timer_t timer, UF_timer_values_t* values /* OUT */);

  // ---- clock ----
  std::time_t now() const;  // the session's calendar time, else the machine's
  // Local time: in the session's time zone while a run is on (else the environment's);
  // false when there is none.
  bool local_time(std::time_t when, std::tm* out /* OUT */) const;

  // ---- tags: the work part, then the components in session order, then the other objects ----
  tag_t work_part_tag() const { return session_.work_part ? 1 : 0; }
  const Component* component(tag_t tag) const;
  tag_t component_tag(std::size_t index) const { return static_cast<tag_t>(2 + index); }
  const OtherObject* other_object(tag_t tag) const;
  tag_t other_object_tag(std::size_t index) const { return static_cast<tag_t>(2 + session_.components.size() + index); }
  bool is_object(tag_t tag) const;
  std::string object_name(tag_t tag) const;
  tag_t tag_count() const { return static_cast<tag_t>(2 + session_.components.size() + session_.other_objects.size()); }

  // ---- highlights ----
  // UF_DISP_set_highlight, its gate included: asking, with host access open, for the
  // highlight to go off is the plug-in's part of the contract, whatever the host answers.
  int set_highlight(tag_t object, int flag);
  void highlight_pick(tag_t object);  // a pick the selection returns is highlighted
  std::size_t highlighted_count() const { return highlighted_.size(); }
  TagSet& pick_scratch() { return pick_scratch_; }  // the selection's own, empty between its uses

  // ---- the ledger of blocks handed out (selected-object arrays) and given back ----
  void* hand_out(std::size_t bytes);
  void give_back(void* block);

  // ---- dialogs and the selection ----
  int new_dialog_id() { return next_dialog_id_++; }
  void dialog_opened(StylerDialog* dialog) { open_dialogs_.push_back(dialog); }
  void dialog_closed() { open_dialogs_.pop_back(); }
  StylerDialog* dialog(int id) const;
  Selection* open_selection() const { return open_selection_; }
  void set_open_selection(Selection* selection) { open_selection_ = selection; }
  // The definition at a host path: the session's, else a file on the drives. Without one,
  // `failure` tells why: no such file, or a file that is not valid (bad input).
  // Where neither has one, the bundled definition of the plug-in's own dialogs serves.
  std::optional<DialogDefinition> find_dialog(const std::string& host_path, int* failure /* OUT */);

  // ---- the ledger of the plug-in's open files ----
  void file_opened(zema_file* file);
  const std::vector<std::string>& files_opened() const { return files_opened_; }  // host paths, this run
  bool file_is_open(zema_file* file) const { return open_files_.count(file) != 0; }
  void file_closed(zema_file* file) { open_files_.erase(file); }
  const std::set<zema_file*>& open_files() const { return open_files_; }

 private:
  const Fault* injected(Op op, int call);  // the fault that fails this call, told in the transcript

  const Session& session_;
  Engineer& engineer_;
  Transcript& transcript_;
  Drives drives_;

  int run_ = 0;
  int access_depth_ = 0;   // open UF_initialize brackets that the host honours
  int brackets_owed_ = 0;  // successful UF_initialize calls not yet matched by a UF_terminate
  std::array<int, op_count> calls_{};
  std::array<std::vector<const Fault*>, op_count> faults_;
  std::string status_line_;
  int refresh_count_ = 0;

  struct Timer {
    std::chrono::steady_clock::time_point real_start;
    std::clock_t cpu_start;
  };
  std::map<UF_timer_t, Timer> timers_;
  UF_timer_t next_timer_ = 1;

  TagSet highlighted_;
  TagSet highlight_owed_;  // highlighted and not yet asked to be turned off
  TagSet pick_scratch_;

  std::set<void*> handed_out_;
  std::set<void*> given_back_;

  std::vector<StylerDialog*> open_dialogs_;  // innermost last
  int next_dialog_id_ = 1;
  Selection* open_selection_ = nullptr;

  std::set<zema_file*> open_files_;
  std::vector<std::string> files_opened_;
  std::optional<TimeZoneScope> time_zone_;  // the session's, while a run is on

  int contract_breaches_ = 0;
  int script_problems_ = 0;
  int input_problems_ = 0;
  int lost_outputs_ = 0;
};

}  // namespace sim
