/*
 * Answers a plug-in's calls from a session's data and keeps account of what the plug-in still
 * owes. The constructor sorts the session's faults by operation and makes this host the current
 * one. Each run lies between begin_run, which clears the per-run state, and end_run, which reports
 * whatever was left open, unreturned or highlighted and then closes the transcript. Calls such as
 * initialize and set_highlight pass through enter, which counts them, applies an injected fault
 * and checks for access. Problems add to four counters, from which exit_status picks the process's
 * result.
 */
#include "sim/model/host.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25  // Linux 6.1 on; older kernels refuse it, and nothing changes
#endif
#endif
#include <cstring>

#include "plugin/text/cp1251.h"
#include "sim/model/plugin_files.h"
#include "sim/model/styler.h"

namespace sim_bundled_dialogs {
extern const std::map<std::string_view, std::string_view> files;  // generated from examples/dialogs
}

namespace sim {

namespace {
// Set by the constructor and read through current(), for code that has no host at hand. A host
// built later takes the place of an earlier one.
Host* the_host = nullptr;
}

// A code not listed gives nullptr, not an empty text, so a caller has to test the result before
// using it.
const char* status::message(int code) {
  switch (code) {
    case no_host_access:
      return "Host access is not open";
    case unknown_object:
      return "The object does not exist";
    case no_such_item:
      return "The dialog has no such item or attribute";
    case dialog_file_missing:
      return "The dialog definition file was not found";
    case bad_callback_table:
      return "The callback table is not valid";
    case unknown_space:
      return "Unknown coordinate space";
    case name_not_decoded:
      return "The part file name could not be decoded";
    case no_such_dialog:
      return "The dialog is not open";
    case bad_argument:
      return "Invalid argument";
    case unknown_timer:
      return "The timer was not begun";
    case bad_dialog_file:
      return "The dialog definition file is not valid";
    case no_selection:
      return "The selection is not open";
    case no_components:
      return "There is no assembly to select from";
    default:
      return nullptr;
  }
}

namespace {

// Asks the system to back [begin, begin + bytes) with huge pages where whole ones fit, if
// it can; nothing changes but the speed.
void prefer_huge_pages(const void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_COLLAPSE)
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  // The start is rounded up and the end down to 2 MiB, so that only whole huge pages inside the
  // range are touched. With begin 0x300000 and 0x500000 bytes, first is 0x400000 and last
  // 0x800000: two pages.
  auto first = (reinterpret_cast<std::uintptr_t>(begin) + huge - 1) & ~(huge - 1);
  auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(huge - 1);
  // A range that holds no whole page, as one of 1 MiB never does, leaves last at or below first
  // and is skipped; without the test the length would wrap round. The result is ignored, as a
  // refusal costs only speed.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_COLLAPSE);
#else
  (void)begin;
  (void)bytes;
#endif
}

// A selection in a large assembly reaches for components, and their part names, all over
// it: in small pages each of them would also wait for the page table.
void prefer_huge_pages(const Session& session) {
  const auto& components = session.components;
  if (components.size() < 4096) return;
  prefer_huge_pages(components.data(), components.size() * sizeof(Component));
  // Finds the one span of addresses that covers the characters of the part names, wherever each
  // string keeps them.
  std::uintptr_t low = UINTPTR_MAX, high = 0;
  for (const Component& c : components) {
    auto at = reinterpret_cast<std::uintptr_t>(c.part.data());
    low = std::min(low, at);
    high = std::max(high, at + c.part.size());
  }
  // The span is worth collapsing only if the names lie close together, under 1024 bytes of it per
  // component on average: for 4096 components it must be below 4 MiB. Names scattered over the
  // heap would draw in much unrelated memory.
  if (high > low && high - low < components.size() * 1024)
    prefer_huge_pages(reinterpret_cast<const void*>(low), high - low);
}

}  // namespace

Host::Host(const Session& s, Engineer& e, Transcript& t, std::filesystem::path out_dir)
    : session_(s), engineer_(e), transcript_(t), drives_(s, std::move(out_dir)) {
  prefer_huge_pages(session_);
  for (const Fault& fault : session_.faults) {
    Op op = op_by_name(fault.operation);
    // op_by_name gives Op::count for a name it doesn't know; that is no index into faults_, so
    // such a fault is left out here. The stored pointers lead into session_.faults, which must not
    // be changed while the host lives.
    if (op != Op::count) faults_[static_cast<int>(op)].push_back(&fault);
  }
  the_host = this;
}

