// The kernel's STEP scanner asks for its text one character at a time, and after each
// character scans its current token again from the token's start: on a file of long
// numbers that is 40% of its reading. While a StepTextFeed lives, the scanner on its
// thread takes the text from it in blocks of the scanner's buffer, as a scanner that is
// not interactive does. (Its input function is the scanner's own one, replaced in the
// programs that read STEP: step_text_feed.cpp.)
#pragma once

#include <cstddef>
#include <string_view>

namespace geometry {

class StepTextFeed {
 public:
  explicit StepTextFeed(std::string_view text);
  ~StepTextFeed();
  StepTextFeed(const StepTextFeed&) = delete;
  StepTextFeed& operator=(const StepTextFeed&) = delete;

  // How many times the scanner asked for more text: 0 means it read the text some other
  // way (a kernel whose scanner is no longer the one this replaces).
  std::size_t asked() const { return asked_; }

 private:
  friend int take_step_text(char* buffer, int most);
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t asked_ = 0;
  StepTextFeed* outer_ = nullptr;
};

}  // namespace geometry
