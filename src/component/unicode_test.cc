/*
 * Checks display width, UTF-8 decoding, case mapping and character classes against literal
 * expectations. The width and decoding tests loop over tables of cases and trace the text, so a
 * failure names its input. The tests share no state and can run in any order.
 */
#include "component/unicode.h"

#include <gtest/gtest.h>

namespace regsecret::component {
namespace unicode_test {
namespace {

TEST(DisplayWidthTest, WideCharactersTwoColumnsEscapesAndMarksNone) {
  struct Case {
    std::string text;
    int want;
  };
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"héllo", 5},                    // two-byte letter
      {"e\xcc\x81", 1},                // e + combining acute
      {"日本語", 6},                   // CJK ideographs
      {"ｈｉ", 4},                     // fullwidth Latin
      {"한국", 4},                     // Hangul syllables
      {"\xf0\x9f\x98\x80", 2},         // emoji
      {"\x1b[31mred\x1b[0m", 3},       // colour on and off
      {"\x1b[1;38;5;208mx\x1b[m", 1},  // several parameters, none
      {"a\x1b[Kb", 2},                 // erase line
      {"\x1b[1234mx", 7},              // not a sequence: ESC counts 0, the rest 1 each
      {"\x1b]0;t\x07", 4},             // other escapes are not skipped
      {"a\tb", 2},                     // controls take no column
      {"\xff", 1},                     // invalid byte: one replacement character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, DisplayWidth(c.text));
  }
}

// Each rejected byte must be consumed alone, so that decoding picks up again at the very next
// byte: in e2 28 a1 the '(' survives between two replacements.
TEST(DecodeRuneTest, InvalidSequencesDecodeAsOneReplacementPerByte) {
  struct Case {
    std::string text;
    std::vector<char32_t> want;
  };
  const Case cases[] = {
      {"a\xc3\xa9", {'a', 0xE9}},
      {"\xe2\x82\xac", {0x20AC}},
      {"\xf0\x9f\x98\x80", {0x1F600}},
      {"\xc3", {kRuneError}},                                  // truncated
      {"\xc0\xaf", {kRuneError, kRuneError}},                  // overlong
      {"\xed\xa0\x80", {kRuneError, kRuneError, kRuneError}},  // surrogate
      {"\xe2\x28\xa1", {kRuneError, '(', kRuneError}},
      {"\xf5\x80", {kRuneError, kRuneError}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char32_t> got;
    // DecodeRune advances pos itself; the loop ends because it consumes at least one byte per
    // call.
    for (std::size_t pos = 0; pos < c.text.size();) got.push_back(DecodeRune(c.text, pos));
    EXPECT_EQ(std::u32string(c.want.begin(), c.want.end()), std::u32string(got.begin(), got.end()));
  }
}

TEST(CaseMappingTest, MapsLettersOfManyScripts) {
  // The last sigma becomes σ and not the word-final ς, because runes are mapped one by one without
  // regard to their neighbours.
  EXPECT_EQ("exit code äöü éñ ç œ ǆ σασ ωмир ա",
            ToLowerString("EXIT Code ÄÖÜ ÉÑ Ç Œ Ǆ ΣΑΣ ΩМИР Ա"));
  // Both σ and ς map to Σ, while ß has no single-rune capital and stays.
  EXPECT_EQ("PULL SECRET ÄÖÜ ÉÑ Œ ΣΑΣ МИР ß 日本",
            ToUpperString("pull secret äöü éñ œ σας мир ß 日本"));
  EXPECT_EQ("i", ToLowerString("İ"));
  // The literals are split because a hex escape takes in every hex digit that follows, and "b" is
  // one.
  EXPECT_EQ(
      "a\xef\xbf\xbd"
      "b",
      ToLowerString("A\xff"
                    "B"));
}

TEST(CharacterClassTest, LettersAndDigitsBeyondASCII) {
  for (char32_t r : {U'a', U'Z', U'é', U'ß', U'Ω', U'ж', U'日', U'ー'})
    EXPECT_TRUE(IsLetter(r)) << static_cast<unsigned>(r);
  for (char32_t r : {U'1', U'_', U' ', U'-', U'٣', U'€'})
    EXPECT_FALSE(IsLetter(r)) << static_cast<unsigned>(r);
  for (char32_t r : {U'0', U'9', U'٣', U'５'}) EXPECT_TRUE(IsDigit(r)) << static_cast<unsigned>(r);
  // A fraction and a Roman numeral have numeric values but are not decimal digits.
  for (char32_t r : {U'a', U'½', U'Ⅳ'}) EXPECT_FALSE(IsDigit(r)) << static_cast<unsigned>(r);
  EXPECT_EQ(3, DigitValue(U'٣'));
  EXPECT_EQ(5, DigitValue(U'５'));
}

}  // namespace
}  // namespace unicode_test
}  // namespace regsecret::component
