// The HTTP side of browser mode: serves the page's own files, the run's state and its
// outputs to one person's browser on this machine, and hands the page's answers to the
// host.
//
// It listens on 127.0.0.1 only. The one URL it prints carries a random token; the page
// then holds it in a cookie (HttpOnly, SameSite=Strict), and scripts may send it in a
// header. Every request without it is refused, and so is one whose Host is not the
// loopback address or localhost with the port (DNS rebinding), and an answer from another
// Origin. Bodies are bounded; a malformed answer is refused with 400 and changes nothing.
//
//   GET  /?token=T            the cookie, then a redirect to / (the address bar loses T)
//   GET  /, /page/NAME        the page's own files, embedded at build time
//   GET  /api/session         the assembly: components with their transforms, other objects, WCS
//   GET  /api/state[?after=V] the run's state; with `after`, waits until it moves past V
//   GET  /api/fpdf, /api/log  the FPDF file and the log as this run wrote them (UTF-8)
//   POST /api/answer          {"request": ID, "action": ..., ...}: the answer to request ID
#pragma once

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

struct ServerSetup {
  int port = 0;  // 0: a free one
  std::string token;
  Json session;                                      // the assembly, for the scene
  std::map<std::string, PageFile> page;              // by path, "/" for the page itself
  std::function<std::optional<std::string>()> fpdf;  // the FPDF file as written so far (UTF-8), if any
  std::function<std::optional<std::string>()> log;   // the log as written so far (UTF-8), if any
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
