/*
 * Writes an ObjectList as a YAML block sequence with one mapping per object and the keys in
 * natural order. EncodeYAML sorts the names and encodes the labels once, then walks the objects,
 * sending non-empty lists to appendSequence and other values to appendInlineValue. Strings and
 * keys both pass through AppendYAMLString, which replaces invalid UTF-8 before chooseStyle picks
 * the quoting. Text that would read back as a number, boolean, null or date is quoted, so it stays
 * a string. The helpers append to the caller's buffer and keep no state.
 */
#include "component/yaml_encode.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <variant>
#include <vector>

#include "base/float_format.h"
#include "component/unicode.h"

namespace regsecret::component {
namespace {

// ---- Key order ----

std::vector<char32_t> runesOf(std::string_view s) {
  // Rune indexes let NaturalLess look back as well as ahead. A rune takes at least one byte, so
  // the reserved size is enough.
  std::vector<char32_t> runes;
  runes.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) runes.push_back(DecodeRune(s, pos));
  return runes;
}

// Compares the digit runs a[from, a_end) and b[from, b_end) by value. With
// `prefixed`, both runs continue an equal number that has a non-zero digit,
// so their leading zeros count.
int compareDigitRuns(const std::vector<char32_t>& a, std::size_t a_end,
                     const std::vector<char32_t>& b, std::size_t b_end, std::size_t from,
                     bool prefixed) {
  std::size_t ai = from, bi = from;
  if (!prefixed) {
    while (ai < a_end && DigitValue(a[ai]) == 0) ++ai;
    while (bi < b_end && DigitValue(b[bi]) == 0) ++bi;
  }
  // Once leading zeros are skipped, the run with more digits is the larger number: "007" against
  // "12" leaves one digit against two. Comparing digit by digit also avoids overflow on long runs.
  if (a_end - ai != b_end - bi) return a_end - ai < b_end - bi ? -1 : 1;
  for (; ai < a_end; ++ai, ++bi) {
    int da = DigitValue(a[ai]), db = DigitValue(b[bi]);
    if (da != db) return da < db ? -1 : 1;
  }
  // Equal values can still be spelled differently, as "1" and "01", and two empty runs end here
  // too. The caller breaks these ties.
  return 0;
}

// ---- Scalars ----

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The words that read as null, a boolean (YAML 1.1 or 1.2), a special float
// or the merge key when written plain.
bool isReservedWord(std::string_view s) {
  // The comparison is exact, so a mixed spelling that is not listed, such as "nO", does not count
  // as reserved.
  static constexpr std::string_view kWords[] = {
      "~",     "null",  "Null",  "NULL",  "true",  "True", "TRUE", "false", "False", "FALSE",
      "y",     "Y",     "yes",   "Yes",   "YES",   "n",    "N",    "no",    "No",    "NO",
      "on",    "On",    "ON",    "off",   "Off",   "OFF",  ".inf", ".Inf",  ".INF",  "+.inf",
      "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", ".nan", ".NaN", ".NAN",  "<<"};
  return std::find(std::begin(kWords), std::end(kWords), s) != std::end(kWords);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  // Advances the shared index past a run of digits and returns its length, so a caller can tell a
  // missing run from a present one.
  const auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && isAsciiDigit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      // The count is ignored because "5." is a number even without a fraction, whereas "." alone
      // was refused above.
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  // Leftover text means the whole is not a number: "1.2.3" stops at the second dot.
  return i == s.size();
}

// [-+]?0[xX][0-9a-fA-F]+, 0[oO][0-7]+ or 0[bB][01]+.
bool isPrefixedInteger(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  // A prefix needs at least one digit after it, so "0x" is not a number. The size check also
  // covers the read of s[1].
  if (s.size() < 3 || s[0] != '0') return false;
  std::string_view digits = s.substr(2);
  switch (s[1]) {
    case 'x':
    case 'X':
      return digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    case 'o':
    case 'O':
      return digits.find_first_not_of("01234567") == std::string_view::npos;
    case 'b':
    case 'B':
      return digits.find_first_not_of("01") == std::string_view::npos;
    default:
      return false;
  }
}

// YAML 1.1 sexagesimal numbers: [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool isBase60Number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !isAsciiDigit(s[i])) return false;
  while (i < s.size() && (isAsciiDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && isAsciiDigit(s[i]) && i - start < 2) ++i;
    // A two-digit group must stay below 60: "12:59" passes and "12:60" does not. In "1:234" the
    // group takes only 23, and the left-over 4 fails the final check.
    if (i == start || (i - start == 2 && s[start] > '5')) return false;
    ++groups;
  }
  // Digits without a colon are left to the decimal test.
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (isAsciiDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

// Anything shaped like a YAML timestamp (2001-12-14, 2001-12-14t21:59:43.10-05:00,
// 2001-12-14 21:59:43.10 -5). Erring towards quoting is harmless.
bool looksLikeTimestamp(std::string_view s) {
  // The length test comes first because it guards the reads of s[4] and s[5].
  if (s.size() < 6 || s[4] != '-' || !isAsciiDigit(s[5])) return false;
  for (int i = 0; i < 4; ++i) {
    if (!isAsciiDigit(s[i])) return false;
  }
  // Only the character set is checked, not the calendar, so "2024-99-99" counts as a timestamp as
  // well.
  return s.find_first_not_of("0123456789-:.TtZz +\t") == std::string_view::npos;
}

// Whether a plain scalar s would read back as something other than a string.
bool readsAsOtherType(std::string_view s) {
  if (isReservedWord(s)) return true;
  // Needs a non-empty s; chooseStyle has returned for the empty string before it calls this.
  char c = s[0];
  if (c == '.') return isDecimalNumber(s);
  if (!isAsciiDigit(c) && c != '+' && c != '-') return false;
  if (looksLikeTimestamp(s) || isBase60Number(s)) return true;
  std::string plain(s);
  // YAML 1.1 allows underscores between digits, so "1_000" is tested as "1000".
  plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
  return isDecimalNumber(plain) || isPrefixedInteger(plain);
}

bool isBreak(char32_t r) {
  return r == '\n' || r == '\r' || r == 0x85 || r == 0x2028 || r == 0x2029;
}

// Tab is left out, so text containing one is double-quoted and the tab is written as an escape.
// The byte order mark and the surrogates are left out too.
bool isPrintable(char32_t r) {
  return r == '\n' || (r >= 0x20 && r <= 0x7E) || r == 0x85 || (r >= 0xA0 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD && r != 0xFEFF) || (r >= 0x10000 && r <= 0x10FFFF);
}

// Single quotes can escape nothing but the quote itself, so they serve only printable text on one
// line. Double quotes can express any rune.
enum class Style { kPlain, kSingleQuoted, kDoubleQuoted };

Style chooseStyle(std::string_view s) {
  // An empty plain scalar would read back as null.
  if (s.empty()) return Style::kDoubleQuoted;
  bool plain = true;
  // At the start of a line these would be document markers. "---" ends up single-quoted.
  if (s.size() >= 3 && (s.starts_with("---") || s.starts_with("...")) &&
      (s.size() == 3 || s[3] == ' ' || s[3] == '\t' || s[3] == '\n' || s[3] == '\r')) {
    plain = false;
  }
  bool preceded_by_space = true;
  for (std::size_t pos = 0; pos < s.size();) {
    const bool first = pos == 0;
    const char32_t r = DecodeRune(s, pos);
    const bool last = pos == s.size();
    // Returns at once, since neither of the other styles can carry an escape.
    if (!isPrintable(r) || isBreak(r)) return Style::kDoubleQuoted;
    std::size_t after = pos;
    // Testing last first keeps s[after] in bounds. The look-ahead decodes through a copy of pos,
    // so the loop does not skip a rune.
    const bool followed_by_space = last || s[after] == ' ' || isBreak(DecodeRune(s, after));
    if (first) {
      // The bound on r keeps the cast to char from turning a larger rune into one of these
      // indicators.
      if (r < 0x80 && std::string_view("#,[]{}&*!|>'\"%@`").find(static_cast<char>(r)) !=
                          std::string_view::npos) {
        plain = false;
      }
      // "- x" and a lone "-" need quotes, while "-x" stays plain.
      if ((r == '?' || r == ':' || r == '-') && followed_by_space) plain = false;
    } else {
      // A colon ends a key only before a space or the end, so "a: b" is quoted and "a:b" is not.
      if (r == ':' && followed_by_space) plain = false;
      // A number sign opens a comment only after a space: "a #b" is quoted, "a#b" is not.
      if (r == '#' && preceded_by_space) plain = false;
    }
    // A reader strips spaces at the ends of a plain scalar.
    if (r == ' ' && (first || last)) plain = false;
    preceded_by_space = r == ' ';
  }
  // Comes after the loop and overrides its result, so a string that looks like another type gets
  // double quotes whatever else it contains.
  if (readsAsOtherType(s)) return Style::kDoubleQuoted;
  return plain ? Style::kPlain : Style::kSingleQuoted;
}

// Writes the highest digit first and pads with zeros to the given count: 0x7 with two digits gives
// "07".
void appendHex(std::string& out, char32_t r, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
}

// In the switch, continue moves on to the next rune after a short escape is written, while break
// leads to the printable test below. The short escapes must come first because isPrintable accepts
// line feed, quote and backslash.
void appendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    char32_t r = DecodeRune(s, pos);
    switch (r) {
      case 0x00:
        out += "\\0";
        continue;
      case 0x07:
        out += "\\a";
        continue;
      case 0x08:
        out += "\\b";
        continue;
      case 0x09:
        out += "\\t";
        continue;
      case 0x0A:
        out += "\\n";
        continue;
      case 0x0B:
        out += "\\v";
        continue;
      case 0x0C:
        out += "\\f";
        continue;
      case 0x0D:
        out += "\\r";
        continue;
      case 0x1B:
        out += "\\e";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case 0x85:
        out += "\\N";
        continue;
      case 0x2028:
        out += "\\L";
        continue;
      case 0x2029:
        out += "\\P";
        continue;
      default:
        break;
    }
    if (isPrintable(r)) {
      // Copies the source bytes unchanged, which relies on AppendYAMLString having replaced
      // invalid ones.
      out.append(s, start, pos - start);
    } else if (r <= 0xFF) {
      out += "\\x";
      appendHex(out, r, 2);
    } else if (r <= 0xFFFF) {
      out += "\\u";
      appendHex(out, r, 4);
    } else {
      out += "\\U";
      appendHex(out, r, 8);
    }
  }
  out += '"';
}

