/*
 * Runs documents through ListItemSplitter and compares the raw items, the rest and the error text
 * with values written out by hand. The split helper cuts a document at given positions, collects
 * what the handler receives and stops at the first error. Cuts show that results do not depend on
 * where pieces end. The last two tests make their own splitter, as they need another handler or a
 * smaller bound.
 */
#include "kube/list_item_splitter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kube/json.h"

namespace regsecret::kube {
namespace list_item_splitter_test {
namespace {

using ::testing::ElementsAreArray;

// What a splitter made of a document.
struct Split {
  std::vector<std::string> items;
  std::string rest;
  std::optional<Error> error;
};

// Feeds `document` in pieces cut at `cuts` (positions in the document).
Split split(std::string_view document, const std::vector<size_t>& cuts = {}) {
  Split out;
  long expected_index = 0;
  ListItemSplitter splitter([&](std::string_view item, long index) -> Result<void> {
    // Indexes must count up from 0 without gaps or repeats, also across pieces.
    EXPECT_EQ(expected_index++, index);
    out.items.emplace_back(item);
    return {};
  });
  size_t at = 0;
  std::vector<size_t> ends = cuts;
  // The end of the document closes the last piece. A cut at 11 feeds bytes 0 to 10, then the
  // remainder; a cut at 0 feeds an empty piece first.
  ends.push_back(document.size());
  for (size_t end : ends) {
    if (Result<void> r = splitter.Feed(document.substr(at, end - at)); !r.ok()) {
      out.error = r.error();
      return out;
    }
    at = end;
  }
  out.rest = splitter.TakeRest();
  return out;
}

// A small list with every hard case: escaped quotes and backslashes,
// brackets and commas inside strings, nesting, scalars, white space, a
// member named items deeper down, and members after the items.
const std::string kDocument =
    "{\"kind\" : \"SecretList\", \"metadata\":{\"items\":[1,2]},\n"
    " \"items\" : [ {\"a\":\"x\\\"]}\\\\\",\"b\":[[1],{\"c\":\"[{,\"}]} ,\n"
    "\t\"s\\\"]\", 42, null ,[] ,{}\n"
    "], \"note\":\"items\"}";
// Items are raw text: escapes stay as written, and the white space around each item is dropped.
const std::vector<std::string> kItems = {
    "{\"a\":\"x\\\"]}\\\\\",\"b\":[[1],{\"c\":\"[{,\"}]}", "\"s\\\"]\"", "42", "null", "[]", "{}"};
// White space inside the brackets goes too, but the bytes outside them stay, including the nested
// items array in metadata.
const std::string kRest =
    "{\"kind\" : \"SecretList\", \"metadata\":{\"items\":[1,2]},\n"
    " \"items\" : [], \"note\":\"items\"}";

TEST(ListItemSplitterTest, FindsTheItemsWhereverThePiecesAreCut) {
  Split whole = split(kDocument);
  ASSERT_FALSE(whole.error) << whole.error->message();
  EXPECT_THAT(whole.items, ElementsAreArray(kItems));
  EXPECT_EQ(kRest, whole.rest);
  EXPECT_TRUE(ParseJson(whole.rest).ok());

  // Among the cuts are ones inside 42 and between a backslash and the quote after it, where state
  // must carry over. The first and last cut give an empty piece.
  for (size_t cut = 0; cut <= kDocument.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Split two = split(kDocument, {cut});
    ASSERT_FALSE(two.error) << two.error->message();
    EXPECT_THAT(two.items, ElementsAreArray(kItems));
    EXPECT_EQ(kRest, two.rest);
  }
  std::vector<size_t> every_byte;
  for (size_t cut = 1; cut < kDocument.size(); ++cut) every_byte.push_back(cut);
  Split bytes = split(kDocument, every_byte);
  EXPECT_THAT(bytes.items, ElementsAreArray(kItems));
  EXPECT_EQ(kRest, bytes.rest);
}

TEST(ListItemSplitterTest, OnlySplitsTheTopLevelItemsArray) {
  struct Case {
    std::string name;
    std::string document;
    std::vector<std::string> items;
    std::string rest;
  };
  // The escaped name keeps its spelling in the rest, since it is decoded only for the comparison.
  // In the last case the quote after the backslash must not end the name.
  const Case cases[] = {
      {"empty list", R"({"items":[]})", {}, R"({"items":[]})"},
      {"empty list with white space", "{\"items\":[ \n ]}", {}, R"({"items":[]})"},
      {"no items member",
       R"({"kind":"Status","status":"Failure","code":500})",
       {},
       R"({"kind":"Status","status":"Failure","code":500})"},
      {"null items", R"({"items":null})", {}, R"({"items":null})"},
      {"items only nested",
       R"({"a":{"items":[{}]},"b":[{"items":[1]}]})",
       {},
       R"({"a":{"items":[{}]},"b":[{"items":[1]}]})"},
      {"items as a value",
       R"({"a":"items","b":["items",[1]]})",
       {},
       R"({"a":"items","b":["items",[1]]})"},
      {"escaped member name",
       R"({"it\u0065ms":[{"x":1}]})",
       {R"({"x":1})"},
       R"({"it\u0065ms":[]})"},
      {"a top-level array", R"([{"items":[1]}])", {}, R"([{"items":[1]}])"},
      {"name with a quote",
       R"({"a\"":"items","items":[true]})",
       {"true"},
       R"({"a\"":"items","items":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Split s = split(c.document);
    ASSERT_FALSE(s.error) << s.error->message();
    EXPECT_THAT(s.items, ElementsAreArray(c.items));
    EXPECT_EQ(c.rest, s.rest);
  }
}

TEST(ListItemSplitterTest, RejectsBrokenSeparatorsBetweenItems) {
  struct Case {
    std::string document;
    std::string want;
  };
  // The prefix {"items":[ takes 10 bytes, so the first item starts at byte 11. In [1,,2] the
  // second comma is byte 13, and in [{} {}] the second object starts at byte 14.
  const Case cases[] = {
      {R"({"items":[1,,2]})", "syntax error at byte 13 of the list: expected a list item"},
      {R"({"items":[,1]})", "syntax error at byte 11 of the list: expected a list item"},
      {R"({"items":[1,]})", "syntax error at byte 13 of the list: expected a list item"},
      {R"({"items":[{} {}]})",
       "syntax error at byte 14 of the list: expected ',' or ']' after a list item"},
      // A parser keeps the last of two, the split would have given the first.
      {R"({"items":[],"items":[1]})",
       "the list answer has a second \"items\" member (ending at byte 19)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    // With the cut at 11, byte 13 is index 1 of the second piece, and the message must still say
    // 11 + 1 + 1 = 13.
    for (size_t cut : {size_t{0}, size_t{11}}) {
      Split s = split(c.document, {cut});
      ASSERT_TRUE(s.error);
      EXPECT_EQ(c.want, s.error->message());
    }
  }
}

TEST(ListItemSplitterTest, BodyCutShortLeavesARestThatDoesNotParse) {
  const std::string document = R"({"kind":"SecretList","items":[{"a":1},{"b":"x"}]})";
  for (size_t end = 1; end < document.size(); ++end) {
    SCOPED_TRACE("ends after " + std::to_string(end));
    Split s = split(document.substr(0, end));
    // Feed cannot know that more was due, and items complete before the cut have already been
    // handed out. Only parsing the rest shows that the list was short.
    ASSERT_FALSE(s.error);
    EXPECT_FALSE(ParseJson(s.rest).ok()) << s.rest;
  }
}

TEST(ListItemSplitterTest, HandlerErrorStopsTheSplitAsItIs) {
  int calls = 0;
  ListItemSplitter splitter([&](std::string_view, long) -> Result<void> {
    ++calls;
    return Error("visitor stopped", ErrorKind::kNotFound);
  });
  // The three items arrive in one piece, so a single call shows that Feed returns at once instead
  // of going on to the next item.
  Result<void> r = splitter.Feed(R"({"items":[1,2,3]})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ("visitor stopped", r.error().message());
  EXPECT_EQ(ErrorKind::kNotFound, r.error().kind());
  EXPECT_EQ(1, calls);
}

// An answer that never ends, inside an item or around the items, stops at
// the bound instead of growing the buffer; items up to the bound pass.
TEST(ListItemSplitterTest, NoPartGrowsPastTheBound) {
  struct Case {
    std::string document;
    std::string want;
  };
  const std::string endless_string = "\"" + std::string(100, 'x');
  // In the first case the 8-byte item passes and the next starts at 10 + 8 + 1 + 1 = byte 20. In
  // the third the rest fails at its 17th byte, inside "SecretList", before the endless string is
  // reached.
  const Case cases[] = {
      {R"({"items":[12345678,)" + endless_string,
       "item 1 of the list (from byte 20) is longer than 16 bytes"},
      {R"({"items":[{"a":[[[[[[[[[[[[[[[[[[)",
       "item 0 of the list (from byte 11) is longer than 16 bytes"},
      {R"({"kind":"SecretList","metadata":{"x":)" + endless_string,
       "the list answer is longer than 16 bytes outside its items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    std::vector<std::string> items;
    ListItemSplitter splitter(
        [&](std::string_view item, long) -> Result<void> {
          items.emplace_back(item);
          return {};
        },
        16);
    Result<void> fed;
    for (char byte : c.document) {  // byte by byte: the bound holds across pieces
      fed = splitter.Feed(std::string_view(&byte, 1));
      if (!fed.ok()) break;
    }
    ASSERT_FALSE(fed.ok());
    EXPECT_EQ(c.want, fed.error().message());
  }
}

}  // namespace
}  // namespace list_item_splitter_test
}  // namespace regsecret::kube
