#ifndef REGSECRET_COMPONENT_WORD_WRAP_H_
#define REGSECRET_COMPONENT_WORD_WRAP_H_

#include <string>
#include <string_view>
#include <vector>

namespace regsecret::component {

// Breaks a paragraph into lines at single spaces (so runs of spaces survive
// as empty words). Words are never split: a word wider than the limit
// stands on a line of its own. Among the breaks whose other lines all fit the
// limit, the one with the least sum of squared leftover widths over every
// line but the last is chosen; on a tie the earliest break wins. Widths are
// display widths.
std::vector<std::string> WrapWords(std::string_view paragraph, int limit);

// A text laid out for a table column.
struct WrappedText {
  std::vector<std::string> lines;
  int width = 0;  // the column width the text asks for
};

// Splits the text at line feeds, rejoins the pieces with single spaces and
// wraps the result to min(max_width, widest piece). The width asked for is
// the larger of that limit and the widest line after wrapping.
WrappedText WrapText(std::string_view text, int max_width);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_WORD_WRAP_H_