// Frees the blocks of a run that never reached end_run, without reporting them. the_host is
// cleared only if it is still this host, so that a newer one stays current.
Host::~Host() {
  for (void* block : handed_out_) std::free(block);
  for (void* block : given_back_) std::free(block);
  time_zone_.reset();
  if (the_host == this) the_host = nullptr;
}

Host* Host::current() { return the_host; }

// The tag is the index into flags_, so the tags come out in ascending order and without
// duplicates.
std::vector<tag_t> TagSet::members() const {
  std::vector<tag_t> tags;
  for (std::size_t tag = 0; tag < flags_.size(); ++tag)
    if (flags_[tag]) tags.push_back(static_cast<tag_t>(tag));
  return tags;
}

// The call counts start again at zero, so a fault's call number is counted within its run. The
// problem counters are not touched here: exit_status speaks for the runs together.
void Host::begin_run(int number) {
  run_ = number;
  access_depth_ = 0;
  brackets_owed_ = 0;
  calls_.fill(0);
  status_line_.clear();
  refresh_count_ = 0;
  files_opened_.clear();
  timers_.clear();
  highlighted_.reset(tag_count());
  highlight_owed_.reset(tag_count());
  pick_scratch_.reset(tag_count());
  drives_.prepare();
  // The zone is set up only if none is held; end_run drops it, so the next run sets it again.
  if (session_.clock.tz && !time_zone_) time_zone_.emplace(cp1251::to_utf8(*session_.clock.tz));
  transcript_.run_start(number);
}

// The breaches are reported before run_end, so that they stand inside the run's part of the
// transcript. Blocks are freed and files closed here as well, so nothing the plug-in left behind
// reaches the next run.
void Host::end_run() {
  if (brackets_owed_ > 0)
    contract_breach(std::to_string(brackets_owed_) + " successful UF_initialize call(s) not closed by UF_terminate");
  for (void* block : handed_out_) {
    contract_breach("a block the host handed out was never given back with UF_free");
    std::free(block);
  }
  handed_out_.clear();
  for (void* block : given_back_) std::free(block);
  given_back_.clear();
  if (!highlight_owed_.empty()) {
    std::string names;
    for (tag_t tag : highlight_owed_.members())
      names += (names.empty() ? "" : ", ") + cp1251::to_utf8(object_name(tag));
    contract_breach("objects left highlighted: " + names);
  }
#ifndef _WIN32  // on Windows the plug-in's files are the C runtime's own, out of the host's sight
  // The loop goes over a copy of the set, so closing a file may remove it from open_files_ without
  // upsetting the loop. The path is read before close_file, while the file is still there to ask.
  for (zema_file* file : std::set<zema_file*>(open_files_)) {
    contract_breach("a file the plug-in opened is still open: " + cp1251::to_utf8(file_host_path(file)));
    close_file(file);
  }
#endif
  open_files_.clear();
  access_depth_ = 0;
  time_zone_.reset();
  transcript_.run_end(run_, status_line_);
}

// The gravest kind of problem decides, however many there are of the others: one lost output and
// five contract breaches give 4. The same numbers go to on_problem as its first argument.
int Host::exit_status() const {
  if (lost_outputs_ > 0) return 4;
  if (script_problems_ > 0) return 3;
  if (input_problems_ > 0) return 2;
  if (contract_breaches_ > 0) return 1;
  return 0;
}

// The first fault that matches this run and call wins, in the order the session lists them. For a
// platform call the transcript gets no status.
const Fault* Host::injected(Op op, int call) {
  for (const Fault* fault : faults_[static_cast<int>(op)]) {
    if (fault->fails_call(run_, call)) {
      if (is_platform_call(op))
        transcript_.fault(op_name(op), call, std::nullopt);
      else
        transcript_.fault(op_name(op), call, fault->status);
      return fault;
    }
  }
  return nullptr;
}

// The call is counted before anything can fail, so refused calls also move the number that faults
// go by; the first call is 1. An injected fault comes before the access check and hides a missing
// UF_initialize.
int Host::enter(Op op, bool needs_access) {
  int index = static_cast<int>(op);
  int call = ++calls_[index];
  if (!faults_[index].empty())
    if (const Fault* fault = injected(op, call)) return fault->status;
  if (needs_access && access_depth_ == 0) return status::no_host_access;
  return 0;
}

