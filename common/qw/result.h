// Errors as values: a small stand-in for std::expected (not in GCC 12's C++20).
// Every fallible step of the host returns a Result; DesktopHost::run alone turns an error into a message and a
// status.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qw {

// A printable description of what went wrong. One line: the reporting code writes it as is.
struct Error {
  std::string message;
};

template <class E>
struct Failure {
  E error;
};

inline Failure<Error> fail(std::string message) { return {Error{std::move(message)}}; }

template <class E>
Failure<E> fail_with(E error) {
  return {std::move(error)};
}

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const E& error() const { return std::get<1>(state_); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(Failure<E> failure) : error_(std::move(failure.error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { return error_; }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace qw
