// The person's lines (see line_reader.h). libedit (BSD licence) edits and recalls them at
// a terminal; its own signal handling stays off, so that a Ctrl-C interrupts the read and
// the reader, not the library, decides what it means.
#include "sim/engineer/line_reader.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef ZEMA_HAVE_LIBEDIT
#include <histedit.h>
#include <langinfo.h>
#endif

namespace sim {

namespace {

volatile std::sig_atomic_t presses = 0;   // Ctrl-C pressed since a line was last taken
volatile std::sig_atomic_t answered = 0;  // of those, the ones answered as a cancel
volatile std::sig_atomic_t reading = 0;   // a reader waits for a line
const char* quit_text = "interrupted\n";

void quit() {
#ifdef _WIN32
  _write(2, quit_text, static_cast<unsigned>(std::strlen(quit_text)));
#else
  ssize_t written = write(2, quit_text, std::strlen(quit_text));
  (void)written;
#endif
  std::_Exit(130);
}

volatile std::sig_atomic_t first_signal = 0;  // the stop signal that came first, 0 for none

void tell_signal(int signal) {
  const char* text = "zema-host: SIGINT: the request at hand is answered as a cancel\n";
  if (signal == SIGTERM) text = "zema-host: SIGTERM: the run is ended as a cancel\n";
#ifndef _WIN32
  if (signal == SIGHUP) text = "zema-host: SIGHUP: the run is ended as a cancel\n";
  if (signal == SIGQUIT) text = "zema-host: SIGQUIT: the run is ended as a cancel\n";
#endif
#ifdef _WIN32
  _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
  ssize_t written = write(2, text, std::strlen(text));
  (void)written;
#endif
}

// A second Ctrl-C (or stop signal) while no reader waits ends the program here; while
// one waits, the read is interrupted and the reader ends it once the terminal is as it was.
void on_interrupt(int signal) {
  if (first_signal == 0) {
    first_signal = signal;
    tell_signal(signal);
  }
  presses = presses + 1;
  if (presses >= 2 && !reading) quit();
#ifdef _WIN32
  std::signal(SIGINT, on_interrupt);
#endif
}

// After an interrupted read: a second Ctrl-C in a row ends the program.
LineReader::Outcome interrupted() {
  if (presses >= 2) quit();
  return LineReader::Outcome::interrupted;
}

// A line over the limit is told by its length, never shown.
void refuse_long_line(std::FILE* out, std::size_t length) {
  std::fprintf(out, "\nA line of %zu bytes is refused: a line is at most %zu bytes.\n", length, max_line_bytes);
  std::fflush(out);
}

class PlainLineReader : public LineReader {
 public:
  PlainLineReader(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

  Outcome read(const std::string& prompt, std::string& line) override {
    for (;;) {
      if (interrupt_pending()) return interrupted();
      std::fputs(prompt.c_str(), out_);
      std::fflush(out_);
      line.clear();
      std::size_t length = 0;  // the whole line's, also past the limit
      reading = 1;
      int c;
      while ((c = std::fgetc(in_)) != EOF && c != '\n') {
        if (++length <= max_line_bytes) line += static_cast<char>(c);
      }
      reading = 0;
      if (c == EOF && std::ferror(in_) && errno == EINTR) {
        std::clearerr(in_);
        std::fputc('\n', out_);
        return interrupted();
      }
      if (interrupt_pending()) return interrupted();
      if (length > max_line_bytes) {
        refuse_long_line(out_, length);
        if (c == EOF) return Outcome::end;
        continue;
      }
      if (c == EOF && line.empty()) {
        std::fputc('\n', out_);
        return Outcome::end;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return Outcome::line;
    }
  }

 private:
  std::FILE* in_;
  std::FILE* out_;
};

#ifdef ZEMA_HAVE_LIBEDIT
// libedit reads and shows multibyte text only in a UTF-8 character type; the plug-in
// keeps the program's own in between, so that its byte handling is what it always is.
class Utf8CharacterType {
 public:
  Utf8CharacterType() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    saved_ = current ? current : "C";
    if (!std::setlocale(LC_CTYPE, "") || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
      std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  ~Utf8CharacterType() { std::setlocale(LC_CTYPE, saved_.c_str()); }
  Utf8CharacterType(const Utf8CharacterType&) = delete;
  Utf8CharacterType& operator=(const Utf8CharacterType&) = delete;

 private:
  std::string saved_;
};

class EditLineReader : public LineReader {
 public:
  EditLineReader(std::FILE* in, std::FILE* out) : out_(out) {
    Utf8CharacterType utf8;
    history_ = history_init();
    HistEvent event;
    history(history_, &event, H_SETSIZE, 1000);
    history(history_, &event, H_SETUNIQUE, 1);
    editor_ = el_init("zema-host", in, out, stderr);
    el_set(editor_, EL_CLIENTDATA, this);
    el_set(editor_, EL_PROMPT, &EditLineReader::prompt_of);
    el_set(editor_, EL_EDITOR, "emacs");
    el_set(editor_, EL_SIGNAL, 0);
    el_set(editor_, EL_HIST, history, history_);
  }
  ~EditLineReader() override {
    el_end(editor_);
    history_end(history_);
  }
  EditLineReader(const EditLineReader&) = delete;
  EditLineReader& operator=(const EditLineReader&) = delete;

  Outcome read(const std::string& prompt, std::string& line) override {
    if (interrupt_pending()) return interrupted();
    prompt_ = prompt;
    int count = 0;
    const char* got;
    {
      Utf8CharacterType utf8;
      reading = 1;
      got = el_gets(editor_, &count);
      reading = 0;
    }
    if (!got && count < 0 && errno == EINTR) {
      std::fputc('\n', out_);
      return interrupted();
    }
    if (interrupt_pending()) return interrupted();
    if (!got || count <= 0) return Outcome::end;
    if (static_cast<std::size_t>(count) > max_line_bytes + 1) {  // the line break counts once
      refuse_long_line(out_, static_cast<std::size_t>(count) - 1);
      return read(prompt, line);
    }
    line.assign(got, static_cast<std::size_t>(count));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) {
      HistEvent event;
      history(history_, &event, H_ENTER, line.c_str());
    }
    return Outcome::line;
  }

 private:
  static const char* prompt_of(EditLine* editor) {
    void* self = nullptr;
    el_get(editor, EL_CLIENTDATA, &self);
    return static_cast<EditLineReader*>(self)->prompt_.c_str();
  }

  std::FILE* out_;
  EditLine* editor_ = nullptr;
  History* history_ = nullptr;
  std::string prompt_;
};
#endif

}  // namespace

std::unique_ptr<LineReader> make_line_reader(std::FILE* in, std::FILE* out) {
#ifdef ZEMA_HAVE_LIBEDIT
  if (isatty(fileno(in)) && isatty(fileno(out))) return std::make_unique<EditLineReader>(in, out);
#endif
  return std::make_unique<PlainLineReader>(in, out);
}

void catch_interrupts(const char* quit_message) {
  quit_text = quit_message;
#ifdef _WIN32
  std::signal(SIGINT, on_interrupt);
#else
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a Ctrl-C ends the read that waits
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
#endif
}

bool interrupt_pending() { return presses > answered; }

int stop_signal() { return first_signal; }

const char* stop_signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT (Ctrl-C)";
    case SIGTERM:
      return "SIGTERM";
#ifndef _WIN32
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
#endif
    default:
      return "a stop signal";
  }
}

void interrupt_taken() { answered = presses; }

void interrupts_forgiven() {
  presses = 0;
  answered = 0;
}

}  // namespace sim