void Host::file_opened(zema_file* file) {
  open_files_.insert(file);
  files_opened_.push_back(file_host_path(file));
}

void Host::contract_breach(const std::string& problem) {
  ++contract_breaches_;
  transcript_.contract(problem);
  if (on_problem) on_problem(1, problem);
}

void Host::script_problem(const std::string& problem) {
  ++script_problems_;
  transcript_.script(problem);
  if (on_problem) on_problem(3, problem);
}

void Host::output_lost(const std::string& problem) {
  ++lost_outputs_;
  if (on_problem)
    on_problem(4, problem);
  else
    std::fprintf(stderr, "zema-host: %s\n", problem.c_str());
}

void Host::input_problem(const std::string& problem) {
  ++input_problems_;
  if (on_problem)
    on_problem(2, problem);
  else
    std::fprintf(stderr, "zema-host: %s\n", problem.c_str());
}

// An initialize that fails by a fault opens nothing and so owes no terminate.
int Host::initialize() {
  if (int s = enter(Op::UF_initialize, false)) return s;
  ++access_depth_;
  ++brackets_owed_;
  return 0;
}

// The two counters can part: after one initialize and a terminate that fails by a fault,
// brackets_owed_ is 0 but access_depth_ is still 1, so access stays open without a breach at the
// end. One terminate too many gets no_host_access.
int Host::terminate() {
  // A terminate that fails by an injected fault still answers its initialize as far as
  // the contract goes: the plug-in did its part.
  if (brackets_owed_ > 0) --brackets_owed_;
  if (int s = enter(Op::UF_terminate, false)) return s;
  if (access_depth_ == 0) return status::no_host_access;
  --access_depth_;
  return 0;
}

void Host::set_status_line(std::string_view text) {
  status_line_ = text;
  transcript_.status(status_line_);
}

UF_timer_t Host::begin_timer() {
  UF_timer_t id = next_timer_++;
  if (next_timer_ <= 0) next_timer_ = 1;
  timers_[id] = {std::chrono::steady_clock::now(), std::clock()};
  return id;
}

int Host::end_timer(UF_timer_t timer_id, UF_timer_values_t* values) {
  auto timer = timers_.find(timer_id);
  if (timer == timers_.end()) return status::unknown_timer;
  // A null result leaves the timer running, so it can still be ended with a proper one.
  if (!values) return status::bad_argument;
  const SessionClock& clock = session_.clock;
  // A time given by the session replaces the measured one, each of the two on its own, which makes
  // a run repeatable.
  values->cpu_time = clock.cpu_seconds ? *clock.cpu_seconds
                                       : static_cast<double>(std::clock() - timer->second.cpu_start) / CLOCKS_PER_SEC;
  values->real_time =
      clock.real_seconds
          ? *clock.real_seconds
          : std::chrono::duration<double>(std::chrono::steady_clock::now() - timer->second.real_start).count();
  timers_.erase(timer);
  return 0;
}

bool Host::local_time(std::time_t when, std::tm* out) const {
#ifdef _WIN32
  std::tm* local = std::localtime(&when);
  if (!local) return false;
  *out = *local;
  return true;
#else
  return localtime_r(&when, out) != nullptr;
#endif
}

// A start given by the session is returned as it is at each call; it does not advance with the
// run.
std::time_t Host::now() const { return session_.clock.start ? *session_.clock.start : std::time(nullptr); }

const Component* Host::component(tag_t tag) const {
  // Tags of components begin at 2. The lower bound is tested first, so that tag - 2 can't wrap
  // below zero.
  if (tag < 2 || tag - 2 >= session_.components.size()) return nullptr;
  return &session_.components[tag - 2];
}

const OtherObject* Host::other_object(tag_t tag) const {
  // The other objects follow the components without a gap: with 3 components, tags 2 to 4 are
  // theirs and the first other object is 5.
  std::size_t first = 2 + session_.components.size();
  if (tag < first || tag - first >= session_.other_objects.size()) return nullptr;
  return &session_.other_objects[tag - first];
}

