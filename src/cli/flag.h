#ifndef REGSECRET_CLI_FLAG_H_
#define REGSECRET_CLI_FLAG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/secret_string.h"

namespace regsecret::cli {

// The value behind a flag. Custom option types implement it.
class Value {
 public:
  virtual ~Value() = default;
  // Parses and stores a text; the error is the value's own reason.
  virtual Result<void> Set(const std::string& text) = 0;
  virtual std::string String() const = 0;
  // The type name shown as the help placeholder ("string", "int32", ...);
  // empty for types that want no placeholder.
  virtual std::string Type() const = 0;
  // Whether the default text counts as the zero value of the type (no
  // "(default ...)" in help). For custom types "", "0", "false" and "<nil>"
  // are zero; the current value never matters, parsing may have changed it.
  virtual bool IsZero(const std::string& default_text) const;
};

// One option: its names, help text, value and marks. Flag definitions may be
// shared by several commands (documentation copies), hence shared_ptr.
struct Flag {
  std::string name;
  std::string shorthand;  // one letter or empty
  std::string usage;
  std::shared_ptr<Value> value;
  std::string def_value;        // text of the default, for help
  std::string no_opt_def_value; // value taken when given bare
  std::string deprecated;
  bool hidden = false;
  bool changed = false;  // given on the command line
  std::map<std::string, std::vector<std::string>> annotations;
};

// Standard values bound to a variable owned by the caller.
std::shared_ptr<Value> StringValue(std::string* target);
std::shared_ptr<Value> BoolValue(bool* target);
std::shared_ptr<Value> Int32Value(std::int32_t* target);
// A text value holding a secret: its text form is never shown.
std::shared_ptr<Value> SecretValue(SecretString* target);
// A boolean value that owns its storage (false at first).
std::shared_ptr<Value> OwnedBoolValue();

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_FLAG_H_
