// The lines a person types at the terminal: edited and recalled with libedit when the
// input is a terminal (and the build has libedit), plain lines from a pipe or a file.
//
// Ctrl-C: the first answers the request at hand as a cancel (the reader returns
// `interrupted`, also when it came while the plug-in was busy); a second in a row ends
// the program at once.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace sim {

// A line is at most this long: a longer one is refused, told with its length on the
// output, and not kept (the next line is read instead).
constexpr std::size_t max_line_bytes = 64 * 1024;

class LineReader {
 public:
  enum class Outcome { line, end, interrupted };
  virtual ~LineReader() = default;
  // One line without its line break, at most max_line_bytes long.
  virtual Outcome read(const std::string& prompt, std::string& line) = 0;
};

// `out` shows the prompt and what is typed.
std::unique_ptr<LineReader> make_line_reader(std::FILE* in, std::FILE* out);

// Catches Ctrl-C (SIGINT), and TERM, HUP and QUIT as the same, for the readers and the
// runs: the first is named on standard error and answers the request at hand (and, for a
// run, every later one) as a cancel; `quit_message` is what a second writes on standard
// error before the program ends with status 130.
void catch_interrupts(const char* quit_message);

// The stop signal that came first (SIGINT, SIGTERM, SIGHUP, SIGQUIT), 0 for none.
int stop_signal();

// A stop signal's name as a person is told it: "SIGINT (Ctrl-C)", "SIGTERM", "SIGHUP",
// "SIGQUIT", or "a stop signal" for any other.
const char* stop_signal_name(int signal);

// Whether a Ctrl-C came that no request has yet answered; a second in a row ends the
// program. interrupt_taken() after a cancel; interrupts_forgiven() once a line is taken.
bool interrupt_pending();
void interrupt_taken();
void interrupts_forgiven();

}  // namespace sim
