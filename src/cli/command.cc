/*
 * Keeps a tree of commands and derives from it what the user sees: names, paths, use lines,
 * availability, visible flags, usage and help text. Parents own their children through shared
 * pointers, and children point back with a raw parent pointer. Most lookups climb that pointer:
 * flags, paths, the usage renderer and the console come from the command itself or an ancestor.
 * Availability is worked out downwards through the children instead.
 */
#include "cli/command.h"

#include <algorithm>
#include <cassert>

#include "base/quote.h"
#include "base/text.h"

namespace regsecret::cli {

ArgsValidator ExactArgs(int n) {
  return [n](const Command&, const Args& args) -> Result<void> {
    if (static_cast<int>(args.size()) != n) {
      return Error("accepts " + std::to_string(n) + " arg(s), received " + std::to_string(args.size()));
    }
    return {};
  };
}

ArgsValidator NoArgs() {
  return [](const Command& cmd, const Args& args) -> Result<void> {
    if (!args.empty()) {
      // Only the first extra word is named, because it is the one most likely meant as a
      // subcommand.
      return Error("unknown command " + Quote(args[0]) + " for " + Quote(cmd.CommandPath()));
    }
    return {};
  };
}

void Command::SetAnnotation(const std::string& key, const std::string& value) {
  // The table is created on first use. Commands that share it through annotation_table() see later
  // changes too.
  if (!annotations_) annotations_ = std::make_shared<std::map<std::string, std::string>>();
  (*annotations_)[key] = value;
}

const std::string* Command::Annotation(const std::string& key) const {
  if (!annotations_) return nullptr;
  auto it = annotations_->find(key);
  return it == annotations_->end() ? nullptr : &it->second;
}

// Collects local flags first, then persistent flags from this command up to the root. The order
// matters when names repeat: a flag declared nearer is to be found instead of an ancestor's.
FlagSet Command::Flags() const {
  FlagSet all;
  for (const auto& [name, flag] : local_flags_.flags()) all.AddFlag(flag);
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    for (const auto& [name, flag] : c->persistent_flags_.flags()) all.AddFlag(flag);
  }
  return all;
}

FlagSet Command::NonInheritedFlags() const {
  FlagSet local;
  for (const auto& [name, flag] : local_flags_.flags()) local.AddFlag(flag);
  for (const auto& [name, flag] : persistent_flags_.flags()) local.AddFlag(flag);
  return local;
}

FlagSet Command::InheritedFlags() const {
  FlagSet inherited;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (const auto& [name, flag] : c->persistent_flags_.flags()) {
      // A flag declared here under the same name hides the ancestor's, whether it is local or
      // persistent.
      if (local_flags_.Lookup(name) || persistent_flags_.Lookup(name)) continue;
      inherited.AddFlag(flag);
    }
  }
  return inherited;
}

void Command::AddCommand(std::shared_ptr<Command> child) {
  assert(child.get() != this);
  // The back pointer does not own, so the parent must stay at its address while the child uses it.
  child->parent_ = this;
  children_.push_back(std::move(child));
}

void Command::RemoveCommand(const Command* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const std::shared_ptr<Command>& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // Cleared before the erase, which may destroy the child and would leave this pointer dangling.
  if (help_command_ == child) help_command_ = nullptr;
  children_.erase(it);
}

