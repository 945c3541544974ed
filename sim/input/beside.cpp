// Work on a thread of its own: started with every signal blocked (a new thread takes the
// mask of the one that starts it), the caller's mask restored at once.
#include "sim/input/beside.h"

#include <exception>

#if ZEMA_HAVE_PTHREADS
#include <pthread.h>
#include <signal.h>

#include <thread>
#endif

namespace sim {

struct Beside::State {
  std::exception_ptr thrown;
#if ZEMA_HAVE_PTHREADS
  std::thread thread;
#endif
  bool waited = false;
};

Beside::Beside(std::function<void()> work) : state_(std::make_unique<State>()) {
  auto run = [state = state_.get(), work = std::move(work)] {
    try {
      work();
    } catch (...) {
      state->thrown = std::current_exception();
    }
  };
#if ZEMA_HAVE_PTHREADS
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    state_->thread = std::thread(std::move(run));
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
#else
  run();
#endif
}

Beside::~Beside() {
#if ZEMA_HAVE_PTHREADS
  if (state_->thread.joinable()) state_->thread.join();
#endif
}

void Beside::wait() {
#if ZEMA_HAVE_PTHREADS
  if (state_->thread.joinable()) state_->thread.join();
#endif
  if (state_->waited) return;
  state_->waited = true;
  if (state_->thrown) std::rethrow_exception(state_->thrown);
}

bool Beside::has_threads() { return ZEMA_HAVE_PTHREADS != 0; }

}  // namespace sim
