#pragma once
// Operations that can fail return a user-facing message instead of throwing.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace wsp {

class Status {
 public:
  Status() = default;
  static Status ok() { return Status(); }
  static Status fail(std::string message) {
    Status s;
    s.error_ = std::move(message);
    return s;
  }
  bool is_ok() const { return !error_.has_value(); }
  explicit operator bool() const { return is_ok(); }
  const std::string& message() const { return *error_; }

 private:
  std::optional<std::string> error_;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  static Result fail(std::string message) { return Result(std::in_place_index<1>, std::move(message)); }
  Result(Status failed) : v_(std::in_place_index<1>, failed.message()) {}  // NOLINT: only failed statuses

  bool is_ok() const { return v_.index() == 0; }
  explicit operator bool() const { return is_ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& message() const { return std::get<1>(v_); }
  Status status() const { return is_ok() ? Status::ok() : Status::fail(message()); }

 private:
  template <std::size_t I, class... A>
  explicit Result(std::in_place_index_t<I> i, A&&... a) : v_(i, std::forward<A>(a)...) {}
  std::variant<T, std::string> v_;
};

}  // namespace wsp
