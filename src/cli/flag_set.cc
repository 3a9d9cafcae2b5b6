/*
 * Defines flags, parses command line words into them and renders their help lines. The typed
 * definers store the default in the caller's variable, then makeFlag reads it back as text and
 * AddFlag files the flag under its name. Parse hands option words to parseLong or parseShort,
 * which look the flag up and store through set. Parsing is const, yet it changes the flags
 * themselves, so sets that share a flag see the same value and changed mark. Usages builds the
 * help entries and FlagUsages aligns them.
 */
#include "cli/flag_set.h"

#include "base/quote.h"

namespace regsecret::cli {
namespace {

std::shared_ptr<Flag> makeFlag(std::shared_ptr<Value> value, const std::string& name,
                               const std::string& shorthand, const std::string& usage) {
  auto flag = std::make_shared<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->usage = usage;
  // The default text is whatever the value holds now, so the default must be stored before this
  // call. Later parsing does not alter it.
  flag->def_value = value->String();
  flag->value = std::move(value);
  return flag;
}

// The placeholder word and the usage text with its back quotes removed.
std::pair<std::string, std::string> unquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage;
  // The first pair of back quotes names the placeholder: "write to `FILE`" gives FILE and "write
  // to FILE". With a single back quote the text stays as it is and the type name is used.
  size_t open = usage.find('`');
  if (open != std::string::npos) {
    size_t close = usage.find('`', open + 1);
    if (close != std::string::npos) {
      std::string name = usage.substr(open + 1, close - open - 1);
      return {name, usage.substr(0, open) + name + usage.substr(close + 1)};
    }
  }
  std::string type = flag.value->Type();
  if (type == "bool") type = "";
  if (type == "float64") type = "float";
  if (type == "int64") type = "int";
  if (type == "uint64") type = "uint";
  if (type == "stringSlice") type = "strings";
  if (type == "intSlice") type = "ints";
  if (type == "uintSlice") type = "uints";
  if (type == "boolSlice") type = "bools";
  return {type, usage};
}

}  // namespace

Flag& FlagSet::String(std::string* target, const std::string& name, const std::string& shorthand,
                      const std::string& default_value, const std::string& usage) {
  *target = default_value;
  auto flag = makeFlag(StringValue(target), name, shorthand, usage);
  AddFlag(flag);
  return *flag;
}

Flag& FlagSet::Bool(bool* target, const std::string& name, const std::string& shorthand,
                    bool default_value, const std::string& usage) {
  *target = default_value;
  auto flag = makeFlag(BoolValue(target), name, shorthand, usage);
  // The bare value makes --force mean true and keeps the next word out of it, so switching it off
  // takes --force=false.
  flag->no_opt_def_value = "true";
  AddFlag(flag);
  return *flag;
}

Flag& FlagSet::Int32(std::int32_t* target, const std::string& name, const std::string& shorthand,
                     std::int32_t default_value, const std::string& usage) {
  *target = default_value;
  auto flag = makeFlag(Int32Value(target), name, shorthand, usage);
  AddFlag(flag);
  return *flag;
}

// Sets no bare value, even for a boolean. A caller who wants the flag to work without a value must
// set no_opt_def_value on the returned flag.
Flag& FlagSet::Var(std::shared_ptr<Value> value, const std::string& name,
                   const std::string& shorthand, const std::string& usage) {
  auto flag = makeFlag(std::move(value), name, shorthand, usage);
  AddFlag(flag);
  return *flag;
}

// emplace leaves an entry already stored under the name in place. The move is only a cast until
// emplace runs, so flag->name can still be read in the same call.
void FlagSet::AddFlag(std::shared_ptr<Flag> flag) { flags_.emplace(flag->name, std::move(flag)); }

std::shared_ptr<Flag> FlagSet::Lookup(const std::string& name) const {
  auto it = flags_.find(name);
  return it == flags_.end() ? nullptr : it->second;
}

// Matches one-letter shorthands only; flags with an empty one are passed over.
std::shared_ptr<Flag> FlagSet::LookupShorthand(char letter) const {
  for (const auto& [name, flag] : flags_) {
    if (flag->shorthand.size() == 1 && flag->shorthand[0] == letter) return flag;
  }
  return nullptr;
}

bool FlagSet::HasAvailableFlags() const {
  for (const auto& [name, flag] : flags_) {
    if (!flag->hidden) return true;
  }
  return false;
}

// Marks the flag as changed only after the value accepted the text, since the check for required
// flags relies on that mark.
Result<void> FlagSet::set(Flag& flag, const std::string& value) const {
  Result<void> r = flag.value->Set(value);
  if (!r.ok()) {
    std::string shown = flag.shorthand.empty() ? "--" + flag.name : "-" + flag.shorthand + ", --" + flag.name;
    return Error("invalid argument " + Quote(value) + " for " + Quote(shown) + " flag: " +
                 r.error().message());
  }
  flag.changed = true;
  return {};
}

// Takes the index of the first word after this option and returns the index of the next unread
// one, which is one higher if a separate value was used.
Result<size_t> FlagSet::parseLong(const std::string& word, const std::vector<std::string>& args,
                                  size_t next) const {
  std::string name = word.substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') return Error("bad flag syntax: " + word);
  // The first equals sign splits, so "--a=b=c" gives a the value "b=c", and "--a=" passes an empty
  // text rather than taking the next word.
  size_t eq = name.find('=');
  bool has_value = eq != std::string::npos;
  std::string value = has_value ? name.substr(eq + 1) : "";
  if (has_value) name.resize(eq);
  std::shared_ptr<Flag> flag = Lookup(name);
  if (flag == nullptr) return Error("unknown flag: --" + name);
  if (!has_value) {
    if (!flag->no_opt_def_value.empty()) {
      value = flag->no_opt_def_value;
    } else if (next < args.size()) {
      // The next word is taken whatever it looks like, so "--level -5" stores -5.
      value = args[next++];
    } else {
      return Error("flag needs an argument: " + word);
    }
  }
  if (auto r = set(*flag, value); !r.ok()) return r.error();
  return next;
}