// The new child takes the old one's slot, so insertion order is kept. Without a match nothing
// changes.
void Command::ReplaceCommand(const Command* old_child, std::shared_ptr<Command> new_child) {
  for (auto& c : children_) {
    if (c.get() == old_child) {
      new_child->parent_ = this;
      c = std::move(new_child);
      return;
    }
  }
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> sorted;
  sorted.reserve(children_.size());
  for (const auto& c : children_) sorted.push_back(c.get());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return sorted;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

std::string Command::Name() const {
  size_t space = use.find(' ');
  return space == std::string::npos ? use : use.substr(0, space);
}

std::string Command::DisplayName() const {
  if (const std::string* display = Annotation(kCommandDisplayNameAnnotation)) return *display;
  return Name();
}

std::string Command::CommandPath() const {
  // The topmost command contributes its display name, the ones below their plain names: "my-tool
  // group get".
  if (parent_ != nullptr) return parent_->CommandPath() + " " + Name();
  return DisplayName();
}

std::string Command::UseLine() const {
  std::string line = use;
  std::string name = Name();
  // "tool ARG" shown as my-tool becomes "my-tool ARG". An empty name is skipped because find()
  // would match it at 0 and insert text there.
  if (size_t at = line.find(name); at != std::string::npos && !name.empty()) {
    line.replace(at, name.size(), DisplayName());
  }
  if (parent_ != nullptr) line = parent_->CommandPath() + " " + line;
  if (disable_flags_in_use_line) return line;
  if (Flags().HasAvailableFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::HasAlias(const std::string& word) const {
  return std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

bool Command::IsAvailableCommand() const {
  if (!deprecated.empty() || hidden) return false;
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

bool Command::HasAvailableSubCommands() const {
  for (const auto& c : children_) {
    if (c->IsAvailableCommand()) return true;
  }
  return false;
}

// A command without an action is a topic when all its children are topics too, so a leaf without
// an action qualifies. One hidden, deprecated or runnable child is enough to rule it out.
bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || !deprecated.empty() || hidden) return false;
  for (const auto& c : children_) {
    if (!c->IsAdditionalHelpTopicCommand()) return false;
  }
  return true;
}

bool Command::HasHelpSubCommands() const {
  for (const auto& c : children_) {
    if (c->IsAdditionalHelpTopicCommand()) return true;
  }
  return false;
}

int Command::NamePadding() const {
  size_t width = 11;
  for (const auto& c : children_) width = std::max(width, c->Name().size());
  return static_cast<int>(width);
}

int Command::CommandPathPadding() const {
  size_t width = 11;
  for (const auto& c : children_) width = std::max(width, c->CommandPath().size());
  return static_cast<int>(width);
}

std::string Command::UsageString() {
  for (Command* c = this; c != nullptr; c = c->parent_) {
    // The renderer may come from an ancestor, but it is handed the command whose usage was asked
    // for.
    if (c->usage_func) return c->usage_func(*this);
  }
  return "Usage:\n  " + UseLine() + "\n";
}

std::string Command::HelpString() {
  std::string description = text::TrimRightSpace(long_desc.empty() ? short_desc : long_desc);
  std::string help;
  if (!description.empty()) help = description + "\n\n";
  // A pure topic has neither action nor children, so its help is the description alone.
  if (Runnable() || HasSubCommands()) help += UsageString();
  return help;
}

void Command::InitDefaultHelpFlag() {
  // Looks at inherited persistent flags as well, so an ancestor's persistent "help" also prevents
  // the addition.
  if (Flags().Lookup("help") != nullptr) return;
  std::string name = DisplayName();
  Flag& help = local_flags_.Var(OwnedBoolValue(), "help", "h",
                                "help for " + (name.empty() ? std::string("this command") : name));
  // Lets a bare --help count as true without taking the next word as its value.
  help.no_opt_def_value = "true";
}

// Uses the nearest console set on this command or an ancestor. Calling it when none is set ends
// the process.
Console& Command::io() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->io_ != nullptr) return *c->io_;
  }
  assert(false && "io() outside an execution");
  std::abort();
}

int LevenshteinDistance(const std::string& a_in, const std::string& b_in, bool ignore_case) {
  std::string a = ignore_case ? text::ToLowerAscii(a_in) : a_in;
  std::string b = ignore_case ? text::ToLowerAscii(b_in) : b_in;
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves for the whole table. Before step j, entries below j belong to the current row
    // and the rest to the previous one; `diagonal` keeps the previous row's entry j - 1, which has
    // already been overwritten.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int above = row[j];
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace regsecret::cli
