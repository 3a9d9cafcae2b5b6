#include "component/word_wrap.h"

#include <gtest/gtest.h>

namespace regsecret::component {
namespace word_wrap_test {
namespace {

using Lines = std::vector<std::string>;

TEST(WrapWordsTest, MinimisesSquaredLeftoverNotGreedy) {
  struct Case {
    std::string text;
    int limit;
    Lines want;
  };
  const Case cases[] = {
      // Greedy would give "aaa bb" / "cc" / "ddddd" (cost 16); 9 + 1 is less.
      {"aaa bb cc ddddd", 6, {"aaa", "bb cc", "ddddd"}},
      {"fits on one line", 16, {"fits on one line"}},
      {"a b c", 3, {"a b", "c"}},
      // A word wider than the limit stands alone; the others keep the limit.
      {"tiny enormousword x", 4, {"tiny", "enormousword", "x"}},
      {"ab cd enormousword ef gh", 5, {"ab cd", "enormousword", "ef gh"}},
      {"aaaa bbbb cc enormousword", 9, {"aaaa", "bbbb cc", "enormousword"}},
      {"enormousword", 4, {"enormousword"}},
      // Runs of spaces are kept as empty words.
      {"a  b", 2, {"a ", "b"}},
      {"", 0, {""}},
      // Wide characters count two columns.
      {"日本 語", 4, {"日本", "語"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "' limit " + std::to_string(c.limit));
    EXPECT_EQ(c.want, WrapWords(c.text, c.limit));
  }
}

TEST(WrapTextTest, JoinsPiecesAndLimitsToWidestPieceOr80) {
  WrappedText two = WrapText("ab\ncd", 80);
  EXPECT_EQ((Lines{"ab", "cd"}), two.lines);
  EXPECT_EQ(2, two.width);

  WrappedText joined = WrapText("one two\nthree", 80);
  EXPECT_EQ((Lines{"one two", "three"}), joined.lines);
  EXPECT_EQ(7, joined.width);

  // A 100-column text wraps at 80 and asks for the full 80 columns.
  std::string text;
  for (int i = 0; i < 10; ++i) text += i ? " 123456789" : "123456789";
  text += "x";
  ASSERT_EQ(100u, text.size());
  WrappedText wrapped = WrapText(text, 80);
  ASSERT_EQ(2u, wrapped.lines.size());
  EXPECT_EQ(79u, wrapped.lines[0].size());
  EXPECT_EQ(80, wrapped.width);

  // An unbreakable word wider than the maximum widens the column.
  WrappedText wide = WrapText(std::string(90, 'w') + " z", 80);
  EXPECT_EQ((Lines{std::string(90, 'w'), "z"}), wide.lines);
  EXPECT_EQ(90, wide.width);

  // The other words still wrap at 80, not at the long word's width.
  WrappedText mixed = WrapText(std::string(90, 'Y') + " ab " + std::string(100, 'X'), 80);
  EXPECT_EQ((Lines{std::string(90, 'Y'), "ab", std::string(100, 'X')}), mixed.lines);
  EXPECT_EQ(100, mixed.width);
}

}  // namespace
}  // namespace word_wrap_test
}  // namespace regsecret::component
