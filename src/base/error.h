#ifndef REGSECRET_BASE_ERROR_H_
#define REGSECRET_BASE_ERROR_H_

#include <string>
#include <string_view>

namespace regsecret {

// The few classes of failure that callers branch on. Everything else is kOther.
enum class ErrorKind {
  kOther,
  kNotFound,  // the API answered NotFound (or 404 with an unknown reason)
  kNoMatch,   // the group/version/kind is not served by the cluster
  kAlreadyExists,
  kConflict,
  kForbidden,
  kUnauthorized,
  kInvalid,
  kAborted,   // the user declined a confirmation prompt
};

// A failure as a value: a message and a kind. Wrapping prepends context and
// keeps the kind, so a caller can test the class after several layers.
class [[nodiscard]] Error {
 public:
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kOther)
      : message_(std::move(message)), kind_(kind) {}

  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }

  // "context: cause", same kind.
  Error Wrap(std::string_view context) const {
    return Error(std::string(context) + ": " + message_, kind_);
  }

 private:
  std::string message_;
  ErrorKind kind_;
};

inline bool IsNotFound(const Error& e) { return e.kind() == ErrorKind::kNotFound; }
inline bool IsNoMatch(const Error& e) { return e.kind() == ErrorKind::kNoMatch; }

}  // namespace regsecret

#endif  // REGSECRET_BASE_ERROR_H_
