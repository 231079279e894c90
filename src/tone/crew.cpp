#include "tone/crew.h"

#include <algorithm>
#include <chrono>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tinkra {

namespace {

#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
constexpr bool kThreads = false;
#else
constexpr bool kThreads = true;
#endif

// How long a wait spins before it sleeps: at first longer than waking a
// sleeping thread takes on a machine of its own, some tens of microseconds.
// Each thread then learns from its waits: a sleep that ended within the
// spin it gave up doubles its spin (up to kLongestSpin), as waking costs
// far more on a machine that shares its processors with others; a sleep
// many times longer halves it again.
constexpr auto kShortestSpin = std::chrono::microseconds(200);
constexpr auto kLongestSpin = std::chrono::microseconds(3200);
thread_local std::chrono::microseconds spinning = kShortestSpin;

inline void pause() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

unsigned Crew::helpers_for_machine(unsigned most) {
  if (!kThreads) return 0;
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : std::min(processors - 1, most);
}

Crew::Crew(unsigned helpers) {
  if (!kThreads) return;
  threads_.reserve(helpers);
  try {
    for (unsigned k = 0; k < helpers; ++k) threads_.emplace_back([this] { serve(); });
  } catch (...) {
    // The helpers already started leave again before the failure goes on.
    dismiss();
    throw;
  }
}

Crew::~Crew() { dismiss(); }

void Crew::dismiss() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    leave_.store(true, std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_release);
  }
  called_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

std::uint32_t Crew::wait_while(const std::atomic<std::uint32_t>& value, std::uint32_t seen,
                               std::condition_variable& changed, bool restful) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + spinning;
  bool rested = false;
  for (unsigned spin = 1;; ++spin) {
    const std::uint32_t now = value.load(std::memory_order_acquire);
    if (now != seen) return now;
    if (restful && resting_.load(std::memory_order_relaxed)) {
      rested = true;
      break;
    }
    pause();
    if (spin % 64 == 0) {
      if (Clock::now() > until) break;
      // On a machine with fewer processors than threads, the one waited
      // for may need this one's.
      std::this_thread::yield();
    }
  }
  // A sleeper counts itself before its last look at the value, and
  // whoever changes the value looks at the count after the change (both in
  // one order for every thread): either the sleeper sees the change or the
  // changer sees the sleeper, and then takes the lock to wake it.
  const Clock::time_point asleep = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  sleepers_.fetch_add(1, std::memory_order_seq_cst);
  changed.wait(lock, [&] { return value.load(std::memory_order_seq_cst) != seen; });
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
  const auto slept = Clock::now() - asleep;
  if (rested) {
    // A sleep asked for: it says nothing of what waking costs.
  } else if (slept < spinning) {
    spinning = std::min(2 * spinning, kLongestSpin);
  } else if (slept > 16 * spinning) {
    spinning = std::max(spinning / 2, kShortestSpin);
  }
  return value.load(std::memory_order_acquire);
}

bool Crew::anyone_asleep() {
  // A read that takes its place in that one order.
  return sleepers_.fetch_add(0, std::memory_order_seq_cst) != 0;
}

void Crew::start(Task task, void* context, unsigned count) {
  count_ = count;
  if (count == 0) return;
  task_ = task;
  context_ = context;
  done_.store(0, std::memory_order_relaxed);
  resting_.store(false, std::memory_order_relaxed);
  ++runs_;
  next_.store(std::uint64_t{runs_} << 32 | std::uint64_t{count} << 16,
              std::memory_order_seq_cst);
  if (!threads_.empty()) {
    calls_.fetch_add(1, std::memory_order_seq_cst);
    if (anyone_asleep()) {
      { std::lock_guard<std::mutex> lock(mutex_); }
      called_.notify_all();
    }
  }
}

void Crew::finish() {
  if (count_ == 0) return;
  take_tasks();
  wait_for(done_, count_);
  count_ = 0;
}

void Crew::take_tasks() {
  std::uint64_t next = next_.load(std::memory_order_acquire);
  for (;;) {
    const auto count = static_cast<unsigned>((next >> 16) & 0xFFFF);
    const auto task = static_cast<unsigned>(next & 0xFFFF);
    if (task >= count) return;
    if (!next_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel)) continue;
    task_(context_, task);
    if (done_.fetch_add(1, std::memory_order_seq_cst) + 1 == count) wake();
    next = next_.load(std::memory_order_acquire);
  }
}

void Crew::wake() {
  if (threads_.empty() || !anyone_asleep()) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  woken_.notify_all();
}

void Crew::wait_for(const std::atomic<std::uint32_t>& value, std::uint32_t wanted) {
  for (std::uint32_t now = value.load(std::memory_order_acquire); now != wanted;) {
    now = wait_while(value, now, woken_);
  }
}

void Crew::serve() {
  std::uint32_t seen = 0;
  for (;;) {
    seen = wait_while(calls_, seen, called_, true);
    if (leave_.load(std::memory_order_relaxed)) return;
    take_tasks();
  }
}

Crew* CrewOnCall::get() {
  if (!tried_) {
    tried_ = true;
    const unsigned helpers = helpers_ == kMachine ? Crew::helpers_for_machine(5) : helpers_;
    if (helpers > 0) {
      try {
        crew_ = std::make_unique<Crew>(helpers);
      } catch (...) {
        // No threads or no memory for them: the work is done on one.
        crew_.reset();
      }
      if (crew_ && crew_->helpers() == 0) crew_.reset();
    }
  }
  return crew_.get();
}

}  // namespace tinkra
