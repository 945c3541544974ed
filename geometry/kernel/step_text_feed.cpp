#include "geometry/kernel/step_text_feed.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace geometry {

namespace {
thread_local StepTextFeed* current_feed = nullptr;
}

StepTextFeed::StepTextFeed(std::string_view text) : text_(text), outer_(current_feed) { current_feed = this; }
StepTextFeed::~StepTextFeed() { current_feed = outer_; }

int take_step_text(char* buffer, int most) {
  StepTextFeed& feed = *current_feed;
  ++feed.asked_;
  std::size_t n = std::min(feed.text_.size() - feed.at_, static_cast<std::size_t>(std::max(most, 0)));
  std::memcpy(buffer, feed.text_.data() + feed.at_, n);
  feed.at_ += n;
  return static_cast<int>(n);
}

}  // namespace geometry

// The kernel's STEP scanner (a flex scanner of C++, class stepFlexLexer) reads through its
// virtual LexerInput(char* buffer, int most): the number of bytes put in the buffer, 0 at
// the end. Defined here under its name, this one is the scanner's wherever a program links
// the reading of STEP, and the kernel's own one still reads where no feed is given.
extern "C" int zema_step_lexer_input(void* scanner, char* buffer,
                                     int most) __asm__("_ZN13stepFlexLexer10LexerInputEPci");
extern "C" __attribute__((visibility("default"))) int zema_step_lexer_input(void* scanner, char* buffer, int most) {
  if (geometry::current_feed) return geometry::take_step_text(buffer, most);
  using Input = int (*)(void*, char*, int);
  static const Input kernel_own = reinterpret_cast<Input>(::dlsym(RTLD_NEXT, "_ZN13stepFlexLexer10LexerInputEPci"));
  return kernel_own ? kernel_own(scanner, buffer, most) : -1;
}
