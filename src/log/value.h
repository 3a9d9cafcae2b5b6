#ifndef REGSECRET_LOG_VALUE_H_
#define REGSECRET_LOG_VALUE_H_

#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/result.h"

namespace regsecret::log {

// One item of a key/value list: a key, or the value that follows it. Keys are
// meant to be strings, values may be text, numbers, booleans, null, errors, or
// records and maps given as JSON. A non-string key is reported, not rejected.
class Value {
 public:
  using Json = nlohmann::json;
  using Variant = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double,
                               std::string, Error, Json>;

  Value(std::nullptr_t) : value_(nullptr) {}  // NOLINT
  Value(bool v) : value_(v) {}                // NOLINT
  template <std::signed_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T v)
      : value_(static_cast<std::int64_t>(v)) {}  // NOLINT
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T v) : value_(static_cast<std::uint64_t>(v)) {}  // NOLINT
  Value(double v) : value_(v) {}                                                          // NOLINT
  Value(const char* v) : value_(std::string(v)) {}                                        // NOLINT
  Value(std::string v) : value_(std::move(v)) {}                                          // NOLINT
  Value(std::string_view v) : value_(std::string(v)) {}                                   // NOLINT
  Value(Error v) : value_(std::move(v)) {}                                                // NOLINT
  Value(Json v) : value_(std::move(v)) {}                                                 // NOLINT

  const Variant& value() const { return value_; }
  const std::string* AsString() const { return std::get_if<std::string>(&value_); }
  const Error* AsError() const { return std::get_if<Error>(&value_); }

  // The text "%s" gives in the formatting facility: strings and error
  // messages as they are, any other type in the mismatched-verb form such as
  // %!s(int=5), maps as map[key:value ...].
  std::string FormatS() const;

  // Compact JSON: strings quoted and escaped, numbers and booleans bare, null,
  // records and maps as objects, errors as their message. Not-a-number and
  // infinite floats have no JSON form and give an error.
  Result<std::string> MarshalJSON() const;

 private:
  Variant value_;
};

// A flat list of alternating keys and values.
using KeyValues = std::vector<Value>;

}  // namespace regsecret::log

#endif  // REGSECRET_LOG_VALUE_H_