// Walks a group of letters. With f a boolean and n a text flag, "-fnprod" sets f from its bare
// value and moves on one letter; n then takes the rest, "prod", and advances by 5 to the end of
// the group. Letters before a failing one stay set.
Result<size_t> FlagSet::parseShort(const std::string& word, const std::vector<std::string>& args,
                                   size_t next) const {
  const std::string group = word.substr(1);
  for (size_t i = 0; i < group.size();) {
    char letter = group[i];
    std::shared_ptr<Flag> flag = LookupShorthand(letter);
    if (flag == nullptr) {
      return Error("unknown shorthand flag: " + QuoteRune(static_cast<unsigned char>(letter)) +
                   " in -" + group);
    }
    std::string value;
    std::string rest = group.substr(i + 1);
    size_t advance = 1;
    // Must come before the bare value check, or "-f=false" would set f to true and then look up
    // "=" as a flag.
    if (!rest.empty() && rest[0] == '=') {
      value = rest.substr(1);
      advance = group.size() - i;
    } else if (!flag->no_opt_def_value.empty()) {
      value = flag->no_opt_def_value;
    } else if (!rest.empty()) {
      value = rest;
      advance = group.size() - i;
    } else if (next < args.size()) {
      value = args[next++];
    } else {
      return Error("flag needs an argument: " + QuoteRune(static_cast<unsigned char>(letter)) +
                   " in -" + group);
    }
    if (auto r = set(*flag, value); !r.ok()) return r.error();
    i += advance;
  }
  return next;
}

Result<std::vector<std::string>> FlagSet::Parse(const std::vector<std::string>& args) const {
  std::vector<std::string> positional;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& word = args[i++];
    // An empty word and a lone "-" are positional arguments, not options.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    // Everything after "--" is positional, even words that start with a dash; the marker itself is
    // dropped.
    if (word == "--") {
      positional.insert(positional.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    Result<size_t> next = word[1] == '-' ? parseLong(word, args, i) : parseShort(word, args, i);
    if (!next.ok()) return next.error();
    i = *next;
  }
  return positional;
}

std::vector<FlagUsage> FlagSet::Usages() const {
  std::vector<FlagUsage> lines;
  for (const auto& [name, flag] : flags_) {
    if (flag->hidden) continue;
    FlagUsage line;
    line.has_shorthand = !flag->shorthand.empty();
    line.left = line.has_shorthand ? "-" + flag->shorthand + ", --" + flag->name : "--" + flag->name;
    auto [placeholder, usage] = unquoteUsage(*flag);
    if (!placeholder.empty()) line.left += " " + placeholder;
    // A value for the bare form is shown in brackets, so a text flag with bare value "auto" ends
    // in [="auto"]. A boolean whose bare value is true shows nothing.
    if (!flag->no_opt_def_value.empty()) {
      std::string type = flag->value->Type();
      if (type == "string") {
        line.left += "[=\"" + flag->no_opt_def_value + "\"]";
      } else if (type != "bool" || flag->no_opt_def_value != "true") {
        line.left += "[=" + flag->no_opt_def_value + "]";
      }
    }
    line.usage = usage;
    if (!flag->value->IsZero(flag->def_value)) {
      line.usage += flag->value->Type() == "string" ? " (default " + Quote(flag->def_value) + ")"
                                                    : " (default " + flag->def_value + ")";
    }
    if (!flag->deprecated.empty()) line.usage += " (DEPRECATED: " + flag->deprecated + ")";
    lines.push_back(std::move(line));
  }
  return lines;
}

// Works in two passes, because the usage column depends on the widest left part. With "  -n,
// --namespace string" at 24 characters, "  -h, --help" at 12 gets 15 spaces, so both texts start
// after 27.
std::string FlagSet::FlagUsages() const {
  std::vector<FlagUsage> lines = Usages();
  size_t width = 0;
  for (FlagUsage& line : lines) {
    // Long names line up whether or not a shorthand comes first.
    line.left = (line.has_shorthand ? "  " : "      ") + line.left;
    width = std::max(width, line.left.size());
  }
  std::string out;
  // Further lines of a usage text are indented to the column where its first line starts.
  const std::string continuation = "\n" + std::string(width + 3, ' ');
  for (const FlagUsage& line : lines) {
    out += line.left;
    out.append(width + 3 - line.left.size(), ' ');
    for (char c : line.usage) {
      if (c == '\n') {
        out += continuation;
      } else {
        out += c;
      }
    }
    out += '\n';
  }
  return out;
}

// An unknown flag also gives false, so command lookup treats the word after it as its value. The
// word must come without "=value", since the whole rest is looked up as the name.
bool TakesNoValueWord(const FlagSet& flags, const std::string& word) {
  std::shared_ptr<Flag> flag;
  if (word.size() > 2 && word[0] == '-' && word[1] == '-') {
    flag = flags.Lookup(word.substr(2));
  } else if (word.size() == 2 && word[0] == '-') {
    flag = flags.LookupShorthand(word[1]);
  }
  return flag != nullptr && !flag->no_opt_def_value.empty();
}

}  // namespace regsecret::cli