// Doubling is the one escape in this style: 'a becomes '''a'. Going byte by byte is enough, as a
// quote byte never occurs inside a longer UTF-8 sequence.
void appendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

bool isValidUTF8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t start = pos;
    // A genuine U+FFFD in the text takes three bytes; the same rune from a single byte marks an
    // invalid one.
    if (DecodeRune(s, pos) == kRuneError && pos - start == 1) return false;
  }
  return true;
}

std::string sanitizedUTF8(std::string_view s) {
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) AppendRune(out, DecodeRune(s, pos));
  return out;
}

// ---- Documents ----

std::string floatText(double v) {
  // NaN and the infinities need YAML's own spellings. The sign of a NaN is dropped.
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  return FormatFloat(v);
}

// Null stands for both "not a list" and "an empty list", as both are written inline. The pointer
// refers into the cell and is valid only as long as the cell's value.
const Cell::List* nonEmptyList(const Cell& cell) {
  const Cell::List* list = std::get_if<Cell::List>(&cell.value());
  return list != nullptr && !list->empty() ? list : nullptr;
}

// A value that fits on its line: a scalar or an empty sequence.
void appendInlineValue(std::string& out, const Cell& cell) {
  const Cell::Value& v = cell.value();
  if (std::holds_alternative<std::nullptr_t>(v)) {
    out += "null";
  } else if (const bool* b = std::get_if<bool>(&v)) {
    out += *b ? "true" : "false";
  } else if (const std::int64_t* i = std::get_if<std::int64_t>(&v)) {
    out += std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&v)) {
    out += floatText(*d);
  } else if (const std::string* s = std::get_if<std::string>(&v)) {
    // A string "true" comes out quoted and so stays distinct from the bare boolean.
    AppendYAMLString(out, *s);
  } else {
    // Both callers send non-empty lists to appendSequence, so a list that gets here has no items.
    out += "[]";
  }
}

