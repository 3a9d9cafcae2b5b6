/*
 * Sends a small record type through the codec and back: ParseJson makes a Json value of the text,
 * Decode fills the record, and Encode writes it again. The DecodeFields and EncodeFields overloads
 * tell the codec which members the record models. The last tests leave the record aside and check
 * the errors of ParseJson and DumpJson.
 */
#include "kube/json.h"

#include <gtest/gtest.h>

namespace regsecret::kube {
namespace json_test {
namespace {

// A record with one modelled member of each kind the decoder offers.
struct Inner {
  std::string Value;
  // Stays null, not an empty object, when the text had no unmodelled member.
  Json UnknownFields;
};
struct Record {
  std::string Name;
  int64_t Count = 0;
  std::map<std::string, std::string> Labels;
  std::vector<std::string> Tags;
  Inner Child;
  std::vector<Inner> Children;
  Json UnknownFields;
};

void DecodeFields(ObjectDecoder& d, Inner& out) { d.String("value", out.Value); }
void EncodeFields(ObjectEncoder& e, const Inner& in) { e.String("value", in.Value); }
// A member named here but not in EncodeFields would be taken out of the unknown ones and then not
// written back.
void DecodeFields(ObjectDecoder& d, Record& out) {
  d.String("name", out.Name);
  d.Int64("count", out.Count);
  d.StringMap("labels", out.Labels);
  d.StringList("tags", out.Tags);
  d.Object("child", out.Child);
  d.ObjectList("children", out.Children);
}
void EncodeFields(ObjectEncoder& e, const Record& in) {
  e.String("name", in.Name);
  e.Int64("count", in.Count);
  e.StringMap("labels", in.Labels);
  e.StringList("tags", in.Tags);
  e.Object("child", in.Child, Presence::kOmitEmpty);
  e.ObjectList("children", in.Children, Presence::kOmitEmpty);
}

// Uses EXPECT because the ASSERT macros return without a value, which a function returning a
// Record cannot do.
Record decode(const std::string& text) {
  Record record;
  Result<Json> json = ParseJson(text);
  EXPECT_TRUE(json.ok());
  Result<void> r = Decode(std::move(json).value(), record, "Record");
  EXPECT_TRUE(r.ok()) << r.error().message();
  return record;
}

TEST(JsonCodecTest, KeepsUnknownMembersAtEveryLevel) {
  Record record = decode(
      R"({"x":1,"name":"n","child":{"value":"v","y":[1,2]},"children":[{"z":null},{"value":"w"}],"count":3,"w":{}})");
  EXPECT_EQ("n", record.Name);
  EXPECT_EQ(3, record.Count);
  EXPECT_EQ("v", record.Child.Value);
  EXPECT_EQ(R"({"x":1,"w":{}})", record.UnknownFields.dump());
  EXPECT_EQ(R"({"y":[1,2]})", record.Child.UnknownFields.dump());
  ASSERT_EQ(2u, record.Children.size());
  EXPECT_EQ(R"({"z":null})", record.Children[0].UnknownFields.dump());
  EXPECT_TRUE(record.Children[1].UnknownFields.is_null());
  // Modelled members first, in their order, then the unknown ones.
  EXPECT_EQ(
      R"({"name":"n","count":3,"child":{"value":"v","y":[1,2]},"children":[{"z":null},{"value":"w"}],"x":1,"w":{}})",
      Encode(record).dump());
}

TEST(JsonCodecTest, ReadsNullAsZeroAndOmitsEmptyOnWrite) {
  // A null in a list or map still counts as an entry: [null,"t"] gives two strings, and the label
  // a keeps its key.
  Record record =
      decode(R"({"name":null,"count":null,"labels":{"a":null},"tags":[null,"t"],"child":null})");
  EXPECT_EQ("", record.Name);
  EXPECT_EQ((std::map<std::string, std::string>{{"a", ""}}), record.Labels);
  EXPECT_EQ((std::vector<std::string>{"", "t"}), record.Tags);
  EXPECT_TRUE(record.UnknownFields.is_null());
  EXPECT_EQ(R"({})", Encode(Record{}).dump());
}

TEST(JsonCodecTest, UnknownMemberCannotReplaceOmittedModelledOne) {
  Record record;
  // The record's own name is empty and so omitted, which leaves a gap that the stale one must not
  // fill.
  record.UnknownFields = Json::parse(R"({"name":"stale","other":1})");
  EXPECT_EQ(R"({"other":1})", Encode(record).dump());
}

TEST(JsonCodecTest, ParseErrorNamesPositionNotInput) {
  // The text is 16 characters long and its string is not closed, so the error falls at column 17,
  // one past the end.
  Result<Json> json = ParseJson(R"({"token":"s3cr3t)");
  ASSERT_FALSE(json.ok());
  EXPECT_EQ(std::string::npos, json.error().message().find("s3cr3t")) << json.error().message();
  EXPECT_NE(std::string::npos, json.error().message().find("column 17")) << json.error().message();
}

// Found by fuzzing: the parser ended the input at a NUL byte, so an answer
// with anything after one was read as the text before it.
TEST(JsonCodecTest, ParseRefusesNulBytes) {
  // The lengths are given because a std::string made from a bare literal stops at the first NUL:
  // "9\0" would be just 9.
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {std::string("{}\0garbage", 10), "parse error at line 1, column 3"},
      {std::string("9\0", 2), "parse error at line 1, column 2"},
      {std::string("{\"a\":\n \"x\0y\"}", 14), "parse error at line 2, column 4"},
  };
  for (const auto& c : cases) {
    Result<Json> json = ParseJson(c.text);
    ASSERT_FALSE(json.ok());
    EXPECT_EQ(c.want + ": syntax error while parsing value - invalid character NUL",
              json.error().message());
  }
}

TEST(JsonCodecTest, DumpFailsOnInvalidUTF8) {
  // The byte c3 opens a two-byte UTF-8 sequence whose second byte is missing. The next check shows
  // a complete é written as it is, not as an escape.
  EXPECT_FALSE(DumpJson(Json("\xc3")).ok());
  EXPECT_EQ(R"({"a":"é"})", *DumpJson(Json::parse(R"({"a":"é"})")));
}

}  // namespace
}  // namespace json_test
}  // namespace regsecret::kube
