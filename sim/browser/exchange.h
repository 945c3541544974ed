// Where the plug-in's thread and the page server's threads meet: the request at hand,
// what the run has shown so far, and the one answer of the page on its way to the host.
//
// The plug-in runs on the host's one thread and waits inside its call while the page
// answers; the server's threads only read snapshots and hand over answers. Every change
// bumps a version, so that a page that polls sees each state once.
//
// What the page receives (texts in UTF-8; coordinates in millimetres, in the work
// coordinates, as the host maps them for the plug-in; numbers as JSON numbers, each the
// double the host holds):
//
//   GET /api/session  (once: the session does not change while it runs)
//     {"work_part": "D:\\parts\\KL27.010.prt" | null,
//      "component_type": 63,                    the object type of a component, as a
//                                               selection mask's triples name it
//      "components": [{"instance": "R35-01", "part": "D:\\fasteners\\FX100.prt",
//                      "refset": "MODEL",
//                      "position": [x, y, z],   the component's origin
//                      "axis": [x, y, z]}],     its Z axis (unit where its transform
//                                               rotates), as the FPDF file records them
//      "other_objects": [{"name": "SKETCH_1", "type": 70}]}
//
//   GET /api/parts  (once: the session's geometry, read from the STEP files its "geometry"
//                   maps; lengths in millimetres; the meshes as geometry/page/page_mesh.h writes
//                   them: counts, and arrays as base64 of little-endian float32 and uint32)
//     {"work_part": null | {"part": "D:\\parts\\KL27.010.prt", "unit": "millimetre",
//                           "faces": 17, "mesh": {...}},      placed in the work coordinates
//      "shapes": [{"part": "D:\\fasteners\\FX100.prt", "unit": "...", "faces": 5,
//                  "mesh": {...},                             in the part's own space
//                  "instances": {"count": N,
//                                "components": base64 of N uint32,  their places in "components"
//                                "matrices": base64 of 12 N float32}}]}  each one's own space
//                                                             into the work coordinates:
//                                                             3 rows of 4, rotation, then
//                                                             translation
//     A component whose part the geometry does not map is in no shape.
//
//   GET /api/state[?after=VERSION]
//     Without `after`, the whole state:
//     {"version": 7, "run": 1, "ended": false, "interrupted": false,
//      "status_line": "...",
//      "messages": [{"number": 1, "run": 1, "text": "..."}],   the latest 200 message boxes
//      "request": null | {"id": 3, "kind": "dialog" | "message_dialog" | "selection" | "menu",
//                         "error": "", ...what the kind shows (browser_engineer.cpp)},
//      "files": [{"path": "D:\\zema.fpdf", "size": 1234, "time": 1766570000123456789}],
//                the files the plug-in opened in this run, in the order first opened;
//                size and time move whenever what is written of the file does
//      "exit_status": 0}                                        once ended only
//     With `after` (the version the page has), it waits until the version moves past it,
//     then carries only what moved since: "version", "after" (the version it starts
//     from), "run", "ended", "interrupted" (and "exit_status" once ended) always; "status_line",
//     "request" and "files" only when they changed since `after`, each then whole (a
//     request whole as it is now: a dialog's every item, a selection's every pick;
//     null when nothing is asked any more); "messages" only when message boxes were
//     shown since, and then only those, to be added to the page's list (the page keeps
//     the latest 200, as the host does). A key that is absent is as the page has it.
//
//   A selection's request carries "admitted_count", the number of names its mask
//   admits; the names themselves are sent once, apart:
//   GET /api/admitted?request=ID  {"request": ID, "names": ["R35-01", ...]}: the names
//                            the selection ID admits, components first; 404 when ID is
//                            not a selection at hand
//   GET /api/file?path=PATH  one of those files, as written so far: its text (UTF-8,
//                            line breaks as written); 404 for a path not in "files"
//   GET /api/records?path=PATH  the same file's records as the FPDF reader reads them,
//                            JSON (fpdf_records.h): the page's table splits nothing
//   POST /api/answer[?after=VERSION]  {"request": ID, "action": ..., ...}:
//                            {"error": "...", "state": {...}}, the state as /api/state
//                            gives it, whole or, with `after`, what moved since
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace sim::browser {

using Json = nlohmann::ordered_json;

// An answer of the page, already checked for its form: `verb` is what it does, `body`
// the whole answer as posted.
struct Answer {
  std::uint64_t request = 0;  // the id of the request it answers
  std::string verb;
  Json body;
};

// How the host took an answer: 200 taken, 409 refused (with the reason), 503 the run has
// moved on or is ending.
struct Outcome {
  int http_status = 200;
  std::string error;
};

class Exchange {
 public:
  // ---- the plug-in's thread ----
  // The request at hand from now on (its "id" is set here, and returned). An answer in
  // flight that led to this request counts as taken. `admitted`: a selection's names, a
  // JSON array as dumped, served apart (admitted()) while the request is at hand.
  std::uint64_t put_request(Json request, std::shared_ptr<const std::string> admitted = {});
  // The same request at hand with its new values (its id stays).
  void update_request(Json request, std::shared_ptr<const std::string> admitted = {});
  void clear_request();  // the plug-in works; nothing is asked
  // The page's next answer to the request at hand; nothing once interrupted.
  std::optional<Answer> next_answer();
  // The answer in flight was taken (empty error) or refused with a reason.
  void finish_answer(const std::string& error);
  // The transcript's events that the page shows, texts in UTF-8.
  void run_started(int run);
  void status_shown(std::string text);  // the status line from now on
  void message_box_shown(std::string text);
  void set_files(Json files);  // the files the plug-in opened in this run, with sizes and times
  void end(int exit_status);   // every run is over

  // ---- Ctrl-C ----
  // The request at hand, and every one after it, is answered as a cancel.
  void interrupt();
  bool interrupted() const;

  // ---- the server's threads ----
  // The whole state, or with `after` what moved since that version (see above).
  Json state(std::optional<std::uint64_t> after = std::nullopt) const;
  // The names that the selection `request` admits (a JSON array), while it is at hand.
  std::shared_ptr<const std::string> admitted(std::uint64_t request) const;
  // Waits until the version is past `seen` or the time is up; the version then.
  std::uint64_t wait_past(std::uint64_t seen, std::chrono::milliseconds timeout) const;
  // Hands an answer to the plug-in's thread and waits until the host took or refused it.
  Outcome submit(Answer answer, std::chrono::milliseconds timeout);
  // The page has been handed the state at this version.
  void delivered(std::uint64_t version);
  // The page fetched one of the files (by its path) as it is now.
  void file_fetched(const std::string& path);
  // After the end: waits until a page that polls has seen the final state and fetched
  // each file as it ended, or the time is up.
  void wait_final_delivery(std::chrono::milliseconds timeout) const;

 private:
  std::uint64_t changed();  // under the lock: the version moves on; the new version
  // The answer in flight is taken or refused (under the lock); its tab is woken.
  void finish_in_flight(Outcome outcome);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_cv_;  // the version moved
  std::condition_variable answer_cv_;           // an answer arrived, or was taken
  std::uint64_t version_ = 1;
  std::uint64_t delivered_ = 0;
  bool ever_polled_ = false;

  // Each part of the state with the version at which it last changed.
  Json request_;  // null: nothing asked
  std::uint64_t request_changed_ = 0;
  std::shared_ptr<const std::string> admitted_;  // the selection at hand's names, or none
  std::uint64_t next_request_id_ = 1;
  int run_ = 0;
  std::string status_line_;
  std::uint64_t status_changed_ = 0;
  struct Shown {
    std::uint64_t version;
    Json message;
  };
  std::deque<Shown> messages_;       // message boxes, the latest last
  std::uint64_t message_count_ = 0;  // message boxes shown in all: each is numbered, from 1
  Json files_ = Json::array();
  std::uint64_t files_changed_ = 0;
  std::map<std::string, Json> fetched_;  // by path: each file as it was when the page last fetched it
  bool ended_ = false;
  int exit_status_ = 0;
  bool interrupted_ = false;

  // The answer on its way: waiting to be taken, then in flight until finished.
  std::optional<Answer> waiting_;
  std::uint64_t answer_serial_ = 0;            // of the last answer handed in
  std::uint64_t finished_serial_ = 0;          // of the last answer taken or refused
  std::map<std::uint64_t, Outcome> outcomes_;  // by answer serial, until its tab collects it
};

}  // namespace sim::browser
