/*
 * Finds commands by path and builds the tree the documentation is written from.
 * rebuildZolCommandTree hangs the plugin below the documentation root, then deep-copies the source
 * command of each map entry and has mapCommand place the copy at its destination. Both steps rest
 * on findSubCommandByHierarchy, while completing entries uses the more lenient
 * getSourceCommandByPath. The rebuild reorders the caller's map and can leave the plugin root
 * hidden after it returns.
 */
#include "plugin/command_mapping.h"

#include <algorithm>

#include "base/text.h"

namespace regsecret::plugin {

std::vector<std::string> hierarchyFromPath(const std::string& path) { return text::Fields(path); }

bool matchOnCommandName(const cli::Command& cmd, const std::string& name) { return cmd.Name() == name; }

// The result has three forms: command and parent when found; the parent alone when just the last
// word is missing, which tells mapCommand where to add; neither when an earlier word is missing.
// `match` judges the last word, plain names the earlier ones.
FoundCommand findSubCommandByHierarchy(cli::Command* start, const std::vector<std::string>& hierarchy,
                                       const MatchFunc& match) {
  // An empty path is the start itself, so an empty source path selects the plugin root.
  if (hierarchy.empty()) return {start, start->Parent()};
  for (cli::Command* child : start->Commands()) {
    if (hierarchy.size() == 1) {
      if (match(*child, hierarchy[0])) return {child, start};
    } else if (child->Name() == hierarchy[0]) {
      return findSubCommandByHierarchy(child, {hierarchy.begin() + 1, hierarchy.end()}, match);
    }
  }
  if (hierarchy.size() == 1) return {nullptr, start};
  return {};
}

Result<std::vector<std::string>> hierarchyFromMappedCommandPath(const std::string& mapped_path,
                                                                const cli::Command& cmd) {
  cli::Command* current = const_cast<cli::Command*>(&cmd);
  cli::Command* anchor = current->Root();
  if (!mapped_path.empty()) {
    anchor = findSubCommandByHierarchy(anchor, hierarchyFromPath(mapped_path), matchOnCommandName).command;
  }
  std::vector<std::string> names;
  while (current != anchor && current->Parent() != nullptr) {
    names.insert(names.begin(), current->Name());
    current = current->Parent();
  }
  // Also reached when mapped_path names no command: the anchor is then null and the climb ends at
  // the root.
  if (current != anchor) return Error("fail to locate mapped command path '" + mapped_path + "'");
  return names;
}

// Accepts names and aliases and skips words starting with '-'. An unknown word ends the walk at
// the last match, so "registry nothing" gives `registry`; nullptr means that the first name
// already failed.
cli::Command* getSourceCommandByPath(cli::Command* plugin_root, const std::string& path) {
  cli::Command* current = plugin_root;
  std::vector<std::string> words = hierarchyFromPath(path);
  bool words_left = false;
  for (const std::string& word : words) {
    if (!word.empty() && word[0] == '-') continue;
    cli::Command* next = nullptr;
    for (const auto& child : current->children()) {
      if (child->Name() == word || child->HasAlias(word)) {
        next = child.get();
        break;
      }
    }
    if (next == nullptr) {
      words_left = true;
      break;
    }
    current = next;
  }
  if (current == plugin_root && words_left) return nullptr;
  return current;
}

void updateCommandLevelMapEntries(cli::Command& info_cmd, PluginDescriptor& descriptor) {
  cli::Command* plugin_root = info_cmd.Parent();
  if (plugin_root == nullptr) return;
  for (CommandMapEntry& entry : descriptor.CommandMap) {
    if (entry.SourceCommandPath.empty()) continue;
    cli::Command* source = getSourceCommandByPath(plugin_root, entry.SourceCommandPath);
    if (source == nullptr) continue;
    if (entry.Aliases.empty()) entry.Aliases = source->aliases;
    if (entry.Description.empty()) entry.Description = source->short_desc;
  }
}

std::shared_ptr<cli::Command> deepCopy(const cli::Command& cmd) {
  auto copy = std::make_shared<cli::Command>(cmd);
  cloneChildCommands(*copy);
  return copy;
}

void cloneChildCommands(cli::Command& cmd) {
  for (cli::Command* child : cmd.Commands()) {
    auto copy = std::make_shared<cli::Command>(*child);
    cloneChildCommands(*copy);
    cli::Command* raw = copy.get();
    // The copied parent must point to the copied help command, so it is registered again after the
    // replacement.
    bool is_help = child->use == "help [command]";
    cmd.ReplaceCommand(child, std::move(copy));
    if (is_help) cmd.SetHelpCommand(raw);
  }
}

// For "secret add" the first pass creates a bare `secret`, the second adds the copy below it. If
// the full destination exists, the copy is dropped.
void mapCommand(cli::Command* doc_root, std::shared_ptr<cli::Command> copy, const CommandMapEntry* entry) {
  if (entry == nullptr || entry->DestinationCommandPath.empty()) return;
  std::vector<std::string> words = hierarchyFromPath(entry->DestinationCommandPath);
  for (size_t i = 1; i <= words.size(); ++i) {
    std::vector<std::string> prefix(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(i));
    FoundCommand found = findSubCommandByHierarchy(doc_root, prefix, matchOnCommandName);
    if (found.parent == nullptr) return;
    if (found.command != nullptr) continue;
    const std::string& word = words[i - 1];
    if (i < words.size()) {
      found.parent->AddCommand(std::make_shared<cli::Command>(word));
      continue;
    }
    copy->hidden = false;
    if (!entry->Description.empty()) copy->short_desc = entry->Description;
    if (!entry->Aliases.empty()) {
      copy->aliases = {word};
      copy->aliases.insert(copy->aliases.end(), entry->Aliases.begin(), entry->Aliases.end());
    }
    copy->use = word;
    found.parent->AddCommand(std::move(copy));
    return;
  }
}

void rebuildZolCommandTree(cli::Command* doc_root, std::shared_ptr<cli::Command> plugin_root,
                           PluginDescriptor& descriptor) {
  // Kept because the shared pointer is moved away on the next line.
  cli::Command* root = plugin_root.get();
  doc_root->AddCommand(std::move(plugin_root));
  if (descriptor.CommandMap.empty()) return;
  // Descending order puts "registry add" before "registry" and the empty path, the plugin root,
  // last.
  std::stable_sort(descriptor.CommandMap.begin(), descriptor.CommandMap.end(),
                   [](const CommandMapEntry& a, const CommandMapEntry& b) {
                     return a.SourceCommandPath > b.SourceCommandPath;
                   });
  for (const CommandMapEntry& entry : descriptor.CommandMap) {
    cli::Command* source =
        findSubCommandByHierarchy(root, hierarchyFromPath(entry.SourceCommandPath), matchOnCommandName).command;
    if (source == nullptr) continue;  // nothing to copy for an unknown source
    mapCommand(doc_root, deepCopy(*source), &entry);
    // The plugin now lives at its mapped place, so its original place is left out of the pages.
    if (source == root) root->hidden = true;
  }
}

}  // namespace regsecret::plugin
