#ifndef REGSECRET_CLI_FLAG_SET_H_
#define REGSECRET_CLI_FLAG_SET_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/flag.h"

namespace regsecret::cli {

// A set of flags keyed by long name (iterated in name order), with the
// parser for the option syntax and the help table renderer.
// One visible flag as help lists it: "-n, --namespace string" (or
// "--kubeconfig string") and its usage, with the default and any
// deprecation appended.
struct FlagUsage {
  std::string left;
  std::string usage;
  bool has_shorthand = false;
};

class FlagSet {
 public:
  Flag& String(std::string* target, const std::string& name, const std::string& shorthand,
               const std::string& default_value, const std::string& usage);
  Flag& Bool(bool* target, const std::string& name, const std::string& shorthand, bool default_value,
             const std::string& usage);
  Flag& Int32(std::int32_t* target, const std::string& name, const std::string& shorthand,
              std::int32_t default_value, const std::string& usage);
  // A flag of a custom type; its default text is the value's current text.
  Flag& Var(std::shared_ptr<Value> value, const std::string& name, const std::string& shorthand,
            const std::string& usage);
  // Adds an existing definition (shared, not copied). A name already present is kept.
  void AddFlag(std::shared_ptr<Flag> flag);

  std::shared_ptr<Flag> Lookup(const std::string& name) const;
  std::shared_ptr<Flag> LookupShorthand(char letter) const;
  const std::map<std::string, std::shared_ptr<Flag>>& flags() const { return flags_; }
  bool empty() const { return flags_.empty(); }
  bool HasAvailableFlags() const;

  // Parses the words: options set their values (marking them changed), the
  // rest are returned as positional arguments in order.
  Result<std::vector<std::string>> Parse(const std::vector<std::string>& args) const;

  // The help table: one line per visible flag in name order, usage texts
  // aligned three spaces after the longest left part.
  std::string FlagUsages() const;
  // Its lines apart, for other layouts (manual pages).
  std::vector<FlagUsage> Usages() const;

 private:
  Result<void> set(Flag& flag, const std::string& value) const;
  Result<size_t> parseLong(const std::string& word, const std::vector<std::string>& args,
                           size_t next) const;
  Result<size_t> parseShort(const std::string& word, const std::vector<std::string>& args,
                            size_t next) const;

  std::map<std::string, std::shared_ptr<Flag>> flags_;
};

// Whether a word "--name" or "-n" (without "=") names a flag of the set that
// takes no separate value word. Unknown flags count as taking a value, as the
// command lookup must assume.
bool TakesNoValueWord(const FlagSet& flags, const std::string& word);

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_FLAG_SET_H_
