/*
 * Checks double, single and back quotes on plain text, escapes, invalid UTF-8 and code points that
 * do not print.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

namespace regsecret {
namespace quote_test {
namespace {

TEST(QuoteTest, EscapesLikeMessagesExpect) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"registry-secret", "\"registry-secret\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"ümlaut ℹ", "\"ümlaut ℹ\""},
      {"\xff", "\"\\xff\""},
      {"\u2028", "\"\\u2028\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.want, Quote(c.in));
  }
}

TEST(QuoteTest, RunesInSingleQuotes) {
  EXPECT_EQ("'x'", QuoteRune('x'));
  EXPECT_EQ("'\\''", QuoteRune('\''));
  EXPECT_EQ("'\\n'", QuoteRune('\n'));
  // Only the enclosing kind of quote is escaped, so a double quote stands bare here.
  EXPECT_EQ("'\"'", QuoteRune('"'));
}

TEST(QuoteTest, BackQuotesWherePossible) {
  EXPECT_EQ("`foo`", BackQuote("foo"));
  EXPECT_EQ("\"tab\\there\"", BackQuote("tab\there"));  // a tab is a control character too
  EXPECT_EQ("\"has`tick\"", BackQuote("has`tick"));
  EXPECT_EQ("\"ctl\\n\"", BackQuote("ctl\n"));
  EXPECT_EQ("[`foo` `bar`]", BackQuoteList({"foo", "bar"}));
  EXPECT_EQ("[]", BackQuoteList({}));
  EXPECT_EQ("\"bad\\xff\"", BackQuote("bad\xff"));
  // Valid UTF-8, but invisible between back quotes, so it falls back to the escaped form.
  EXPECT_EQ("\"\\ufeff\"", BackQuote("\ufeff"));
  EXPECT_EQ("`\ufffd`", BackQuote("\ufffd"));  // a real replacement character
}

}  // namespace
}  // namespace quote_test
}  // namespace regsecret
