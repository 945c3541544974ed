// The HTTP side of browser mode: serves the page's own files, the run's state and its
// outputs to one person's browser on this machine, and hands the page's answers to the
// host.
//
// It listens on 127.0.0.1 only. The one URL it prints carries a random token; the page
// then holds it (in the tab's own storage, never a cookie) and sends it in a header. Every
// request for the run's data without it is refused, and so is any request whose Host is
// not the loopback address or localhost with the port (DNS rebinding), and an answer from
// another Origin. The server is event-driven and bounded before it looks at a request: a
// deadline for the whole head, caps on the head's size and fields, on the body (413
// before it is read) and on the connections open at once; a long poll holds a timer,
// never a thread. A malformed answer is refused with 400 and changes nothing.
//
//   GET  /?token=T            a redirect to /#token=T: the page takes the token from the
//                             fragment (which no request carries) and the address bar loses it
//   GET  /, /page/NAME        the page's own files, embedded at build time (no run data: open to all)
//   GET  /api/session         the assembly: components with their transforms, other objects, WCS
//   GET  /api/parts           the session's geometry: the work part's and the components' shapes
//   GET  /api/state[?after=V] the run's state; with `after`, waits until it moves past V
//                             and carries only what moved since (exchange.h)
//   GET  /api/admitted?request=ID  the names the selection at hand admits, sent apart from it
//   GET  /api/file?path=P     a file the plug-in opened in this run, as written so far (UTF-8)
//   GET  /api/records?path=P  the records of such a file, an FPDF file, as JSON (fpdf_records.h)
//   POST /api/answer[?after=V] {"request": ID, "action": ..., ...}: the answer to request ID
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "sim/browser/exchange.h"

namespace sim::browser {

// A file of the page, embedded at build time.
struct PageFile {
  std::string content_type;
  std::string bytes;
};

// An output of the run as served: 200 with its text, else the status and the reason.
struct ServedFile {
  int status = 200;
  std::string text;
};

// What one peer may cost the server, whatever it sends.
struct ServerLimits {
  std::chrono::milliseconds head_deadline{10000};  // the whole request head, idle keep-alive included
  std::chrono::milliseconds body_deadline{10000};
  std::chrono::milliseconds write_deadline{30000};      // the whole answer
  std::chrono::milliseconds write_step_deadline{5000};  // each step of it: a peer that takes nothing is let go
  std::chrono::milliseconds poll_wait{15000};           // a long poll answers at the latest after this
  std::chrono::milliseconds answer_wait{10000};         // an answer waits this long for the host to take it
  std::size_t connections = 64;                         // open at once (and at most a quarter of the descriptor limit)
  std::size_t head_bytes = 16 * 1024;                   // request line and header fields together
  std::size_t header_fields = 64;
  std::size_t body_bytes = 64 * 1024;
};

struct ServerSetup {
  int port = 0;  // 0: a free one
  std::string token;
  Json session;                          // the assembly, for the scene
  std::string parts;                     // the session's geometry, for the scene (part_meshes.h): JSON
  std::map<std::string, PageFile> page;  // by path, "/" for the page itself
  // A file the plug-in opened in this run, by its host path (UTF-8), as written so far.
  std::function<ServedFile(const std::string& path)> file;
  // The records of such a file, an FPDF file, as JSON (fpdf_records.h).
  std::function<ServedFile(const std::string& path)> records;
  ServerLimits limits;
};

class PageServer {
 public:
  PageServer(Exchange& exchange, ServerSetup setup);
  ~PageServer();  // stops and joins
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds and starts serving on a thread of its own; false (with `error`) when the port
  // can't be had.
  bool start(std::string& error);
  void stop();
  int port() const { return port_; }
  std::string url() const;  // the one URL to open, with the token
  // The connections open at once that the server admits (the rest are closed at once).
  std::size_t connection_cap() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

// A token of 256 random bits from the system's generator, as 64 hex digits.
std::string random_token();

// Whether two texts are equal, in a time that depends on their lengths only.
bool same_in_constant_time(const std::string& a, const std::string& b);

// The page's answer checked for its form: the request it answers and what it does.
// nullopt, with the reason, for anything malformed.
std::optional<Answer> parse_answer(const std::string& body, std::string& why);

}  // namespace sim::browser
