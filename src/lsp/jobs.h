#pragma once
// Work taken off the server's main loop: one thread runs the jobs given to
// it in order. A job's work runs there and may be cancelled (it watches the
// flag it is given); what follows it (`then`) runs later on the main loop,
// when the loop asks for the finished jobs, and is where results go out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tinkra::lsp {

class Jobs {
 public:
  using Work = std::function<void(const std::atomic<bool>& cancelled)>;
  // Runs on the main loop; `cancelled` when the job was cancelled (its work
  // may have run in part, or not at all).
  using Then = std::function<void(bool cancelled, std::vector<std::string>& out)>;

  Jobs() = default;
  // Cancels what is left and waits for the job under way.
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Called on the thread each time a job has finished: it wakes the main
  // loop. Set before the first job.
  void on_finished(std::function<void()> wake) { wake_ = std::move(wake); }
  // Queues a job; its ticket names it to cancel().
  std::uint64_t start(Work work, Then then);
  // Tells a job to stop; one that has finished or is unknown is left.
  void cancel(std::uint64_t ticket);
  // Runs the `then` of each finished job, in the order they finished.
  // Returns how many.
  std::size_t finish(std::vector<std::string>& out);
  // Blocks until no job is queued or under way (their `then` not yet run).
  void wait_idle();
  // While held, no queued job starts (for tests of what is queued).
  void hold(bool held);

 private:
  struct Job {
    std::uint64_t ticket = 0;
    std::atomic<bool> cancelled{false};
    Work work;
    Then then;
  };
  void run();

  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> queued_;
  std::shared_ptr<Job> running_;
  std::vector<std::shared_ptr<Job>> finished_;
  std::uint64_t next_ticket_ = 1;
  bool held_ = false;
  bool stopping_ = false;
  std::thread thread_;  // started with the first job
};

}  // namespace tinkra::lsp
