#pragma once
// A value that is only reached under its own mutex.

#include <mutex>
#include <utility>

namespace wsp {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    Locked(std::mutex& m, T& v) : lock_(m), v_(&v) {}
    T& operator*() { return *v_; }
    T* operator->() { return v_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* v_;
  };

  Guarded() = default;
  explicit Guarded(T v) : v_(std::move(v)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(m_, v_); }
  T copy() {
    std::lock_guard<std::mutex> l(m_);
    return v_;
  }
  void replace(T v) {
    std::lock_guard<std::mutex> l(m_);
    v_ = std::move(v);
  }
  template <class F>
  auto with(F&& f) {
    std::lock_guard<std::mutex> l(m_);
    return std::forward<F>(f)(v_);
  }

 private:
  std::mutex m_;
  T v_{};
};

}  // namespace wsp
