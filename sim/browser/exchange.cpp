// The request at hand and the answer on its way, guarded by one lock.
#include "sim/browser/exchange.h"

namespace sim::browser {

namespace {
// Older boxes are dropped but numbers run on: after 201 boxes the deque holds numbers 2 to 201.
constexpr std::size_t kept_messages = 200;
constexpr std::size_t kept_outcomes = 16;
}  // namespace

// Callers hold the lock and store the returned version as the stamp of the part they altered;
// state() compares that stamp with the page's version, so a part changed without it would be
// missing from later deltas.
std::uint64_t Exchange::changed() {
  ++version_;
  changed_cv_.notify_all();
  return version_;
}

// submit() admits one answer at a time, so the last serial handed in is the one being finished.
// Both next_answer() and the submitters wait on this condition variable, hence notify_all.
void Exchange::finish_in_flight(Outcome outcome) {
  finished_serial_ = answer_serial_;
  outcomes_[answer_serial_] = std::move(outcome);
  // A tab that gave up waiting never collects its outcome: keep only the latest few.
  while (outcomes_.size() > kept_outcomes) outcomes_.erase(outcomes_.begin());
  answer_cv_.notify_all();
}

std::uint64_t Exchange::put_request(Json request, std::shared_ptr<const std::string> admitted) {
  std::lock_guard lock(mutex_);
  // Not waiting, yet not finished, means next_answer() has handed the answer out: with answer
  // serial 5 and finished serial 4, answer 5 is being applied. Finishing it here releases its tab,
  // and lets submit() accept answers to the nested request, which it would otherwise refuse as
  // long as answer 5 is unfinished.
  if (!waiting_ && finished_serial_ < answer_serial_) {  // the answer in flight opened this request
    finish_in_flight({});
  }
  std::uint64_t id = next_request_id_++;
  request["id"] = id;
  request_ = std::move(request);
  admitted_ = std::move(admitted);
  request_changed_ = changed();
  return id;
}

void Exchange::update_request(Json request, std::shared_ptr<const std::string> admitted) {
  std::lock_guard lock(mutex_);
  // After a nested request has closed, nothing is at hand and a new id is drawn; otherwise the old
  // id is kept, so the page's next answer still matches.
  request["id"] = request_.is_null() ? next_request_id_++ : request_.value("id", std::uint64_t{0});
  request_ = std::move(request);
  admitted_ = std::move(admitted);
  request_changed_ = changed();
}

void Exchange::clear_request() {
  std::lock_guard lock(mutex_);
  // Clearing twice moves no version, so no poll is woken for nothing.
  if (request_.is_null()) return;
  request_ = nullptr;
  admitted_.reset();
  request_changed_ = changed();
}

std::optional<Answer> Exchange::next_answer() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // An interruption is tested first on waking, so it wins over an answer that arrived at the
    // same time.
    answer_cv_.wait(lock, [&] { return waiting_.has_value() || interrupted_; });
    if (interrupted_) {
      if (waiting_) {
        waiting_.reset();
        // Without this the submitting thread would wait out its whole timeout for an answer that
        // is no longer going to be taken.
        finish_in_flight({503, "the run was interrupted at the terminal"});
      }
      return std::nullopt;
    }
    // An answer handed in for a request that has gone since (another tab answered it
    // first) is refused, never taken for the request now at hand.
    if (request_.is_null() || request_.value("id", std::uint64_t{0}) != waiting_->request) {
      waiting_.reset();
      finish_in_flight({409, "that is not the request at hand"});
      continue;
    }
    Answer answer = std::move(*waiting_);
    // From here the answer is in flight: the slot is empty but the finished serial still lags, and
    // submit() refuses others until finish_answer() or a nested put_request() catches it up.
    waiting_.reset();
    return answer;
  }
}

void Exchange::finish_answer(const std::string& error) {
  std::lock_guard lock(mutex_);
  // Two cases end here: a nested request already finished this answer, or the page has since
  // handed in a new one that next_answer() has yet to take and that must not get this outcome.
  if (waiting_ || finished_serial_ >= answer_serial_) return;  // none in flight
  finish_in_flight(error.empty() ? Outcome{} : Outcome{409, error});
  if (!error.empty()) changed();  // the page shows the host's state again, unchanged
}

void Exchange::run_started(int run) {
  std::lock_guard lock(mutex_);
  run_ = run;
  changed();
}

void Exchange::status_shown(std::string text) {
  std::lock_guard lock(mutex_);
  status_line_ = std::move(text);
  status_changed_ = changed();
}

void Exchange::message_box_shown(std::string text) {
  std::lock_guard lock(mutex_);
  // The box is stamped with the version it creates, so a page that has version 7 is sent a box
  // stamped 8 but not one stamped 7.
  messages_.push_back({changed(), {{"number", ++message_count_}, {"run", run_}, {"text", std::move(text)}}});
  if (messages_.size() > kept_messages) messages_.pop_front();
}