bool Host::is_object(tag_t tag) const {
  // Tag 0 is never an object, even where work_part_tag() itself gives 0.
  return (tag != 0 && tag == work_part_tag()) || component(tag) || other_object(tag);
}

std::string Host::object_name(tag_t tag) const {
  if (const Component* c = component(tag)) return c->instance;
  if (const OtherObject* o = other_object(tag)) return o->name;
  if (tag != 0 && tag == work_part_tag()) return *session_.work_part;
  return "tag " + std::to_string(tag);
}

int Host::set_highlight(tag_t object, int flag) {
  bool access = has_access();
  if (int s = enter(Op::UF_DISP_set_highlight)) {
    // The plug-in tried to switch the highlight off, so it no longer owes that, though the call
    // failed by a fault. highlighted_ keeps the object, since it is still lit. Without access the
    // attempt doesn't count.
    if (access && flag == 0) highlight_owed_.erase(object);
    return s;
  }
  if (!is_object(object)) return status::unknown_object;
  if (flag) {
    highlighted_.insert(object);
    highlight_owed_.insert(object);
  } else {
    highlighted_.erase(object);
    highlight_owed_.erase(object);
  }
  return 0;
}

// Marks the object without enter: no call is counted, no fault applies and the tag is not checked.
// The plug-in owes the switching off just as after set_highlight.
void Host::highlight_pick(tag_t object) {
  highlighted_.insert(object);
  highlight_owed_.insert(object);
}

void* Host::hand_out(std::size_t bytes) {
  // malloc may answer a request for 0 bytes with null, so one byte is asked for and an empty block
  // still has an address of its own.
  void* block = std::malloc(bytes == 0 ? 1 : bytes);
  handed_out_.insert(block);
  return block;
}

// A block given back stays allocated until the run ends, so that no later block of the
// run can have its address and a second UF_free of it is always recognised.
void Host::give_back(void* block) {
  if (handed_out_.erase(block)) {
    given_back_.insert(block);
    return;
  }
  contract_breach(given_back_.count(block) ? "UF_free of a block given back twice"
                                           : "UF_free of a block the host did not hand out");
}

StylerDialog* Host::dialog(int id) const {
  for (StylerDialog* d : open_dialogs_)
    if (d->id() == id) return d;
  return nullptr;
}

// Looks first among the session's listed dialogs, then on the drives, then among the bundled ones.
// A file that is found but can't be parsed ends the search: a bundled dialog of the same name
// doesn't stand in for it. The failure code is set beforehand and means something only with
// nullopt.
std::optional<DialogDefinition> Host::find_dialog(const std::string& host_path, int* failure) {
  *failure = status::dialog_file_missing;
  auto listed = session_.dialogs.find(fold_path(host_path));
  if (listed != session_.dialogs.end()) return listed->second;
  std::optional<Drives::Read> file = drives_.read(host_path);
  if (!file) return bundled_dialog(host_path);
  try {
    return parse_dialog_definition(InputText{std::move(file->name), std::move(file->text)});
  } catch (const InputError& e) {
    input_problem(e.what());
    *failure = status::bad_dialog_file;
    return std::nullopt;
  }
}

std::optional<DialogDefinition> bundled_dialog(const std::string& host_path) {
  // Only the last part of the path counts, so "C:\any\form.dlg" and "form.dlg" find the same
  // bundled dialog, in any letter case.
  std::size_t slash = host_path.find_last_of("\\/:");
  std::string name = host_path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (const auto& [bundled, text] : sim_bundled_dialogs::files)
    if (cp1251::same_ignoring_case(bundled, name)) {
      std::string source = bundled_dialog_source + std::string(bundled);
      DialogDefinition definition = parse_dialog_definition(InputText{source, std::string(text)});
      // is_bundled knows a bundled dialog by this prefix, so the source has to begin with it.
      definition.source = source;
      return definition;
    }
  return std::nullopt;
}

bool is_bundled(const DialogDefinition& definition) {
  return definition.source.compare(0, std::strlen(bundled_dialog_source), bundled_dialog_source) == 0;
}

ProblemSink Host::script_problems() {
  // The sink captures no host but asks for the current one at each problem, so it may outlive the
  // host; with none current, the problem is dropped.
  return [](const std::string& problem) {
    if (Host* host = current()) host->script_problem(problem);
  };
}

}  // namespace sim
