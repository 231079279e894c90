#pragma once
// A few helper threads that lend a hand with numbered tasks: run() hands
// out tasks 0, 1, 2, ... in that order to whoever asks first, the caller
// included, and returns when every task is done. The caller never waits for
// a helper that is not there: whatever no helper took, the caller does.
// Helpers wait between runs by spinning a little, then sleeping; each
// thread spins longer when its sleeps keep ending soon after they began.
//
// Where the build has no threads (the browser's), a crew has no helpers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tinkra {

class Crew {
 public:
  using Task = void (*)(void* context, unsigned task);

  // The helpers that fit this machine: one fewer than its processors, at
  // most `most`.
  static unsigned helpers_for_machine(unsigned most);

  explicit Crew(unsigned helpers);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }
  // Calls task(context, k) once for each k below `count`, and
  // returns once every call has returned. One run at a time.
  void run(Task task, void* context, unsigned count) {
    start(task, context, count);
    finish();
  }
  // The same in two halves: start() hands the run to the helpers and
  // returns at once, so that the caller can do other work while they take
  // its first tasks; finish() takes the caller's share of what is left and
  // returns once every task is done.
  void start(Task task, void* context, unsigned count);
  void finish();

  // Helpers waiting for the next run sleep at once rather than spin: the
  // caller has a wait of its own before it hands out more (a writer that
  // is behind). The next run() ends the rest. Any thread may call it.
  void rest() { resting_.store(true, std::memory_order_relaxed); }

 private:
  // wait_for() returns once `value` is `wanted`; whoever changes such a
  // value, in sequentially consistent order, then calls wake().
  void wake();
  void wait_for(const std::atomic<std::uint32_t>& value, std::uint32_t wanted);
  void serve();
  // Takes tasks of the current run until none is left.
  void take_tasks();
  void dismiss();
  bool anyone_asleep();
  // Waits until `value` is no longer `seen`, and returns what it is then.
  // `restful`: a wait for the next run, which rest() cuts short.
  std::uint32_t wait_while(const std::atomic<std::uint32_t>& value, std::uint32_t seen,
                           std::condition_variable& changed, bool restful = false);

  std::vector<std::thread> threads_;
  // The current run, read by whoever has taken one of its tasks.
  Task task_ = nullptr;
  void* context_ = nullptr;
  // The next task: the run's number, its count of tasks and the task's
  // number in one word, so that whoever takes a task has the run it
  // belongs to, which cannot end before that task is done.
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint32_t> done_{0};
  std::uint32_t count_ = 0;  // tasks of the current run
  std::uint32_t runs_ = 0;
  // Counts the runs handed out; one with leave_ set ends the helpers.
  std::atomic<std::uint32_t> calls_{0};
  // Set before the call that ends the helpers; a helper may look at it
  // while an earlier call's work is still going on.
  std::atomic<bool> leave_{false};
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<bool> resting_{false};
  std::mutex mutex_;
  std::condition_variable called_;
  std::condition_variable woken_;
};

// A crew made when it is first asked for, shared by whoever holds this.
class CrewOnCall {
 public:
  // As many helpers as the machine has processors beside the caller's, up
  // to five.
  static constexpr unsigned kMachine = ~0u;

  explicit CrewOnCall(unsigned helpers = kMachine) : helpers_(helpers) {}
  // The crew, made on the first call; null when it has no helpers, or they
  // could not be had.
  Crew* get();

 private:
  unsigned helpers_;
  std::unique_ptr<Crew> crew_;
  bool tried_ = false;
};

}  // namespace tinkra
