#pragma once
// The main thread's queue on the GLib main loop, and the small pool of the asynchronous runtime.

#include <glib.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "base/result.h"

namespace wsp::gtk {

class MainLoop {
 public:
  MainLoop();
  bool on_main() const { return std::this_thread::get_id() == main_id_; }
  // FIFO, from any thread; fails once the loop has ended.
  Status post(std::function<void()> work);
  // The same, for work that only queues deliveries to pages (emits from other threads): while a frame
  // drain is held it waits for the next frame instead of waking the main thread, which the pointer
  // thread would otherwise do at every move.
  Status post_lazy(std::function<void()> work);
  // Main thread: runs what is queued when all of it was posted lazily; otherwise leaves it to the drain
  // that a plain post has scheduled, so that the order holds.
  void drain_lazy();
  // Main thread: a frame callback that calls drain_lazy() is installed, and lazy posts rely on it...
  void hold_frame_drain();
  // ...until it goes: true, and released, when nothing is queued; false (held) otherwise.
  bool try_release_frame_drain();
  // ...or goes whatever is queued (its window hidden or destroyed): what it would have run runs soon.
  void release_frame_drain();
  // Runs `fn` on the main thread and gives back its value; `fallback` when the loop is gone.
  template <class T, class F>
  T value(F&& fn, T fallback);
  Status status(const std::function<Status()>& fn);
  // A task for the pool of at most four threads, which are never joined.
  void spawn(std::function<void()> work);
  // Runs the loop until quit(); then drops what is still queued, which wakes the waiters of value().
  void run();
  void quit();

 private:
  struct Pool;
  static void pool_worker(const std::shared_ptr<Pool>& pool);
  void drain();
  void schedule_drain_locked();

  std::thread::id main_id_;
  std::mutex m_;
  std::deque<std::function<void()>> queue_;
  std::size_t strict_queued_ = 0;  // items of queue_ posted with post(): drain_lazy() leaves those
  int frame_drains_ = 0;
  bool drain_scheduled_ = false;
  bool gone_ = false;
  GMainLoop* loop_ = nullptr;
  std::shared_ptr<Pool> pool_;
};

template <class T, class F>
T MainLoop::value(F&& fn, T fallback) {
  if (on_main()) return fn();
  auto p = std::make_shared<std::promise<T>>();
  auto fut = p->get_future();
  if (!post([p, fn = std::forward<F>(fn)]() mutable { p->set_value(fn()); })) return fallback;
  try {
    return fut.get();
  } catch (const std::future_error&) {
    return fallback;  // the loop ended before the work ran
  }
}

}  // namespace wsp::gtk
