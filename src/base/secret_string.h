#ifndef REGSECRET_BASE_SECRET_STRING_H_
#define REGSECRET_BASE_SECRET_STRING_H_

#include <string>
#include <utility>

namespace regsecret {

// A password, token or private key. It has no operator<< and no implicit
// conversion, so printing or logging one does not compile; reading it takes
// an explicit Reveal() at the one place that must send or store it.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}

  const std::string& Reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  bool operator==(const SecretString& other) const = default;

 private:
  std::string value_;
};

}  // namespace regsecret

#endif  // REGSECRET_BASE_SECRET_STRING_H_
