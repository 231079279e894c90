#include "lsp/jobs.h"

#include <cstdio>
#include <exception>

namespace tinkra::lsp {

Jobs::~Jobs() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (const auto& job : queued_) job->cancelled = true;
    if (running_) running_->cancelled = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::uint64_t Jobs::start(Work work, Then then) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  job->then = std::move(then);
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = job->ticket = next_ticket_++;
    queued_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
  return ticket;
}

void Jobs::cancel(std::uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (running_ && running_->ticket == ticket) running_->cancelled = true;
  for (const auto& job : queued_) {
    if (job->ticket == ticket) job->cancelled = true;
  }
}

std::size_t Jobs::finish(std::vector<std::string>& out) {
  std::vector<std::shared_ptr<Job>> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done.swap(finished_);
  }
  // A `then` may start further jobs: no lock is held here.
  for (const auto& job : done) {
    try {
      job->then(job->cancelled, out);
    } catch (const std::exception& e) {
      // What it would have sent is lost; the server goes on.
      std::fprintf(stderr, "tinkra --lsp: %s\n", e.what());
    }
  }
  return done.size();
}

void Jobs::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return (queued_.empty() || held_) && !running_; });
}

void Jobs::hold(bool held) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

void Jobs::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (!held_ && !queued_.empty()); });
    if (stopping_) return;
    running_ = std::move(queued_.front());
    queued_.pop_front();
    const std::shared_ptr<Job> job = running_;
    lock.unlock();
    // A job cancelled before it started does no work. Its work answers
    // for its own failures; one it lets through counts as cancelled.
    try {
      if (!job->cancelled) job->work(job->cancelled);
    } catch (...) {
      job->cancelled = true;
    }
    lock.lock();
    finished_.push_back(job);
    running_.reset();
    if (wake_) wake_();
    changed_.notify_all();
  }
}

}  // namespace tinkra::lsp
