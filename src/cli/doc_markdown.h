#ifndef REGSECRET_CLI_DOC_MARKDOWN_H_
#define REGSECRET_CLI_DOC_MARKDOWN_H_

#include <functional>
#include <string>

#include "base/result.h"
#include "cli/command.h"

namespace regsecret::cli {

// Turns the file name of a linked page (its command path with "_" for every
// space, and ".md") into the link target written on the page.
using LinkHandler = std::function<std::string(const std::string& file_name)>;

// Receives the pages of a tree one by one, in order of writing: the page's
// file name and its whole text. A failure stops the walk.
using PageSink = std::function<Result<void>(const std::string& file_name, const std::string& page)>;

// The Markdown page of one command. The command is first given what help
// output gives it: the help command (when it has subcommands) and its
// -h/--help flag. `generated_on` is the date of the generation stamp, which
// is written only when neither the command nor an ancestor switched it off.
std::string GenMarkdown(Command& cmd, const LinkHandler& link_handler,
                        const std::string& generated_on);

// The pages of the command and of every available command below it:
// first the children's pages (in order of name, recursively), then the
// command's own page.
Result<void> GenMarkdownTree(Command& cmd, const PageSink& sink, const LinkHandler& link_handler);

// A sink that writes each page into a file of that name in `dir`, created or
// emptied first. Failures read like the system reports them
// ("open DIR/zol.md: is a directory").
PageSink DirectoryPageSink(const std::string& dir);

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_DOC_MARKDOWN_H_