// A block sequence whose items start at column `indent`; with `inline_first`
// the first item continues the current line (a sequence inside a sequence).
void appendSequence(std::string& out, const Cell::List& list, std::size_t indent,
                    bool inline_first) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // At indent 4, [[1, 2], 3] gives "- - 1" at column 4, "- 2" at column 6 and "- 3" at column 4.
    if (i > 0 || !inline_first) out.append(indent, ' ');
    out += "- ";
    if (const Cell::List* nested = nonEmptyList(list[i])) {
      // The nested items line up just past the two columns of "- ". The nested call ends its own
      // lines, so no line feed is added here.
      appendSequence(out, *nested, indent + 2, true);
    } else {
      appendInlineValue(out, list[i]);
      out += '\n';
    }
  }
}

constexpr std::size_t kIndent = 4;
// Members of an object stand two columns in, just past the "- ".
constexpr std::size_t kMemberIndent = 2;

}  // namespace

// The first differing rune decides. Numbers compare by value, so "a2" sorts before "a10".
bool NaturalLess(std::string_view a_text, std::string_view b_text) {
  const std::vector<char32_t> a = runesOf(a_text), b = runesOf(b_text);
  bool after_digit = false;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      after_digit = IsDigit(a[i]);
      continue;
    }
    const bool a_letter = IsLetter(a[i]), b_letter = IsLetter(b[i]);
    if (a_letter && b_letter) return a[i] < b[i];
    // Straight after a digit the letter sorts first, since the other number may go on: "1a" <
    // "10". Elsewhere the letter sorts last: "a1" < "ab".
    if (a_letter || b_letter) return after_digit ? a_letter : b_letter;
    // A zero inside a number that already has a non-zero digit is not a
    // leading zero: "a19" < "a100".
    bool prefixed = false;
    if (a[i] == '0' || b[i] == '0') {
      // Looking back in a alone is enough because both texts are equal before i. For "a19" and
      // "a100" it finds the 1, so the runs "9" and "00" keep their lengths and the shorter one is
      // less.
      for (std::size_t j = i; j-- > 0 && IsDigit(a[j]);) {
        if (a[j] != '0') {
          prefixed = true;
          break;
        }
      }
    }
    std::size_t a_end = i, b_end = i;
    while (a_end < a.size() && IsDigit(a[a_end])) ++a_end;
    while (b_end < b.size() && IsDigit(b[b_end])) ++b_end;
    if (int c = compareDigitRuns(a, a_end, b, b_end, i, prefixed); c != 0) return c < 0;
    // With equal values, fewer leading zeros come first: "a1" < "a01".
    if (a_end != b_end) return a_end < b_end;
    // Reached, for example, by two punctuation marks, whose digit runs are both empty.
    return a[i] < b[i];
  }
  // One text is a prefix of the other. Equal texts give false, as std::sort requires of its
  // comparison.
  return a.size() < b.size();
}

