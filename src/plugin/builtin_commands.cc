/*
 * Builds the hidden commands through which the host CLI queries and maintains a plugin: text and
 * JSON about it, its post-install hook, its documentation and a lint run. Each factory returns a
 * command whose run action does the work later. Several actions hold the descriptor by reference,
 * so it must outlive the commands. For documentation, the plugin root is hung below a temporary
 * host root, the pages go to a sink, and the tree is put back when the scope ends.
 */
#include "plugin/builtin_commands.h"

#include <filesystem>
#include <system_error>

#include "base/json_text.h"
#include "base/quote.h"
#include "base/text.h"
#include "build_config.h"
#include "cli/doc_markdown.h"
#include "plugin/command_mapping.h"
#include "plugin/lint/command_lint_runner.h"
#include "platform/file_path.h"

namespace regsecret::plugin {
namespace {

// The comma goes before each item but the first: a and b give ["a","b"], an empty list gives [].
std::string jsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JSONQuote(items[i]);
  return out + "]";
}

// Decided when compiling, so it describes the binary and not the machine it runs on.
std::string binaryArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

constexpr char kDefaultDocsDir[] = "docs/cli/commands";

// The documentation output directory, bound to --docs-dir.
std::string& docsDir() {
  // Allocated once and never destroyed, so the flag bound to it keeps a valid target until the
  // process ends.
  static std::string* dir = new std::string();
  return *dir;
}

std::string docsDirMessage(const std::string& dir) {
  return "error reading docs output directory '" + dir +
         "', make sure directory exists or provide docs output directory as input value to "
         "'--docs-dir' flag";
}

// A directory that cannot be examined fails with the system's reason; a
// path that is something else than a directory with the message alone.
Result<void> checkDocsDir(const std::string& dir) {
  std::error_code ec;
  std::filesystem::file_status status = std::filesystem::status(platform::FilePath(dir), ec);
  if (ec)
    return Error(docsDirMessage(dir) + ": stat " + dir + ": " +
                 text::LowerFirstAscii(ec.message()));
  if (!std::filesystem::is_directory(status)) return Error(docsDirMessage(dir));
  return {};
}

// The host documents every page under its own name: a link target that does
// not start with it gets it in front.
std::string zolLink(const std::string& target) {
  // "tool.md" becomes "zol_tool.md", while "zol_tool.md" stays as it is.
  return text::HasPrefix(target, "zol") ? target : "zol_" + target;
}

// The plugin root stands below the documentation root only while pages are
// generated; afterwards it is the root of its tree again, as it was.
class DocTreeScope {
 public:
  // The hidden flag is saved in the initialiser list, before the rebuild in the body can touch the
  // plugin root.
  DocTreeScope(cli::Command& plugin_root, PluginDescriptor& descriptor)
      : plugin_root_(plugin_root), hidden_(plugin_root.hidden), doc_root_(newDocRoot()) {
    // The documentation tree refers to the plugin root without owning it.
    rebuildZolCommandTree(doc_root_.get(),
                          std::shared_ptr<cli::Command>(std::shared_ptr<void>(), &plugin_root),
                          descriptor);
  }
  // This body runs before the members are destroyed, so the plugin root is detached while the
  // documentation root still exists.
  ~DocTreeScope() {
    plugin_root_.SetParent(nullptr);
    plugin_root_.hidden = hidden_;
  }
  DocTreeScope(const DocTreeScope&) = delete;
  DocTreeScope& operator=(const DocTreeScope&) = delete;

  cli::Command& root() { return *doc_root_; }

 private:
  static std::shared_ptr<cli::Command> newDocRoot() {
    auto root = std::make_shared<cli::Command>("zol");
    root->short_desc = "The main ZOL CLI";
    root->disable_auto_gen_tag = true;
    return root;
  }

  // A reference, so the plugin root must outlive the scope.
  cli::Command& plugin_root_;
  bool hidden_;
  std::shared_ptr<cli::Command> doc_root_;
};

}  // namespace

