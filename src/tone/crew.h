#pragma once
// A few helper threads that lend a hand with one job: call() wakes them,
// and each calls the job once and goes back to waiting. The job itself
// hands out its work (see BandLimitedRenderer), so that the caller never
// waits for a helper that is not there: whatever no helper took, the
// caller does. Waits spin a little, then sleep.
//
// Where the build has no threads (the browser's), a crew has no helpers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tinkra {

class Crew {
 public:
  // Called with the crew, which outlives every call: a helper must not
  // reach it through the object that owns it, which may be going.
  using Job = void (*)(void* context, Crew& crew);

  // The helpers that fit this machine: one fewer than its processors, at
  // most `most`.
  static unsigned helpers_for_machine(unsigned most);

  Crew(unsigned helpers, Job job, void* context);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }
  // Wakes every helper to call the job once; returns at once.
  void call();

  // For the job's own waits: wake() wakes every wait_for() so that it looks
  // at its value again; wait_for() returns once `value` is `wanted`. The
  // value is to be changed in sequentially consistent order before wake().
  void wake();
  void wait_for(const std::atomic<std::uint32_t>& value, std::uint32_t wanted);

 private:
  void serve();
  void dismiss();
  bool anyone_asleep();
  // Waits until `value` is no longer `seen`, and returns what it is then.
  std::uint32_t wait_while(const std::atomic<std::uint32_t>& value, std::uint32_t seen,
                           std::condition_variable& changed);

  Job job_;
  void* context_;
  std::vector<std::thread> threads_;
  // Counts the calls; a call with leave_ set ends the helpers.
  std::atomic<std::uint32_t> calls_{0};
  bool leave_ = false;  // written under the lock, before its call
  std::atomic<std::uint32_t> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable called_;
  std::condition_variable woken_;
};

}  // namespace tinkra
