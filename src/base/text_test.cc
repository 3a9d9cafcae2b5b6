/*
 * Checks the text helpers against literal byte sequences: decoding with its rejections, the cut
 * point for text that arrives in pieces, and Unicode-aware trimming beside ASCII-only trimming.
 * The two table-driven tests print the input of a failing row through SCOPED_TRACE, since the rows
 * share the same assertions.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace regsecret::text {
namespace text_test {
namespace {

TEST(TextTest, TrimRightSpaceRemovesEveryUnicodeSpace) {
  EXPECT_EQ("word", TrimRightSpace("word  \t\n"));
  // The leading spaces must survive, and the trailing run mixes two-byte, three-byte and ASCII
  // spaces.
  EXPECT_EQ("  word", TrimRightSpace("  word\u00a0\u3000\r\n"));
  EXPECT_EQ("", TrimRightSpace(" \t"));
  // ℹ is E2 84 B9 and U+2029 is E2 80 A9. They share a lead byte, so trimming has to compare whole
  // characters.
  EXPECT_EQ("ℹ", TrimRightSpace("ℹ\u2029"));
}

TEST(TextTest, FieldsSplitsAtRunsOfSpace) {
  EXPECT_EQ((std::vector<std::string>{"registry", "add"}), Fields("  registry   add "));
  EXPECT_TRUE(Fields(" \t ").empty());
}

TEST(TextTest, CountsCodePoints) {
  EXPECT_EQ(3u, RuneCount("ℹx✖"));
  // The literal is split because a hex escape takes in all hex digits that follow: "\xffa" would
  // be read as one escape.
  EXPECT_EQ(2u, RuneCount("\xff"
                          "a"));
}

TEST(TextTest, DecodesValidAndRejectsMalformedUtf8) {
  struct Case {
    std::string in;
    char32_t rune;
    size_t advance;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\u00fc", 0xFC, 2},
      {"\u2139", 0x2139, 3},
      {"\U0001F600", 0x1F600, 4},
      {"\xc0\x80", 0xFFFD, 1},          // overlong
      {"\xe0\x80\x80", 0xFFFD, 1},      // overlong
      {"\xed\xa0\x80", 0xFFFD, 1},      // surrogate
      {"\xf4\x90\x80\x80", 0xFFFD, 1},  // beyond U+10FFFF
      {"\xe2\x84", 0xFFFD, 1},          // truncated
      {"\xe2x\xb9", 0xFFFD, 1},         // bad continuation
      {"\x80", 0xFFFD, 1},
      {"\xff", 0xFFFD, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    size_t pos = 0;
    EXPECT_EQ(c.rune, DecodeRune(c.in, pos));
    // The position matters as much as the rune: a malformed sequence must advance by one, whatever
    // length its lead byte announced.
    EXPECT_EQ(c.advance, pos);
    // Malformed rows cannot make the round trip, because AppendRune would write the three bytes of
    // U+FFFD instead of the input.
    if (c.rune != 0xFFFD) {
      std::string encoded;
      AppendRune(encoded, c.rune);
      EXPECT_EQ(c.in, encoded);
    }
  }
}

TEST(TextTest, CompleteUtf8PrefixHoldsBackOnlyACharacterCutShort) {
  struct Case {
    std::string text;
    size_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xE2\x84\xB9", 4},          // "aℹ", whole
      {"a\xE2\x84", 1},               // ℹ missing its last byte
      {"a\xE2", 1},                    // ℹ's lead byte alone
      {"\xC3", 0},                     // ü's lead byte alone
      {"\xF0\x9F\x98", 0},           // a four-byte character missing one byte
      {"\xF0\x9F\x98\x80", 4},      // and whole
      {"a\x80", 2},                    // a stray continuation byte is passed on
      {"a\xFF", 2},                    // so is a byte no character starts with
      {"\x80\x80\x80\x80\x80", 5},  // no lead byte within a character's length
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(c.want, text::CompleteUtf8Prefix(c.text));
  }
}

TEST(TextTest, SmallHelpers) {
  EXPECT_EQ("a b", TrimSpace("\u3000 a b\t\n"));
  EXPECT_EQ("", TrimSpace(""));
  EXPECT_EQ("text/plain", TrimAsciiSpace(" \t\v\ftext/plain\r\n"));
  EXPECT_EQ("a \t b", TrimAsciiSpace("a \t b"));
  // U+3000 is white space to TrimSpace but stays here, while the ASCII space after the letter
  // goes.
  EXPECT_EQ("\u3000a", TrimAsciiSpace("\u3000a "));  // ASCII only
  EXPECT_EQ("", TrimAsciiSpace(" \r\n"));
  EXPECT_EQ("mixed-case 123", ToLowerAscii("MiXeD-CaSe 123"));
  EXPECT_EQ("\u00dc", ToLowerAscii("\u00dc"));  // ASCII only
  EXPECT_EQ("a, b, c", Join({"a", "b", "c"}, ", "));
  EXPECT_EQ("", Join({}, ", "));
  EXPECT_TRUE(HasPrefix("group", "gr"));
  EXPECT_TRUE(HasPrefix("group", ""));
  EXPECT_FALSE(HasPrefix("gr", "group"));
  EXPECT_EQ("no such file or directory", LowerFirstAscii("No such file or directory"));
  EXPECT_EQ("\u00dcber", LowerFirstAscii("\u00dcber"));
  EXPECT_EQ("", LowerFirstAscii(""));
}

}  // namespace
}  // namespace text_test
}  // namespace regsecret::text
