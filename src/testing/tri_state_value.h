#ifndef REGSECRET_TESTING_TRI_STATE_VALUE_H_
#define REGSECRET_TESTING_TRI_STATE_VALUE_H_

#include <optional>
#include <string>

#include "cli/flag.h"

namespace regsecret::testing {

// A framework-level stand-in for an optional-value option: absent until set,
// "" leaves it alone, and its type name is empty so help shows no placeholder.
class TriStateValue : public cli::Value {
 public:
  Result<void> Set(const std::string& text) override {
    if (text == "true" || text == "True") {
      value_ = true;
    } else if (text == "false" || text == "False") {
      value_ = false;
    } else if (!text.empty()) {
      return Error("invalid argument '" + text + "'");
    }
    return {};
  }
  std::string String() const override { return value_ ? (*value_ ? "true" : "false") : ""; }
  std::string Type() const override { return ""; }

 private:
  std::optional<bool> value_;
};

}  // namespace regsecret::testing

#endif  // REGSECRET_TESTING_TRI_STATE_VALUE_H_
