/*
 * Renders a command as a roff manual page and walks a command tree, handing each page to a sink.
 * GenManPage builds the page from top to bottom and leaves out optional sections that would be
 * empty. Text from the commands and the header passes through roff(), while macros and font
 * changes are added around it unescaped. The same dashed command path serves as page name,
 * reference and file name, so they agree.
 */
#include "cli/doc_man.h"

#include <vector>

namespace regsecret::cli {
namespace {

std::string dashed(std::string path) {
  for (char& c : path) {
    if (c == ' ') c = '-';
  }
  return path;
}

// Text as roff reads it literally: backslashes escaped, a line that would
// start with a control character ('.' or ') guarded, and hyphens written as
// the minus sign that can be copied into a shell.
std::string roff(const std::string& text) {
  std::string out;
  // True at first because the text may be placed at the start of an output line. Where it is not,
  // the guard does no harm, as "\&" prints nothing. For example, ".a-b" becomes "\&.a\-b".
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

std::string preformatted(const std::string& text) {
  std::string body = roff(text);
  // ".fi" is a request only at the start of a line; without this newline it would be joined to the
  // text and filling would stay off.
  if (!body.empty() && body.back() != '\n') body += '\n';
  return ".PP\n.RS 4\n.nf\n" + body + ".fi\n.RE\n";
}

std::string options(const FlagSet& flags) {
  std::string out;
  for (const FlagUsage& flag : flags.Usages()) {
    // ".TP" takes the next line as the tag and what follows as the indented text, so the flag and
    // its usage need separate lines.
    out += ".TP\n\\fB" + roff(flag.left) + "\\fR\n" + roff(flag.usage) + "\n";
  }
  return out;
}

std::string reference(const Command& cmd) { return "\\fB" + roff(dashed(cmd.CommandPath())) + "\\fR(1)"; }

Result<void> genTree(Command& cmd, const ManHeader& header, const PageSink& sink) {
  for (Command* child : cmd.Commands()) {
    if (!child->IsDocumented()) continue;
    // The first failure ends the whole walk and goes back up to the caller.
    if (auto r = genTree(*child, header, sink); !r.ok()) return r;
  }
  return sink(ManPageFileName(cmd), GenManPage(cmd, header));
}

}  // namespace

std::string ManPageFileName(const Command& cmd) { return dashed(cmd.CommandPath()) + ".1"; }

std::string GenManPage(Command& cmd, const ManHeader& header) {
  // Must come before the commands and flags are read below, or the page would lack -h/--help. This
  // changes the command, so it cannot be const.
  cmd.InitDefaultHelpCmd();
  cmd.InitDefaultHelpFlag();
  const std::string name = dashed(cmd.CommandPath());
  std::string title;
  // Only ASCII letters are raised, whatever the locale: "top-run" becomes "TOP-RUN".
  for (char c : name) title += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

  std::string page = ".TH \"" + roff(title) + "\" \"1\" \"" + roff(header.date) + "\" \"" +
                     roff(header.source) + "\" \"" + roff(header.manual) + "\"\n";
  page += ".SH NAME\n" + roff(name) + " \\- " + roff(cmd.short_desc) + "\n";
  page += ".SH SYNOPSIS\n";
  if (cmd.Runnable()) {
    page += ".nf\n\\fB" + roff(cmd.UseLine()) + "\\fR\n.fi\n";
  } else {
    page += ".nf\n\\fB" + roff(cmd.CommandPath()) + "\\fR \\fICOMMAND\\fR\n.fi\n";
  }
  page += ".SH DESCRIPTION\n" + roff(cmd.long_desc.empty() ? cmd.short_desc : cmd.long_desc) + "\n";
  // Collected once, because both COMMANDS and SEE ALSO list them.
  std::vector<const Command*> children;
  for (Command* child : cmd.Commands()) {
    if (child->IsDocumented()) children.push_back(child);
  }
  if (!children.empty()) {
    page += ".SH COMMANDS\n";
    for (const Command* child : children) {
      page += ".TP\n" + reference(*child) + "\n" + roff(child->short_desc) + "\n";
    }
  }
  FlagSet local = cmd.NonInheritedFlags();
  if (local.HasAvailableFlags()) page += ".SH OPTIONS\n" + options(local);
  FlagSet inherited = cmd.InheritedFlags();
  if (inherited.HasAvailableFlags()) {
    page += ".SH OPTIONS INHERITED FROM PARENT COMMANDS\n" + options(inherited);
  }
  if (!cmd.example.empty()) page += ".SH EXAMPLES\n" + preformatted(cmd.example);
  std::vector<std::string> see_also;
  // The parent comes first, then the children; every reference but the last ends in a comma.
  if (const Command* parent = cmd.Parent()) see_also.push_back(reference(*parent));
  for (const Command* child : children) see_also.push_back(reference(*child));
  if (!see_also.empty()) {
    page += ".SH SEE ALSO\n";
    for (size_t i = 0; i < see_also.size(); ++i) {
      page += see_also[i] + (i + 1 < see_also.size() ? ",\n" : "\n");
    }
  }
  return page;
}

Result<void> GenManTree(Command& cmd, const ManHeader& header, const PageSink& sink) {
  return genTree(cmd, header, sink);
}

}  // namespace regsecret::cli