Result<void> generatePluginDocs(cli::Command& plugin_root, PluginDescriptor& descriptor,
                                const cli::PageSink& sink) {
  // Must stay alive until the pages are written; its destructor restores the tree on the error
  // path too.
  DocTreeScope docs(plugin_root, descriptor);
  Result<void> generated = cli::GenMarkdownTree(docs.root(), sink, zolLink);
  if (!generated.ok()) return Error("error generating docs " + Quote(generated.error().message()));
  return {};
}

cli::RunFunc getGenDocFn(PluginDescriptor& descriptor) {
  return [&descriptor](cli::Command& self, const cli::Args&) -> Result<void> {
    // The directory is read when the command runs, not when it is built, because flags are parsed
    // in between.
    std::string dir = docsDir().empty() ? kDefaultDocsDir : docsDir();
    if (auto checked = checkDocsDir(dir); !checked.ok()) return checked.error();
    // The plugin root is taken to be the direct parent, so this command must be attached right
    // below it.
    return generatePluginDocs(*self.Parent(), descriptor, cli::DirectoryPageSink(dir));
  };
}

std::string getPluginRuntimeVersion() { return REGSECRET_PLUGIN_RUNTIME_VERSION; }

// Writes the object by hand in a fixed key order. The text fields at the start are written even
// when empty, whereas the hidden flag, lists and maps appear only when set. Strings go through
// JSONQuote, so quotes in a description cannot break the line.
std::string pluginInfoJSON(const PluginDescriptor& d, const std::string& runtime_version, const std::string& arch) {
  std::string out = "{";
  out += "\"name\":" + JSONQuote(d.Name);
  out += ",\"description\":" + JSONQuote(d.Description);
  out += ",\"version\":" + JSONQuote(d.Version);
  out += ",\"buildSHA\":" + JSONQuote(d.BuildSHA);
  out += ",\"digest\":" + JSONQuote(d.Digest);
  out += ",\"group\":" + JSONQuote(d.Group);
  out += ",\"docURL\":" + JSONQuote(d.DocURL);
  if (d.Hidden) out += ",\"hidden\":true";
  out += ",\"completionType\":" + std::to_string(d.CompletionType);
  if (!d.CompletionArgs.empty()) out += ",\"completionArgs\":" + jsonList(d.CompletionArgs);
  if (!d.CompletionCommand.empty()) out += ",\"completionCmd\":" + JSONQuote(d.CompletionCommand);
  if (!d.Aliases.empty()) out += ",\"aliases\":" + jsonList(d.Aliases);
  if (!d.DefaultFeatureFlags.empty()) {
    out += ",\"defaultFeatureFlags\":{";
    bool first = true;
    for (const auto& [name, on] : d.DefaultFeatureFlags) {
      // Flags a on and b off give "a":true,"b":false; the comma depends on `first` because a range
      // loop has no index.
      out += (first ? "" : ",") + JSONQuote(name) + ":" + (on ? "true" : "false");
      first = false;
    }
    out += "}";
  }
  if (!d.CommandMap.empty()) {
    out += ",\"commandMap\":[";
    for (size_t i = 0; i < d.CommandMap.size(); ++i) {
      const CommandMapEntry& e = d.CommandMap[i];
      // Entries after the first open with ",{", which keeps the array free of a trailing comma.
      out += (i ? ",{" : "{");
      out += "\"srcPath\":" + JSONQuote(e.SourceCommandPath);
      out += ",\"dstPath\":" + JSONQuote(e.DestinationCommandPath);
      out += ",\"overrides\":" + JSONQuote(e.Overrides);
      out += ",\"description\":" + JSONQuote(e.Description);
      if (!e.Aliases.empty()) out += ",\"aliases\":" + jsonList(e.Aliases);
      out += "}";
    }
    out += "]";
  }
  out += ",\"pluginRuntimeVersion\":" + JSONQuote(runtime_version);
  out += ",\"binaryArch\":" + JSONQuote(arch);
  return out + "}";
}

