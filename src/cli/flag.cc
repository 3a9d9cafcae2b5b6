/*
 * Implements the standard values behind flags, turning command line text into typed variables and
 * back into text for help. Each class stays private to this code and is reached through a factory
 * that returns a shared Value. Apart from the boolean that owns its storage, a value keeps only a
 * raw pointer, so the caller's variable must outlive it. Set writes to the target only once the
 * text is accepted, so a rejected text leaves the old value.
 */
#include "cli/flag.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "base/quote.h"

namespace regsecret::cli {
namespace {

class stringValue : public Value {
 public:
  explicit stringValue(std::string* target) : target_(target) {}
  Result<void> Set(const std::string& text) override {
    *target_ = text;
    return {};
  }
  std::string String() const override { return *target_; }
  std::string Type() const override { return "string"; }
  bool IsZero(const std::string& d) const override { return d.empty(); }

 private:
  std::string* target_;
};

// Accepts just the spellings listed in Set, so "yes" or "tRUE" is a syntax error.
class boolValue : public Value {
 public:
  explicit boolValue(bool* target) : target_(target) {}
  Result<void> Set(const std::string& text) override {
    static const char* const kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static const char* const kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (const char* t : kTrue) {
      // The comma expression stores the value and then yields an empty, successful result.
      if (text == t) return *target_ = true, Result<void>();
    }
    for (const char* f : kFalse) {
      if (text == f) return *target_ = false, Result<void>();
    }
    return Error("parsing " + Quote(text) + ": invalid syntax");
  }
  std::string String() const override { return *target_ ? "true" : "false"; }
  std::string Type() const override { return "bool"; }
  bool IsZero(const std::string& d) const override { return d == "false" || d.empty(); }

 private:
  bool* target_;
};

class int32Value : public Value {
 public:
  explicit int32Value(std::int32_t* target) : target_(target) {}
  Result<void> Set(const std::string& text) override {
    // Decimal, or 0x/0o/0b prefixed, with an optional sign.
    std::string digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.erase(0, 1);
    }
    int base = 10;
    // A bare "0x" is too short to count as a prefix; it is read in base 10 and fails at the x. A
    // leading zero alone does not mean octal, so "010" is ten.
    if (digits.size() > 2 && digits[0] == '0') {
      char p = digits[1];
      if (p == 'x' || p == 'X') base = 16;
      if (p == 'o' || p == 'O') base = 8;
      if (p == 'b' || p == 'B') base = 2;
      if (base != 10) digits.erase(0, 2);
    }
    // strtoll would skip leading white space and accept a second sign.
    if (digits.empty() || digits[0] == '+' || digits[0] == '-' ||
        std::isspace(static_cast<unsigned char>(digits[0]))) {
      return Error("parsing " + Quote(text) + ": invalid syntax");
    }
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(digits.c_str(), &end, base);
    if (end == nullptr || *end != '\0') return Error("parsing " + Quote(text) + ": invalid syntax");
    // The sign goes back on before the range check, so "-2147483648" passes while "2147483648"
    // does not.
    if (negative) v = -v;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) {
      return Error("parsing " + Quote(text) + ": value out of range");
    }
    *target_ = static_cast<std::int32_t>(v);
    return {};
  }
  std::string String() const override { return std::to_string(*target_); }
  std::string Type() const override { return "int32"; }
  bool IsZero(const std::string& d) const override { return d == "0"; }

 private:
  std::int32_t* target_;
};

// The base class receives the address of storage_ before that member is initialized, which works
// because its constructor only stores the pointer. A copy would still point at the first object's
// storage.
class ownedBoolValue : public boolValue {
 public:
  ownedBoolValue() : boolValue(&storage_) {}

 private:
  bool storage_ = false;
};

// String is always empty, so the default text taken from it is empty and help shows none. Set must
// keep accepting any text, because FlagSet quotes a rejected value in its error message.
class secretValue : public Value {
 public:
  explicit secretValue(SecretString* target) : target_(target) {}
  Result<void> Set(const std::string& text) override {
    *target_ = SecretString(text);
    return {};
  }
  std::string String() const override { return ""; }
  std::string Type() const override { return "string"; }
  bool IsZero(const std::string& d) const override { return d.empty(); }

 private:
  SecretString* target_;
};

}  // namespace

// Fallback for types without their own rule. stringValue overrides it because "0" is a real
// default for a text and should appear in help.
bool Value::IsZero(const std::string& default_text) const {
  return default_text.empty() || default_text == "0" || default_text == "false" || default_text == "<nil>";
}

std::shared_ptr<Value> StringValue(std::string* target) { return std::make_shared<stringValue>(target); }
std::shared_ptr<Value> BoolValue(bool* target) { return std::make_shared<boolValue>(target); }
std::shared_ptr<Value> Int32Value(std::int32_t* target) { return std::make_shared<int32Value>(target); }
std::shared_ptr<Value> SecretValue(SecretString* target) { return std::make_shared<secretValue>(target); }
std::shared_ptr<Value> OwnedBoolValue() { return std::make_shared<ownedBoolValue>(); }

}  // namespace regsecret::cli
