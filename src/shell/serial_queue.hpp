#pragma once
// Work posted from any thread and run in the order posted, one item at a time, by whatever the
// schedule function starts: the main loop, or one task of a pool at a time.
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class SerialQueue {
 public:
  // `schedule(run, data)` must arrange for one call of `run(data)`; it may make it at once
  // (g_main_context_invoke does when called on the loop's own thread).
  using Schedule = std::function<void(int (*run)(void*), void* data)>;

  explicit SerialQueue(Schedule schedule) : schedule_(std::move(schedule)) {}

  void post(std::function<void()> work) {
    bool first;
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
      first = !scheduled_;
      scheduled_ = true;
    }
    // Scheduled with the lock released: the drain may run inside this call, and it takes the lock.
    if (first) schedule_(&SerialQueue::drain, this);
  }

  // Runs every posted item, those posted while draining included; returns 0 (remove the source).
  static int drain(void* data) {
    auto* q = static_cast<SerialQueue*>(data);
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(q->mutex_);
        if (q->queue_.empty()) {
          q->scheduled_ = false;
          return 0;
        }
        work = std::move(q->queue_.front());
        q->queue_.pop_front();
      }
      work();
    }
  }

 private:
  Schedule schedule_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

}  // namespace shell