std::shared_ptr<cli::Command> newDescribeCmd(std::string description) {
  auto cmd = std::make_shared<cli::Command>("describe");
  cmd->short_desc = "Describes the plugin";
  cmd->hidden = true;
  // The text is captured by value, so the command does not depend on the caller's string.
  cmd->run = [description](cli::Command& self, const cli::Args&) -> Result<void> {
    self.io().out << description << "\n";
    return {};
  };
  return cmd;
}

std::shared_ptr<cli::Command> newVersionCmd(std::string version) {
  auto cmd = std::make_shared<cli::Command>("version");
  cmd->short_desc = "Version the plugin";
  cmd->hidden = true;
  cmd->run = [version](cli::Command& self, const cli::Args&) -> Result<void> {
    self.io().out << version << "\n";
    return {};
  };
  return cmd;
}

std::shared_ptr<cli::Command> newInfoCmd(PluginDescriptor& descriptor) {
  auto cmd = std::make_shared<cli::Command>("info");
  cmd->short_desc = "Plugin info";
  cmd->hidden = true;
  cmd->run = [&descriptor](cli::Command& self, const cli::Args&) -> Result<void> {
    // Has to come before the descriptor is copied and printed, so that changes it makes to the
    // descriptor reach the JSON.
    updateCommandLevelMapEntries(self, descriptor);
    PluginDescriptor copy = descriptor;
    self.io().out << pluginInfoJSON(copy, getPluginRuntimeVersion(), binaryArch()) << "\n";
    return {};
  };
  return cmd;
}

std::shared_ptr<cli::Command> newPostInstallCmd(PluginDescriptor& descriptor) {
  auto cmd = std::make_shared<cli::Command>("post-install");
  cmd->short_desc = "Run post install configuration for a plugin";
  cmd->long_desc = cmd->short_desc;
  cmd->hidden = true;
  cmd->silence_usage = true;
  cmd->run = [&descriptor](cli::Command&, const cli::Args&) -> Result<void> {
    // A plugin without a hook succeeds silently; otherwise the hook's own result becomes the
    // command's.
    if (!descriptor.PostInstallHook) return {};
    return descriptor.PostInstallHook();
  };
  return cmd;
}

std::shared_ptr<cli::Command> newGenDocsCmd(PluginDescriptor& descriptor) {
  auto cmd = std::make_shared<cli::Command>("generate-docs");
  cmd->short_desc = "Generate the command documentation for all subcommands";
  cmd->hidden = true;
  // The flag writes into the one string shared by the process, which the run action reads back.
  cmd->LocalFlags().String(&docsDir(), "docs-dir", "d", kDefaultDocsDir,
                           "destination for docs output");
  cmd->run = getGenDocFn(descriptor);
  return cmd;
}

std::shared_ptr<cli::Command> newLintCmd() {
  auto cmd = std::make_shared<cli::Command>("lint");
  cmd->short_desc = "Lint the command structure of the plugin";
  cmd->long_desc =
      "Lint this command's full flag and cmd tree. The cmd or flag will be skipped when annotated with 'no-lint'";
  cmd->hidden = true;
  cmd->silence_usage = true;
  cmd->run = [](cli::Command& self, const cli::Args&) -> Result<void> {
    // The linter is created from this command when it runs, and a failure to create it is returned
    // as it is.
    Result<lint::CommandLintRunner> linter = lint::NewCommandLinter(self);
    if (!linter.ok()) return linter.error();
    // A successful run prints nothing. On failure the findings are output first, and the returned
    // error only says that linting failed.
    if (linter->Run()) return {};
    linter->Output();
    return Error("command linting failed");
  };
  return cmd;
}

}  // namespace regsecret::plugin