void AppendYAMLString(std::string& out, std::string_view s) {
  if (!isValidUTF8(s)) {
    // The cleaned copy is valid UTF-8, so the call goes only one level deeper.
    AppendYAMLString(out, sanitizedUTF8(s));
    return;
  }
  switch (chooseStyle(s)) {
    case Style::kPlain:
      out += s;
      break;
    case Style::kSingleQuoted:
      appendSingleQuoted(out, s);
      break;
    case Style::kDoubleQuoted:
      appendDoubleQuoted(out, s);
      break;
  }
}

std::string EncodeYAML(const ObjectList& objects) {
  if (objects.size() == 0) return "[]\n";
  const std::vector<std::string>& names = objects.names();
  // Indexes are sorted instead of names because Get and labels are both addressed by the original
  // name index.
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&names](std::size_t a, std::size_t b) { return NaturalLess(names[a], names[b]); });
  std::vector<std::string> labels(names.size());
  for (std::size_t name = 0; name < names.size(); ++name) {
    AppendYAMLString(labels[name], names[name]);
    labels[name] += ':';
  }

  std::string out;
  for (std::size_t object = 0; object < objects.size(); ++object) {
    bool first = true;
    for (std::size_t name : order) {
      const Cell* value = objects.Get(object, name);
      // A member without a cell is left out, unlike a cell that holds null, which is written as
      // "null".
      if (value == nullptr) continue;
      // The dash goes to the first member actually written, which need not be the first name in
      // the order.
      out += first ? "- " : "  ";
      first = false;
      out += labels[name];
      if (const Cell::List* list = nonEmptyList(*value)) {
        out += '\n';
        // Integer division makes this 4 * (6 / 4) = 4, so the items stand two columns to the right
        // of their key.
        appendSequence(out, *list, kIndent * ((kMemberIndent + kIndent) / kIndent), false);
      } else {
        out += ' ';
        appendInlineValue(out, *value);
        out += '\n';
      }
    }
    // An object with no members still gets an entry, so the sequence has one item per object.
    if (first) out += "- {}\n";
  }
  return out;
}

}  // namespace regsecret::component