void Exchange::set_files(Json files) {
  std::lock_guard lock(mutex_);
  // An equal list moves no version, so setting the files repeatedly doesn't wake the polls.
  if (files == files_) return;
  files_ = std::move(files);
  files_changed_ = changed();
}

void Exchange::end(int exit_status) {
  std::lock_guard lock(mutex_);
  ended_ = true;
  exit_status_ = exit_status;
  const bool was_asking = !request_.is_null();
  request_ = nullptr;
  admitted_.reset();
  changed();
  // Stamped only if something was being asked, so that a delta carries the null request just when
  // the page has one to take down.
  if (was_asking) request_changed_ = version_;
  // Wakes a submit() still waiting on its answer, which then reports that the run has ended.
  answer_cv_.notify_all();
}

void Exchange::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  changed();
  answer_cv_.notify_all();
}

bool Exchange::interrupted() const {
  std::lock_guard lock(mutex_);
  return interrupted_;
}

Json Exchange::state(std::optional<std::uint64_t> after) const {
  // One lock covers the version and all the parts, so the page can pass this version back as
  // `after` without missing a change.
  std::lock_guard lock(mutex_);
  // Whole, or only the parts that changed after the version the page has.
  auto moved = [&](std::uint64_t changed_at) { return !after || changed_at > *after; };
  Json state = {{"version", version_}};
  if (after) state["after"] = *after;
  state["run"] = run_;
  state["ended"] = ended_;
  state["interrupted"] = interrupted_;
  if (moved(status_changed_)) state["status_line"] = status_line_;
  Json messages = Json::array();
  for (const Shown& shown : messages_)
    if (moved(shown.version)) messages.push_back(shown.message);
  if (!after || !messages.empty()) state["messages"] = std::move(messages);
  if (moved(request_changed_)) state["request"] = request_;
  if (moved(files_changed_)) state["files"] = files_;
  if (ended_) state["exit_status"] = exit_status_;
  return state;
}

std::shared_ptr<const std::string> Exchange::admitted(std::uint64_t request) const {
  std::lock_guard lock(mutex_);
  if (request_.is_null() || request_.value("id", std::uint64_t{0}) != request) return nullptr;
  return admitted_;
}

std::uint64_t Exchange::wait_past(std::uint64_t seen, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The version starts at 1, so a call with 0 and no timeout simply reads the current one.
  changed_cv_.wait_for(lock, timeout, [&] { return version_ > seen; });
  return version_;
}

Outcome Exchange::submit(Answer answer, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (ended_) return {503, "the run has ended"};
  if (interrupted_) return {503, "the run was interrupted at the terminal"};
  if (request_.is_null() || request_.value("id", std::uint64_t{0}) != answer.request)
    return {409, "that is not the request at hand"};
  if (waiting_ || finished_serial_ < answer_serial_) return {409, "the host is still taking an earlier answer"};
  std::uint64_t serial = ++answer_serial_;
  waiting_ = std::move(answer);
  answer_cv_.notify_all();
  // On a timeout the answer is not withdrawn: the host may still take it, and its outcome then
  // stays in the map until newer ones push it out.
  if (!answer_cv_.wait_for(lock, timeout, [&] { return finished_serial_ >= serial || ended_; }))
    return {202, "the host is still working on it"};
  if (finished_serial_ < serial) return {503, "the run has ended"};
  // Its own outcome: a later answer may have been taken or refused before this thread woke.
  auto own = outcomes_.find(serial);
  if (own == outcomes_.end()) return {};
  Outcome outcome = std::move(own->second);
  outcomes_.erase(own);
  return outcome;
}

void Exchange::delivered(std::uint64_t version) {
  std::lock_guard lock(mutex_);
  ever_polled_ = true;
  // Replies to several tabs can report out of order, so an older version never lowers the mark.
  if (version > delivered_) delivered_ = version;
  changed_cv_.notify_all();
}

void Exchange::file_fetched(const std::string& path) {
  std::lock_guard lock(mutex_);
  // The whole entry is kept, size and time included, so a file written to after the fetch no
  // longer compares equal and counts as not fetched.
  for (const Json& file : files_)
    if (file.value("path", "") == path) fetched_[path] = file;
  changed_cv_.notify_all();
}

void Exchange::wait_final_delivery(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  auto page_has_all = [&] {
    // With no page polling there is nobody to wait for, and the wait ends at once.
    if (!ever_polled_) return true;
    if (delivered_ < version_) return false;
    for (const Json& file : files_) {
      auto fetched = fetched_.find(file.value("path", ""));
      if (fetched == fetched_.end() || fetched->second != file) return false;
    }
    return true;
  };
  changed_cv_.wait_for(lock, timeout, page_has_all);
}

}  // namespace sim::browser
