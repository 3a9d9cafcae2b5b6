#ifndef REGSECRET_CLI_DOC_MAN_H_
#define REGSECRET_CLI_DOC_MAN_H_

#include <string>

#include "base/result.h"
#include "cli/command.h"
#include "cli/doc_markdown.h"

namespace regsecret::cli {

// What the title line of every page says besides the command: the date
// ("December 2026": the release's, so that pages made twice are the same),
// the source ("registry-secret v3.6.3") and the manual's name.
struct ManHeader {
  std::string date;
  std::string source;
  std::string manual;
};

// The manual page (roff, section 1) of one command: name, synopsis,
// description, options, inherited options, examples and the pages of its
// parent and children. Its file name is the command path with "-" for every
// space and ".1" ("registry-secret-registry-add.1").
std::string GenManPage(Command& cmd, const ManHeader& header);
std::string ManPageFileName(const Command& cmd);

// The pages of the command and of every available command below it (the
// commands a user can run: not hidden, deprecated or help topics), the
// children's first.
Result<void> GenManTree(Command& cmd, const ManHeader& header, const PageSink& sink);

}  // namespace regsecret::cli

#endif  // REGSECRET_CLI_DOC_MAN_H_
