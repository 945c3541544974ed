// Work beside the program's own thread: its result is there after wait, what it threw is
// thrown by wait (and dropped when nobody waits), and no signal is delivered to it.
#include "sim/input/beside.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

TEST(beside, wait_gives_the_work_done_and_throws_what_it_threw_once) {
  int done = 0;
  sim::Beside counting([&] { done = 7; });
  counting.wait();
  EXPECT_EQ(done, 7);

  sim::Beside failing([] { throw std::runtime_error("the file went away"); });
  EXPECT_THROW(failing.wait(), std::runtime_error);
  EXPECT_NO_THROW(failing.wait());

  // Unwaited, the work is still done before its Beside goes (the work may use what the
  // caller holds), and what it threw goes with it.
  int finished = 0;
  EXPECT_NO_THROW({
    sim::Beside unwaited([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished = 1;
      throw std::runtime_error("nobody asks");
    });
  });
  EXPECT_EQ(finished, 1);
}

TEST(beside, every_signal_is_blocked_in_the_work_and_the_callers_mask_is_kept) {
  if (!sim::Beside::has_threads()) GTEST_SKIP() << "the work runs on the caller's thread here";
  sigset_t before, in_work, after;
  pthread_sigmask(SIG_SETMASK, nullptr, &before);
  sim::Beside probe([&] { pthread_sigmask(SIG_SETMASK, nullptr, &in_work); });
  probe.wait();
  pthread_sigmask(SIG_SETMASK, nullptr, &after);
  for (int s : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) {
    EXPECT_EQ(sigismember(&in_work, s), 1) << s;
    EXPECT_EQ(sigismember(&after, s), sigismember(&before, s)) << s;
  }
}
