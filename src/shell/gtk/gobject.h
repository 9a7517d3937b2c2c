#pragma once
// Ownership of GLib things in C++ terms: a reference to a GObject, memory that g_free or a type's own
// free function releases, and signal handlers whose C++ closure the connection owns.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace wsp::gtk {

// One strong reference to a GObject. adopt() takes over a reference the caller owns (what *_new
// returns); ref() adds one of its own.
template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) { return GRef(p); }
  static GRef ref(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  ~GRef() { reset(); }
  GRef(const GRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (p_) g_object_unref(std::exchange(p_, nullptr));
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Memory released by one free function: GOwned<char, g_free>, GOwned<GError, g_error_free>, ...
template <auto Free>
struct GFree {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <class T, auto Free>
using GOwned = std::unique_ptr<T, GFree<Free>>;

// A string that GLib allocated, as a std::string (empty for null); the original is freed.
inline std::string take_string(gchar* s) {
  GOwned<gchar, g_free> owned(s);
  return owned ? std::string(owned.get()) : std::string();
}

// connect<Signature>(instance, "signal", fn): `fn` gets the signal's arguments (the instance first,
// without the user data) and lives exactly as long as the handler: until it is disconnected or the
// instance is finalized.
template <class Sig>
struct SignalClosure;
template <class R, class... A>
struct SignalClosure<R(A...)> {
  using Fn = std::function<R(A...)>;
  static R call(A... a, gpointer data) { return (*static_cast<Fn*>(data))(a...); }
  static void drop(gpointer data, GClosure*) { delete static_cast<Fn*>(data); }
};

template <class Sig, class F>
gulong connect(gpointer instance, const char* signal, F&& fn) {
  using C = SignalClosure<Sig>;
  return g_signal_connect_data(instance, signal, G_CALLBACK(C::call), new typename C::Fn(std::forward<F>(fn)), C::drop,
                               GConnectFlags(0));
}

// A handler that is disconnected when this goes, while the instance may live on. Destroying a widget
// already drops its handlers; then there is nothing left to do.
class Connection {
 public:
  Connection() = default;
  Connection(gpointer instance, gulong id) : instance_(GRef<GObject>::ref(G_OBJECT(instance))), id_(id) {}
  Connection(Connection&& o) noexcept : instance_(std::move(o.instance_)), id_(std::exchange(o.id_, 0)) {}
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) {
      disconnect();
      instance_ = std::move(o.instance_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~Connection() { disconnect(); }
  void disconnect() {
    if (id_ && instance_ && g_signal_handler_is_connected(instance_.get(), id_)) {
      g_signal_handler_disconnect(instance_.get(), id_);
    }
    id_ = 0;
    instance_.reset();
  }

 private:
  GRef<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace wsp::gtk
