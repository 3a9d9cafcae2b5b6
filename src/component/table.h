#ifndef REGSECRET_COMPONENT_TABLE_H_
#define REGSECRET_COMPONENT_TABLE_H_

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace regsecret::component {

// The widest a column grows before its texts are wrapped.
inline constexpr int kMaxColumnWidth = 80;

// How a header key is printed: "_" becomes a space, a "." becomes a space
// unless both its neighbours are digits, spaces or absent (so "1.2" keeps its
// dot and "a.b" loses it), the result is trimmed and upper-cased. A non-empty
// key that trims to nothing becomes a single space.
std::string FormatHeader(std::string_view key);

// Appends a borderless, left-aligned table to out. Every line is two spaces,
// the cells padded to their column's width and separated by two spaces, two
// spaces and a line feed; the header comes first, with each of its lines
// formatted by FormatHeader. Texts wider than kMaxColumnWidth are wrapped,
// and a row takes as many lines as its tallest cell. A row prints only the
// cells it has (rows may be shorter than the header, never longer). With no
// headers nothing is printed.
void AppendTable(std::string& out, const std::vector<std::string>& headers,
                 const std::vector<std::vector<std::string>>& rows);
// The same table written to `out` row by row, without the whole text in
// memory at once.
void WriteTable(std::ostream& out, const std::vector<std::string>& headers,
                const std::vector<std::vector<std::string>>& rows);

}  // namespace regsecret::component

#endif  // REGSECRET_COMPONENT_TABLE_H_
