#include "component/ask_for_confirmation.h"

#include <istream>
#include <string>

namespace regsecret::component {
namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads "one word on a line": blanks, the word, then only blanks up to the
// line feed or end of input. Consumes input only up to where reading stops.
bool readOneWordLine(std::istream& in, std::string& word) {
  int c = in.get();
  while (c != EOF && isBlank(c)) c = in.get();
  if (c == EOF || c == '\n') return false;
  while (c != EOF && c != '\n' && !isBlank(c)) {
    word += static_cast<char>(c);
    c = in.get();
  }
  while (c != EOF && isBlank(c)) c = in.get();
  return c == EOF || c == '\n';
}

}  // namespace

Result<void> AskForConfirmation(std::string_view message, Console& io) {
  io.out << std::string(message) + " [y/N]: " << std::flush;
  std::string word;
  if (!readOneWordLine(io.in, word) || (word != "y" && word != "Y")) {
    return Error("aborted", ErrorKind::kAborted);
  }
  return {};
}

}  // namespace regsecret::component
