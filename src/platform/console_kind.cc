/*
 * Matches a pipe name from left to right with two small steps that advance a shared position: take
 * consumes a fixed word, skip a run of at least one character of a class.
 */
#include "platform/console_kind.h"

namespace regsecret::platform {
namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiHexDigit(char c) {
  return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsCygwinPtyPipeName(std::string_view name) {
  std::string_view::size_type pos = 0;
  // A mismatch leaves pos where it was, so an alternative such as "to" can be tried after "from".
  auto take = [&](std::string_view word) {
    if (name.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
  };
  auto skip = [&](bool (*is)(char)) {
    std::string_view::size_type start = pos;
    while (pos < name.size() && is(name[pos])) ++pos;
    return pos > start;
  };
  if (!take("\\cygwin-") && !take("\\msys-")) return false;
  if (!skip(isAsciiHexDigit) || !take("-pty") || !skip(isAsciiDigit) || !take("-")) return false;
  if (!take("from") && !take("to")) return false;
  return take("-master") && pos == name.size();
}

}  // namespace regsecret::platform
