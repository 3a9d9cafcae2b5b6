/*
 * Carries either a value or an Error out of a function by return. The general template holds both
 * in a variant whose index tells which is there; the void form holds an optional Error, where
 * empty means success. Callers test ok() before taking value() or error(), and nodiscard makes the
 * compiler warn when a returned result is ignored.
 */
#ifndef REGSECRET_BASE_RESULT_H_
#define REGSECRET_BASE_RESULT_H_

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/error.h"

namespace regsecret {

// A value or an Error, shaped like C++23 std::expected (ok(), value(),
// error()). Converts implicitly from a T and from an Error so that both
// `return value;` and `return err.Wrap(...);` read naturally.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : state_(std::in_place_index<0>, value) {}  // NOLINT
  Result(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  // Takes whatever T can be constructed from, such as a string literal for a std::string. T, Error
  // and Result are excluded so that they reach their own constructors.
  template <typename U,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, T> &&
                                        !std::is_same_v<std::decay_t<U>, Error> &&
                                        !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value) : state_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  // Still a reference into this Result, so a temporary's value must be moved out before the full
  // expression ends.
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  // The default is success, so `return {};` reports no error.
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace regsecret

#endif  // REGSECRET_BASE_RESULT_H_
