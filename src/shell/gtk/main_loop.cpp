/*
 * Queues work for the GLib main thread behind one mutex and wakes it with a single idle source,
 * which runs the whole batch at once. Lazy posts skip that wake-up while a frame callback holds
 * the drain and calls drain_lazy() instead. Plain posts are counted so that drain_lazy() never
 * overtakes them. run() marks the loop gone and drops the rest, which wakes value() waiters.
 * spawn() feeds a detached pool of up to four threads.
 */
#include "shell/gtk/main_loop.h"

#include <pthread.h>

namespace wsp::gtk {

// The pool's state is shared with its threads, which are never joined: a task may block on the network
// for a while, and the process ends without waiting for it.
struct MainLoop::Pool {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  int threads = 0;
  // Workers blocked waiting for a task; spawn() compares this with the queue length.
  int idle = 0;
};

MainLoop::MainLoop() : main_id_(std::this_thread::get_id()), pool_(std::make_shared<Pool>()) {}

Status MainLoop::post(std::function<void()> work) {
  std::lock_guard<std::mutex> l(m_);
  if (gone_) return fail("the main loop has ended", ErrorKind::Unavailable);
  queue_.push_back(std::move(work));
  ++strict_queued_;
  schedule_drain_locked();
  return ok();
}

Status MainLoop::post_lazy(std::function<void()> work) {
  std::lock_guard<std::mutex> l(m_);
  if (gone_) return fail("the main loop has ended", ErrorKind::Unavailable);
  queue_.push_back(std::move(work));
  if (frame_drains_ == 0) schedule_drain_locked();
  return ok();
}

void MainLoop::schedule_drain_locked() {
  // At most one idle source is pending; drain() clears the flag, so the next post schedules
  // another.
  if (drain_scheduled_) return;
  drain_scheduled_ = true;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        static_cast<MainLoop*>(p)->drain();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void MainLoop::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> l(m_);
    // The batch runs outside the lock, so work can post more without deadlocking; those posts go
    // to the next drain.
    batch.swap(queue_);
    strict_queued_ = 0;
    drain_scheduled_ = false;
  }
  for (auto& w : batch) w();
}

void MainLoop::drain_lazy() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> l(m_);
    // A plain post has already scheduled a drain, and running its item here would put it out of
    // order.
    if (strict_queued_ > 0) return;
    batch.swap(queue_);
  }
  for (auto& w : batch) w();
}

void MainLoop::hold_frame_drain() {
  std::lock_guard<std::mutex> l(m_);
  ++frame_drains_;
}

bool MainLoop::try_release_frame_drain() {
  std::lock_guard<std::mutex> l(m_);
  // Lazy items still queued would otherwise have no drain to run them.
  if (!queue_.empty()) return false;
  --frame_drains_;
  return true;
}

void MainLoop::release_frame_drain() {
  std::lock_guard<std::mutex> l(m_);
  if (--frame_drains_ == 0 && !queue_.empty() && !gone_) schedule_drain_locked();
}

Status MainLoop::status(const std::function<Status()>& fn) {
  return value<Status>([&] { return fn(); }, fail("the main loop has ended", ErrorKind::Unavailable));
}

void MainLoop::run() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  std::deque<std::function<void()>> dropped;
  std::lock_guard<std::mutex> l(m_);
  gone_ = true;
  // `dropped` is declared before the lock, so its functions are destroyed after the mutex is
  // released.
  dropped.swap(queue_);  // waiters of value() wake up when their work is dropped here
}

void MainLoop::quit() {
  if (loop_) g_main_loop_quit(loop_);
}

void MainLoop::spawn(std::function<void()> work) {
  std::lock_guard<std::mutex> l(pool_->m);
  pool_->tasks.push_back(std::move(work));
  // A thread starts only when queued tasks outnumber idle workers: 2 idle with 3 tasks starts one,
  // unless four already run.
  if (pool_->idle < static_cast<int>(pool_->tasks.size()) && pool_->threads < 4) {
    ++pool_->threads;
    // The thread holds its own share of the pool, so the state outlives the MainLoop.
    std::thread([pool = pool_] {
      pthread_setname_np(pthread_self(), "task");
      pool_worker(pool);
    }).detach();
  }
  pool_->cv.notify_one();
}

void MainLoop::pool_worker(const std::shared_ptr<Pool>& pool) {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> l(pool->m);
      ++pool->idle;
      pool->cv.wait(l, [&] { return !pool->tasks.empty(); });
      --pool->idle;
      work = std::move(pool->tasks.front());
      pool->tasks.pop_front();
    }
    work();
  }
}

}  // namespace wsp::gtk
