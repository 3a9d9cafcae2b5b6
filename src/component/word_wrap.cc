#include "component/word_wrap.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "component/unicode.h"

namespace regsecret::component {

std::vector<std::string> WrapWords(std::string_view paragraph, int limit) {
  std::vector<std::string_view> words;
  std::vector<int> widths;
  for (std::size_t start = 0;;) {
    std::size_t space = paragraph.find(' ', start);
    std::string_view word = paragraph.substr(start, space - start);
    words.push_back(word);
    widths.push_back(DisplayWidth(word));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  const std::size_t n = words.size();

  // cost[i]: least cost of laying out words i..n-1; next[i]: first word of
  // the line after the one that starts at word i.
  std::vector<std::int64_t> cost(n + 1, 0);
  std::vector<std::size_t> next(n + 1, n);
  std::vector<std::int64_t> prefix(n + 1, 0);  // width of words before i, plus a space each
  for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + widths[i] + 1;
  const auto lineWidth = [&](std::size_t from, std::size_t to) {  // words [from, to)
    return prefix[to] - prefix[from] - 1;
  };
  for (std::size_t i = n; i-- > 0;) {
    if (lineWidth(i, n) <= limit || i + 1 == n) {  // the rest is the last line
      cost[i] = 0;
      next[i] = n;
      continue;
    }
    cost[i] = std::numeric_limits<std::int64_t>::max();
    // Longer lines only get wider. A word wider than the limit stands on a
    // line of its own; every layout has that line, so it costs nothing here.
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::int64_t width = lineWidth(i, j);
      if (width > limit && j > i + 1) break;
      const std::int64_t left = width > limit ? 0 : limit - width;
      std::int64_t c = left * left + cost[j];
      if (c < cost[i]) {
        cost[i] = c;
        next[i] = j;
      }
    }
  }

  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; i = next[i]) {
    std::string line;
    for (std::size_t k = i; k < next[i]; ++k) {
      if (k > i) line += ' ';
      line += words[k];
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

WrappedText WrapText(std::string_view text, int max_width) {
  int widest_piece = 0;
  std::string paragraph;
  paragraph.reserve(text.size());
  for (std::size_t start = 0;;) {
    std::size_t lf = text.find('\n', start);
    std::string_view piece = text.substr(start, lf - start);
    widest_piece = std::max(widest_piece, DisplayWidth(piece));
    if (start > 0) paragraph += ' ';
    paragraph += piece;
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  WrappedText wrapped;
  const int limit = std::min(max_width, widest_piece);
  wrapped.lines = WrapWords(paragraph, limit);
  wrapped.width = limit;
  for (const std::string& line : wrapped.lines) {
    wrapped.width = std::max(wrapped.width, DisplayWidth(line));
  }
  return wrapped;
}

}  // namespace regsecret::component
