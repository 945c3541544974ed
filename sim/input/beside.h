// Input read on a thread of its own while the program does other work (a script checked
// while the session is read), where the platform has threads; at once where it has not.
// Every signal stays blocked in that thread, so that Ctrl-C and the like reach the
// program's own thread, which handles them.
#pragma once

#include <functional>
#include <memory>

namespace sim {

class Beside {
 public:
  explicit Beside(std::function<void()> work);  // starts the work
  ~Beside();                                    // waits for it; what it threw is dropped
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  void wait();  // waits for the work; throws what it threw

  static bool has_threads();  // false: the work is done at once, in the constructor

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sim
