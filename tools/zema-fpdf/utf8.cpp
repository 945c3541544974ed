// The file's texts as UTF-8, texts for JSON, and the filter that makes what a terminal
// is shown safe.
#include <cstdio>
#include <streambuf>
#include <vector>

#include "plugin/text/cp1251.h"
#include "tools/zema-fpdf/commands.h"

namespace zema_fpdf {

std::string utf8(const std::string& bytes) { return cp1251::to_utf8(bytes); }

std::size_t utf8_character(std::string_view bytes) {
  if (bytes.empty()) return 0;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
  if (size == 0 || bytes.size() < size) return 0;
  for (std::size_t i = 1; i < size; ++i)
    if ((at(i) & 0xC0) != 0x80) return 0;
  // No overlong form, no surrogate, nothing past U+10FFFF.
  if ((lead == 0xE0 && at(1) < 0xA0) || (lead == 0xED && at(1) > 0x9F) || (lead == 0xF0 && at(1) < 0x90) ||
      (lead == 0xF4 && at(1) > 0x8F))
    return 0;
  return size;
}

std::string json_text(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::string_view rest = bytes;
  while (!rest.empty()) {
    std::size_t n = utf8_character(rest);
    if (n > 0) {
      text.append(rest.substr(0, n));
      rest.remove_prefix(n);
    } else {
      text += cp1251::to_utf8(std::string(1, rest[0]));
      rest.remove_prefix(1);
    }
  }
  return text;
}

namespace {

// The stream buffer of TerminalSafe: bytes gathered, then written on, made safe, to the
// stream's own buffer; a UTF-8 character cut at the end of what was gathered waits for
// its rest.
class SafeBuffer : public std::streambuf {
 public:
  explicit SafeBuffer(std::streambuf* to) : to_(to), buffer_(1 << 14) { reset(); }
  // Everything written on, a character still cut short shown escaped.
  bool finish() { return drain(true) && to_->pubsync() == 0; }

 protected:
  int_type overflow(int_type c) override {
    if (!drain(false)) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain(false) && to_->pubsync() == 0 ? 0 : -1; }

 private:
  std::streambuf* to_;
  std::vector<char> buffer_;
  std::size_t waiting_ = 0;  // the start of a character cut short, kept at the buffer's start

  void reset() { setp(buffer_.data() + waiting_, buffer_.data() + buffer_.size()); }

  bool put(const char* data, std::size_t n) {
    return n == 0 || to_->sputn(data, static_cast<std::streamsize>(n)) == static_cast<std::streamsize>(n);
  }
  bool escape(const char* format, unsigned value) {
    char text[8];
    int n = std::snprintf(text, sizeof text, format, value);
    return put(text, static_cast<std::size_t>(n));
  }

  // Everything gathered, but a character cut short at its end unless `all`.
  bool drain(bool all) {
    std::string_view rest(buffer_.data(), static_cast<std::size_t>(pptr() - buffer_.data()));
    bool ok = true;
    std::size_t plain = 0;  // bytes of rest that pass as they are, not yet written
    auto flush_plain = [&] {
      ok = put(rest.data(), plain) && ok;
      rest.remove_prefix(plain);
      plain = 0;
    };
    while (plain < rest.size()) {
      unsigned char c = static_cast<unsigned char>(rest[plain]);
      if (c >= 0x20 && c < 0x7F) {
        ++plain;
        continue;
      }
      if (c == '\n') {
        ++plain;
        continue;
      }
      std::string_view here = rest.substr(plain);
      std::size_t n = c >= 0x80 ? utf8_character(here) : 0;
      if (n > 0) {
        unsigned char second = static_cast<unsigned char>(here[1]);
        if (c == 0xC2 && second <= 0x9F) {  // U+0080 to U+009F, the second set of controls
          flush_plain();
          ok = escape("\\u%04X", second) && ok;
          rest.remove_prefix(2);
        } else {
          plain += n;
        }
        continue;
      }
      if (c >= 0x80 && !all && here.size() < 4 && maybe_cut(here)) break;
      flush_plain();
      ok = escape("\\x%02X", c) && ok;
      rest.remove_prefix(1);
    }
    flush_plain();
    // What is left is the start of a character cut short: it waits at the front.
    std::size_t left = rest.size();
    if (left > 0 && rest.data() != buffer_.data()) std::copy(rest.begin(), rest.end(), buffer_.begin());
    waiting_ = left;
    reset();
    return ok;
  }

  // Whether `tail` (shorter than a character can be) may be the start of one.
  static bool maybe_cut(std::string_view tail) {
    unsigned char lead = static_cast<unsigned char>(tail[0]);
    std::size_t size = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (size <= tail.size()) return false;
    for (std::size_t i = 1; i < tail.size(); ++i)
      if ((static_cast<unsigned char>(tail[i]) & 0xC0) != 0x80) return false;
    return true;
  }
};

}  // namespace

// A stream's buffer changed keeps the stream's state: a write that failed stays told.
TerminalSafe::TerminalSafe(std::ostream& stream)
    : stream_(stream), original_(stream.rdbuf()), filter_(std::make_unique<SafeBuffer>(original_)) {
  std::ios::iostate state = stream_.rdstate();
  stream_.rdbuf(filter_.get());
  stream_.setstate(state);
}

TerminalSafe::~TerminalSafe() {
  stream_.flush();
  bool finished = static_cast<SafeBuffer*>(filter_.get())->finish();
  std::ios::iostate state = stream_.rdstate();
  stream_.rdbuf(original_);
  stream_.setstate(state);
  if (!finished) stream_.setstate(std::ios::badbit);
}

}  // namespace zema_fpdf
