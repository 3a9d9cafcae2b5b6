/*
 * Checks the YAML reader on small and generated texts: what a parsed document gives back, how
 * refused input is reported, and how the alias budget follows the text length. The table of
 * refusals compares whole messages, libyaml's own wording included, so a library that words a
 * problem differently would fail it.
 */
#include "kube/yaml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace regsecret::kube {
namespace yaml_document_test {
namespace {

// Collects direct children only: a mapping gives keys and values in turn, and a nested collection
// gives an empty string.
std::vector<std::string> scalars(const YamlNode& node) {
  std::vector<std::string> out;
  for (const YamlNode& item : node) out.emplace_back(item.Scalar());
  return out;
}

TEST(YamlDocumentTest, ReadsTheFirstDocumentWithAliasesAsTheNodesTheyName) {
  // The unclosed sequence after "---" would be a syntax error, so an ok result shows that parsing
  // stopped at the end of the first document.
  Result<YamlDocument> doc = ParseYamlDocument(
      "plain: [1, '2', ~, \"\", !!str x]\n"
      "shared: &s {k: v}\n"
      "again: *s\n"
      "empty: {}\n"
      "---\n"
      "second: [");  // never read
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  const YamlNode root = doc->root();
  ASSERT_TRUE(root.IsMap());
  ASSERT_EQ(4u, root.size());
  std::vector<YamlNode> values;
  std::vector<std::string> keys;
  for (auto it = root.begin(); it != root.end(); ++it) {
    keys.emplace_back((*it).Scalar());
    // The inner step moves from the key to its value, and the loop's own step moves on to the next
    // key.
    values.push_back(*++it);
  }
  EXPECT_EQ((std::vector<std::string>{"plain", "shared", "again", "empty"}), keys);

  const YamlNode& list = values[0];
  ASSERT_TRUE(list.IsSequence());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "~", "", "x"}), scalars(list));
  std::vector<bool> plain, null;
  for (const YamlNode& item : list) {
    plain.push_back(item.Plain());
    null.push_back(item.IsNull());
  }
  // Quotes or a tag take the plain mark away, so of the five items only 1 and ~ keep it, and the
  // quoted "" is not null.
  EXPECT_EQ((std::vector<bool>{true, false, true, false, false}), plain);
  EXPECT_EQ((std::vector<bool>{false, false, true, false, false}), null);

  for (const YamlNode& mapping : {values[1], values[2]}) {
    ASSERT_TRUE(mapping.IsMap());
    EXPECT_EQ((std::vector<std::string>{"k", "v"}), scalars(mapping));
  }
  EXPECT_TRUE(values[3].IsMap());
  EXPECT_EQ(0u, values[3].size());
  // This mapping is the last node stored, so a begin() that pointed at the following node would
  // run past the array.
  EXPECT_FALSE(values[3].begin() != values[3].end());

  for (const char* nothing : {"", "# only a comment\n"}) {
    Result<YamlDocument> empty = ParseYamlDocument(nothing);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
  }
}

std::string nestedBlockMappings(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += std::string(i, ' ') + "k:\n";
  return text;
}

// Nine lists of nine aliases to the list before: 9^8 copies of "lol" in a
// few hundred bytes.
std::string aliasBomb() {
  std::string text = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  std::string previous = "a";
  for (char name = 'b'; name <= 'i'; ++name) {
    text += std::string(1, name) + ": &" + name + " [";
    for (int i = 0; i < 9; ++i) text += (i == 0 ? "*" : ", *") + previous;
    text += "]\n";
    previous = std::string(1, name);
  }
  return text;
}

TEST(YamlDocumentTest, RefusesHostileShapesNamingTheProblemAndThePlace) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // The raw NUL case passes its length, 12, because the string would otherwise end at the NUL.
  // libyaml's reader refuses that one, while the escaped NUL gets through to the check in Build.
  const Case cases[] = {
      {"flow nesting", std::string(3000, '['),
       "yaml: line 1, column 513: too deeply nested: more than 512 levels"},
      {"block nesting", nestedBlockMappings(3000),
       "yaml: line 513, column 513: too deeply nested: more than 512 levels"},
      {"alias bomb", aliasBomb(),
       "yaml: line 7, column 8: too much aliasing (an alias bomb?): with *f the aliases repeat "
       "more than 4194304 bytes of the document"},
      {"anchor inside itself", "a: &a [x, *a]\n",
       "yaml: line 1, column 11: anchor 'a' value contains itself"},
      {"alias before its anchor", "a: *b\nb: &b x\n",
       "yaml: line 1, column 4: unknown anchor 'b' referenced"},
      {"unclosed flow", "clusters: [a, b\n",
       "yaml: line 2, column 1: did not find expected ',' or ']' (while parsing a flow sequence "
       "at line 1, column 11)"},
      {"tab indentation", "a:\n\t- b\n",
       "yaml: line 2, column 1: found character that cannot start any token (while scanning for "
       "the next token)"},
      {"bad UTF-8 in a value", "a: b\nserver: \"https://h\xC3\x28\"\n",
       "yaml: line 2, column 20: invalid trailing UTF-8 octet (0x28)"},
      {"stray byte", "{\"server\":\xC1\"x\"}",
       "yaml: line 1, column 12: invalid trailing UTF-8 octet (0x22)"},
      {"NUL inside a value", std::string("a: b\nc: d\0e\n", 12),
       "yaml: line 2, column 5: control characters are not allowed (0x00)"},
      {"escaped NUL", "user:\n  token: \"a\\0b\"\n",
       "yaml: line 2, column 10: a value holds a NUL character (\\0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<YamlDocument> doc = ParseYamlDocument(c.text);
    ASSERT_FALSE(doc.ok());
    EXPECT_EQ(c.want, doc.error().message());
  }

  YamlLimits small;
  small.max_bytes = 8;
  Result<YamlDocument> long_text = ParseYamlDocument("a: 123456\n", small);
  ASSERT_FALSE(long_text.ok());
  EXPECT_EQ("yaml: the document is 10 bytes long, past the limit of 8 bytes",
            long_text.error().message());
  YamlLimits few;
  few.max_nodes = 4;
  // The mapping, a, its empty value and b fill the four allowed nodes; the empty value of b,
  // placed at the comma in column 6, is the fifth.
  Result<YamlDocument> many = ParseYamlDocument("{a, b, c}\n", few);  // 7 nodes in 10 bytes
  ASSERT_FALSE(many.ok());
  EXPECT_EQ("yaml: line 1, column 6: too many nodes: more than 4", many.error().message());
}

TEST(YamlDocumentTest, AliasesUpToTheBudgetAreRead) {
  // 400,000 aliases to a 9-byte scalar: about 4 MB of copies, just within the floor.
  std::string text = "x: &x 12345678\nl: [";
  for (int i = 0; i < 400000; ++i) text += i == 0 ? "*x" : ",*x";
  text += "]\n";
  Result<YamlDocument> doc = ParseYamlDocument(text);
  ASSERT_TRUE(doc.ok()) << doc.error().message();

  // The budget grows with the document: a larger text may repeat as much as it holds.
  YamlLimits tight;
  // The text is 1200020 bytes long and outweighs the floor of 1000. At 9 per alias, the 133336th
  // brings the total to 1200024 and is refused.
  tight.min_alias_budget = 1000;
  Result<YamlDocument> refused = ParseYamlDocument(text, tight);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(std::string::npos,
            refused.error().message().find("with *x the aliases repeat more than 1200020 bytes"))
      << refused.error().message();
}

}  // namespace
}  // namespace yaml_document_test
}  // namespace regsecret::kube
