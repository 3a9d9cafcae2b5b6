/*
 * Renders commands as Markdown pages and sends a whole tree of them to a sink. GenMarkdownTree
 * settles the date once, then genTree goes depth first, rendering each command with GenMarkdown
 * and passing on its file name and text until the sink fails. Pages and links take their names
 * from the same function, so they match unless a link handler changes the target.
 * DirectoryPageSink supplies the sink that writes to disk.
 */
#include "cli/doc_markdown.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "base/quote.h"
#include "base/text.h"
#include "platform/file_path.h"
#include "platform/local_time.h"

namespace regsecret::cli {
namespace {

std::string fileNameOf(const std::string& command_path) {
  std::string name = command_path;
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  return name + ".md";
}

// Climbs from the command to the root, so a switch set on one command also covers everything below
// it.
bool stampSwitchedOff(const Command& cmd) {
  for (const Command* c = &cmd; c != nullptr; c = c->Parent()) {
    if (c->disable_auto_gen_tag) return true;
  }
  return false;
}

std::string linkLine(const std::string& path, const std::string& short_desc,
                     const LinkHandler& link_handler) {
  std::string target = fileNameOf(path);
  // An empty handler leaves the plain file name as the target, "top_tool.md" for "top tool".
  if (link_handler) target = link_handler(target);
  return "* [" + path + "](" + target + ")\t - " + short_desc + "\n";
}

std::string seeAlso(const Command& cmd, const LinkHandler& link_handler) {
  std::string links;
  if (const Command* parent = cmd.Parent())
    links += linkLine(parent->CommandPath(), parent->short_desc, link_handler);
  for (Command* child : cmd.Commands()) {
    if (child->IsDocumented())
      links += linkLine(child->CommandPath(), child->short_desc, link_handler);
  }
  // Without a parent or documented children the heading is dropped too.
  if (links.empty()) return "";
  return "### SEE ALSO\n\n" + links + "\n";
}

// The text must already end in a newline, or the closing fence would stick to its last line.
// Callers therefore add one to the use line and the example.
std::string fenced(const std::string& text) { return "```\n" + text + "```\n\n"; }

std::string today() {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  platform::LocalTime now = platform::ToLocalTime(std::time(nullptr));
  // The day is not padded and months count from 1: 5 March 2026 gives "5-Mar-2026". The fixed
  // names keep the stamp independent of the locale.
  return std::to_string(now.day) + "-" + kMonths[now.month - 1] + "-" + std::to_string(now.year);
}

// The system's reason in the lower-case form the rest of our messages use.
std::string systemReason(int error) { return text::LowerFirstAscii(std::strerror(error)); }

// Serves the early returns of writeFile, where an error is already being reported and the result
// of closing can be ignored.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

Result<void> writeFile(const std::string& path, const std::string& content) {
  // Cleared so that a nonzero value after a failure comes from the calls below. If they set none,
  // EACCES or EIO stands in.
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(platform::OpenFile(path, "wb"));
  if (!file) return Error("open " + path + ": " + systemReason(errno != 0 ? errno : EACCES));
  if (std::fwrite(content.data(), 1, content.size(), file.get()) != content.size()) {
    return Error("write " + path + ": " + systemReason(errno != 0 ? errno : EIO));
  }
  // Buffered bytes may reach the disk only now, so a full disk can first show up here. release()
  // gives up ownership, or the file would be closed twice.
  if (std::fclose(file.release()) != 0)
    return Error("close " + path + ": " + systemReason(errno != 0 ? errno : EIO));
  return {};
}

Result<void> genTree(Command& cmd, const PageSink& sink, const LinkHandler& link_handler,
                     const std::string& generated_on) {
  for (Command* child : cmd.Commands()) {
    if (!child->IsDocumented()) continue;
    if (auto r = genTree(*child, sink, link_handler, generated_on); !r.ok()) return r;
  }
  std::string page = GenMarkdown(cmd, link_handler, generated_on);
  return sink(fileNameOf(cmd.CommandPath()), page);
}

}  // namespace

std::string GenMarkdown(Command& cmd, const LinkHandler& link_handler,
                        const std::string& generated_on) {
  // Has to precede the flag and command lists below, so that they include the help entries.
  cmd.InitDefaultHelpCmd();
  cmd.InitDefaultHelpFlag();

  std::string page = "## " + cmd.CommandPath() + "\n\n" + cmd.short_desc + "\n\n";
  if (!cmd.long_desc.empty()) page += "### Synopsis\n\n" + cmd.long_desc + "\n\n";
  if (cmd.Runnable()) page += fenced(cmd.UseLine() + "\n");
  if (!cmd.example.empty()) page += "### Examples\n\n" + fenced(cmd.example + "\n");
  FlagSet local = cmd.NonInheritedFlags();
  if (local.HasAvailableFlags()) page += "### Options\n\n" + fenced(local.FlagUsages());
  FlagSet inherited = cmd.InheritedFlags();
  if (inherited.HasAvailableFlags()) {
    page += "### Options inherited from parent commands\n\n" + fenced(inherited.FlagUsages());
  }
  page += seeAlso(cmd, link_handler);
  if (!stampSwitchedOff(cmd)) page += "###### Auto generated on " + generated_on + "\n";
  return page;
}

// If the starting command is switched off, so are all those below it, and the empty date never
// reaches a page.
Result<void> GenMarkdownTree(Command& cmd, const PageSink& sink, const LinkHandler& link_handler) {
  // One date for the whole run, and none asked for when no page is stamped.
  std::string generated_on = stampSwitchedOff(cmd) ? "" : today();
  return genTree(cmd, sink, link_handler, generated_on);
}

PageSink DirectoryPageSink(const std::string& dir) {
  // Captures a copy of the directory, so the sink may outlive the caller's string.
  return [dir](const std::string& file_name, const std::string& page) -> Result<void> {
    std::string path =
        platform::FilePathText((platform::FilePath(dir) / file_name).lexically_normal());
    return writeFile(path, page);
  };
}

}  // namespace regsecret::cli
