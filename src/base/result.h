#pragma once
// Operations that can fail return their failure instead of throwing: an error kind that callers branch
// on, beside the exact text that reaches the user or a page. Shaped like std::expected<T, Error>
// (has_value, value, error, operator*, operator->, value_or; failures made with wsp::fail as with
// std::unexpected), so that moving to it is a change of this header. Misuse (the error of a value, the
// value of an error) ends the process with a message instead of reading garbage.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace wsp {

enum class ErrorKind {
  Failed,       // nothing more specific is known
  Io,           // the file system or another facility of the OS
  Network,      // a peer that cannot be reached, does not answer in time or breaks the protocol
  InvalidData,  // input that does not fit its format: JSON, schema, image, UUID, command arguments
  NotFound,     // what was asked for does not exist
  Refused,      // a rule of ours (the seam's preconditions) or of the system said no
  Unavailable,  // the facility has gone away or is missing (the main loop has ended)
};

const char* error_kind_name(ErrorKind kind);

struct Error {
  ErrorKind kind = ErrorKind::Failed;
  std::string message;
  bool operator==(const Error&) const = default;
};

// The failure half of a Result, as std::unexpected<Error>.
class Unexpected {
 public:
  explicit Unexpected(Error e) : e_(std::move(e)) {}
  const Error& error() const& { return e_; }
  Error&& error() && { return std::move(e_); }

 private:
  Error e_;
};

inline Unexpected fail(std::string message, ErrorKind kind = ErrorKind::Failed) {
  return Unexpected(Error{kind, std::move(message)});
}
inline Unexpected fail(Error e) { return Unexpected(std::move(e)); }

namespace detail {
// Writes what was misused (and the error's text, when there is one) to standard error and aborts.
[[noreturn]] void result_misuse(const char* what, const Error* error);
}  // namespace detail

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a Result of an Error says nothing");

 public:
  using value_type = T;
  using error_type = Error;

  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit, as std::expected
  Result(Unexpected failure) : v_(std::in_place_index<1>, std::move(failure).error()) {}  // NOLINT

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return const_cast<Result*>(this)->checked(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &const_cast<Result*>(this)->checked(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? std::get<0>(v_) : static_cast<T>(std::forward<U>(fallback));
  }

  const Error& error() const {
    if (has_value()) detail::result_misuse("error() of a Result that holds a value", nullptr);
    return std::get<1>(v_);
  }

 private:
  T& checked() {
    if (!has_value()) detail::result_misuse("the value of a failed Result", &std::get<1>(v_));
    return std::get<0>(v_);
  }

  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  using error_type = Error;

  Result() = default;
  Result(Unexpected failure) : error_(std::move(failure).error()), failed_(true) {}  // NOLINT

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const {
    if (failed_) detail::result_misuse("the value of a failed Status", &error_);
  }
  const Error& error() const {
    if (!failed_) detail::result_misuse("error() of a Status that succeeded", nullptr);
    return error_;
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace wsp
