// Work split into runs that threads take in turn: each run's results are kept apart and
// put together in the runs' order by the caller, so that what comes out is the same
// however many threads did the work.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zema_fpdf {

// `run(r)` for each r in [0, runs), on at most `threads` threads (this one among them).
// The first exception thrown is thrown again here once every thread has stopped; the
// others stop after the run they are in.
template <class Run>
void for_each_run(std::size_t runs, unsigned threads, Run run) {
  std::size_t used = std::min<std::size_t>(threads, runs);
  if (used <= 1) {
    for (std::size_t r = 0; r < runs; ++r) run(r);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::exception_ptr failed;
  std::mutex failed_mutex;
  auto work = [&] {
    try {
      for (std::size_t r = next++; r < runs; r = next++) run(r);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failed_mutex);
      if (!failed) failed = std::current_exception();
      next = runs;
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(used - 1);
  for (std::size_t t = 1; t < used; ++t) workers.emplace_back(work);
  work();
  for (std::thread& worker : workers) worker.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace zema_fpdf
