/*
 * Checks option parsing, value conversion and the help table against fixed expected texts. The
 * parse tests build a fresh ParseFixture for each case, because Parse writes through the pointers
 * given at registration and marks the shared Flag objects as changed, so a reused set would carry
 * one case's results into the next. They compare the positional words and a one-line dump of the
 * targets, or the exact error message. The value tests call Set directly without a FlagSet, and
 * the help tests register their own flags to cover the rendering rules.
 */
#include "cli/flag_set.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/text.h"
#include "testing/tri_state_value.h"

namespace regsecret::cli {
namespace flag_set_test {
namespace {

using optionalBool = testing::TriStateValue;

// The flags of a list-like command: two booleans that can share a dash, a
// text with a short form, a number and an optional-value flag.
struct ParseFixture {
  bool all = false, yes = false;
  std::string name;
  std::int32_t verbose = 0;
  FlagSet flags;

  // The set keeps the addresses of this object's members, so a copied fixture would have flags
  // that still write to the original. Construct it in place in each test.
  ParseFixture() {
    flags.Bool(&all, "all", "A", false, "all of them");
    flags.Bool(&yes, "yes", "y", false, "no questions");
    flags.String(&name, "name", "n", "", "the name");
    flags.Int32(&verbose, "verbose", "", 0, "log level");
    // A bare "--mark" stores this text, which is why the word after it stays positional. Var
    // returns the flag by reference so that the text can be set after registration.
    flags.Var(std::make_shared<optionalBool>(), "mark", "", "optional mark").no_opt_def_value =
        "true";
  }

  // Puts all targets into one string, so a case also fails when an option changes a flag it should
  // leave alone. std::to_string turns a bool into 0 or 1. The mark flag has no variable here, so
  // its text is read back through Lookup.
  std::string state() const {
    return "A=" + std::to_string(all) + " y=" + std::to_string(yes) + " n=" + name +
           " v=" + std::to_string(verbose) + " mark=" + flags.Lookup("mark")->value->String();
  }
};

// Letters behind one dash are read from left to right until one needs a value. That one takes the
// rest of the word or, if nothing is left, the next word whatever it looks like: "-Anfoo" sets A
// and stores foo, "-nAy" stores Ay, and "-n --" stores "--" instead of ending the options.
// Booleans and mark take a value only after "=", so "--all false" leaves A at 1 and returns false
// as a positional word.
TEST(FlagSetParseTest, ReadsOptionSyntax) {
  struct Case {
    std::vector<std::string> args;
    std::string want_positional;  // joined with "|"
    std::string want_state;
  };
  // Only the first "=" separates name and value, so "-n=a=b" stores a=b. The first free "--" is
  // dropped and ends the options, which makes a later "--" positional, while a lone "-" is an
  // ordinary word and parsing goes on after it. For a repeated flag the last value wins.
  const Case cases[] = {
      {{}, "", "A=0 y=0 n= v=0 mark="},
      {{"-Ay"}, "", "A=1 y=1 n= v=0 mark="},
      {{"-yA", "x"}, "x", "A=1 y=1 n= v=0 mark="},
      {{"-nfoo"}, "", "A=0 y=0 n=foo v=0 mark="},
      {{"-n=foo"}, "", "A=0 y=0 n=foo v=0 mark="},
      {{"-n", "foo"}, "", "A=0 y=0 n=foo v=0 mark="},
      {{"-n="}, "", "A=0 y=0 n= v=0 mark="},
      {{"-n=a=b"}, "", "A=0 y=0 n=a=b v=0 mark="},
      {{"-Anfoo"}, "", "A=1 y=0 n=foo v=0 mark="},
      {{"-An", "foo"}, "", "A=1 y=0 n=foo v=0 mark="},
      {{"-nAy"}, "", "A=0 y=0 n=Ay v=0 mark="},
      {{"-n", "-y"}, "", "A=0 y=0 n=-y v=0 mark="},
      {{"-n", "--"}, "", "A=0 y=0 n=-- v=0 mark="},
      {{"-y=false"}, "", "A=0 y=0 n= v=0 mark="},
      {{"-Ay=false"}, "", "A=1 y=0 n= v=0 mark="},
      {{"--name=a=b"}, "", "A=0 y=0 n=a=b v=0 mark="},
      {{"--name", "--all"}, "", "A=0 y=0 n=--all v=0 mark="},
      {{"--verbose", "-5"}, "", "A=0 y=0 n= v=-5 mark="},
      {{"--all=false"}, "", "A=0 y=0 n= v=0 mark="},
      {{"--all", "false"}, "false", "A=1 y=0 n= v=0 mark="},
      {{"--mark"}, "", "A=0 y=0 n= v=0 mark=true"},
      {{"--mark", "false"}, "false", "A=0 y=0 n= v=0 mark=true"},
      {{"--mark=False"}, "", "A=0 y=0 n= v=0 mark=false"},
      {{"--mark="}, "", "A=0 y=0 n= v=0 mark="},
      {{"a", "-y", "b", "--name", "c", "d"}, "a|b|d", "A=0 y=1 n=c v=0 mark="},
      {{"a", "--", "-y", "--name", "--"}, "a|-y|--name|--", "A=0 y=0 n= v=0 mark="},
      {{"-", "-y"}, "-", "A=0 y=1 n= v=0 mark="},
      {{"", "x"}, "|x", "A=0 y=0 n= v=0 mark="},
      {{"-n", "a", "--name=b", "-nc"}, "", "A=0 y=0 n=c v=0 mark="},
      {{"--verbose", "1", "--verbose=2", "-y", "-y=false"}, "", "A=0 y=0 n= v=2 mark="},
      {{"--mark", "--mark=false"}, "", "A=0 y=0 n= v=0 mark=false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Join(c.args, " "));
    ParseFixture f;
    Result<std::vector<std::string>> positional = f.flags.Parse(c.args);
    // This check must be fatal, since the lines below read a value that only a successful result
    // has.
    ASSERT_TRUE(positional.ok()) << positional.error().message();
    EXPECT_EQ(c.want_positional, text::Join(*positional, "|"));
    EXPECT_EQ(c.want_state, f.state());
  }
}

// An unknown long name is reported without its value, so "--nope=1" gives --nope. A shorthand
// error gives the letter and the whole word: "-yAqz" stops at q and never gets to z.
TEST(FlagSetParseTest, ReportsErrorsWithParserTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The rejected value is escaped inside its quotes, as the case with "1" in quotes shows.
  // 2147483648 is one above the int32 maximum and has to be told apart from text that is no
  // number.
  const Case cases[] = {
      {{"---x"}, "bad flag syntax: ---x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"---"}, "bad flag syntax: ---"},
      {{"--nope"}, "unknown flag: --nope"},
      {{"--nope=1"}, "unknown flag: --nope"},
      {{"-q"}, "unknown shorthand flag: 'q' in -q"},
      {{"-Aq"}, "unknown shorthand flag: 'q' in -Aq"},
      {{"-yAqz"}, "unknown shorthand flag: 'q' in -yAqz"},
      {{"-A="}, "invalid argument \"\" for \"-A, --all\" flag: parsing \"\": invalid syntax"},
      {{"--name"}, "flag needs an argument: --name"},
      {{"x", "--verbose"}, "flag needs an argument: --verbose"},
      {{"-n"}, "flag needs an argument: 'n' in -n"},
      {{"-An"}, "flag needs an argument: 'n' in -An"},
      {{"--verbose", "x"},
       "invalid argument \"x\" for \"--verbose\" flag: parsing \"x\": invalid syntax"},
      {{"--verbose=2147483648"},
       "invalid argument \"2147483648\" for \"--verbose\" flag: parsing \"2147483648\": value out "
       "of range"},
      {{"-y=maybe"},
       "invalid argument \"maybe\" for \"-y, --yes\" flag: parsing \"maybe\": invalid syntax"},
      {{"--yes=\"1\""},
       "invalid argument \"\\\"1\\\"\" for \"-y, --yes\" flag: parsing \"\\\"1\\\"\": invalid "
       "syntax"},
      {{"--mark=TRUE"}, "invalid argument \"TRUE\" for \"--mark\" flag: invalid argument 'TRUE'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::Join(c.args, " "));
    ParseFixture f;
    Result<std::vector<std::string>> positional = f.flags.Parse(c.args);
    ASSERT_FALSE(positional.ok());
    EXPECT_EQ(c.want, positional.error().message());
  }
}

// Both options store the empty text their flags already had, so only the changed mark can tell
// them from options that were not given.
TEST(FlagSetParseTest, MarksOnlyGivenFlagsChangedEvenWithEmptyValue) {
  ParseFixture f;
  ASSERT_TRUE(f.flags.Parse({"--name=", "--mark="}).ok());
  EXPECT_TRUE(f.flags.Lookup("name")->changed);
  EXPECT_TRUE(f.flags.Lookup("mark")->changed);
  EXPECT_FALSE(f.flags.Lookup("all")->changed);
  EXPECT_FALSE(f.flags.Lookup("verbose")->changed);
}

TEST(FlagSetParseTest, FailedValueKeepsOldValueAndUnchanged) {
  ParseFixture f;
  ASSERT_FALSE(f.flags.Parse({"--verbose", "x"}).ok());
  EXPECT_EQ(0, f.verbose);
  EXPECT_FALSE(f.flags.Lookup("verbose")->changed);
}

// The prefix selects the base: 0x1F is 31, 0b101 is 5 and 0o17 is 15. One sign may lead the number
// but may not follow the prefix, and blanks on either side are an error.
TEST(ValueTest, Int32AcceptsGoLikeIntegers) {
  struct Case {
    std::string text;
    bool ok;
    std::int32_t want;
  };
  const Case cases[] = {
      {"7", true, 7},
      {"-7", true, -7},
      {"+7", true, 7},
      {"0", true, 0},
      {"0x1F", true, 31},
      {"0b101", true, 5},
      {"0o17", true, 15},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {"x", false, 0},
      {"0x", false, 0},
      {" 7", false, 0},
      {"\t7", false, 0},
      {"\n7", false, 0},
      {"7 ", false, 0},
      {"--7", false, 0},
      {"+-7", false, 0},
      {"0x-1", false, 0},
      {"1.5", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    // Rejected cases expect 0, so this start value also shows that a failed Set writes nothing.
    std::int32_t target = 0;
    Result<void> r = Int32Value(&target)->Set(c.text);
    EXPECT_EQ(c.ok, r.ok());
    EXPECT_EQ(c.want, target);
  }
}

// Each target starts as the opposite of the expected result, so a Set that succeeds without
// storing is caught.
TEST(ValueTest, BoolAcceptsTheUsualSpellingsOnly) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) {
    bool target = false;
    EXPECT_TRUE(BoolValue(&target)->Set(t).ok()) << t;
    EXPECT_TRUE(target) << t;
  }
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    bool target = true;
    EXPECT_TRUE(BoolValue(&target)->Set(f).ok()) << f;
    EXPECT_FALSE(target) << f;
  }
  // Starting from true shows that a rejected text does not fall back to false. Mixed case such as
  // tRUE is not folded.
  for (const char* bad : {"", "yes", "tRUE", "2"}) {
    bool target = true;
    EXPECT_FALSE(BoolValue(&target)->Set(bad).ok()) << bad;
    EXPECT_TRUE(target) << bad;
  }
}

// The widest left part, the one of color, ends after 29 columns, so with three spaces between them
// all usage texts start after 32.
TEST(FlagUsagesTest, RendersTheFlagTable) {
  std::string s;
  bool b = false;
  std::int32_t i = 0;
  FlagSet flags;
  flags.Bool(&b, "all", "A", false, "If present, list everything");
  // The backquoted word replaces the type name on the left and loses its quotes in the usage text.
  flags.String(&s, "name", "n", "default", "Target `NS` of the thing");
  flags.Int32(&i, "verbose", "", 0, "Log level");
  // Shares its variable with verbose, which the parse below sets to 4. The table must still show
  // 3, so the default cannot be read from the variable when rendering.
  flags.Int32(&i, "count", "", 3, "How many");
  flags.Bool(&b, "force", "", true, "Force it");
  // A boolean shows its bare-option text only when that is not "true"; force below has no bracket.
  flags.Bool(&b, "dry", "", false, "Dry run").no_opt_def_value = "false";
  flags.String(&s, "color", "", "", "When to colour").no_opt_def_value = "auto";
  auto mark = std::make_shared<optionalBool>();
  flags.Var(mark, "mark", "", "Mark it. optional").no_opt_def_value = "true";
  flags.String(&s, "old", "", "", "Old name").deprecated = "use --name";
  flags.String(&s, "secret", "", "", "Not shown").hidden = true;
  // The second line must be indented to the usage column, and a single backquote names nothing, so
  // it stays as written.
  flags.String(&s, "multi", "", "", "First line\nsecond line `unclosed");
  // A value set by parsing is not its default.
  ASSERT_TRUE(flags.Parse({"--mark", "--verbose=4"}).ok());

  EXPECT_EQ(
      "  -A, --all                     If present, list everything\n"
      "      --color string[=\"auto\"]   When to colour\n"
      "      --count int32             How many (default 3)\n"
      "      --dry[=false]             Dry run\n"
      "      --force                   Force it (default true)\n"
      "      --mark[=true]             Mark it. optional\n"
      "      --multi string            First line\n"
      "                                second line `unclosed\n"
      "  -n, --name NS                 Target NS of the thing (default \"default\")\n"
      "      --old string              Old name (DEPRECATED: use --name)\n"
      "      --verbose int32           Log level\n",
      flags.FlagUsages());
}

// With no visible flag the table is an empty string, without even a line feed.
TEST(FlagUsagesTest, EmptyWhenAllHidden) {
  std::string s;
  FlagSet flags;
  flags.String(&s, "secret", "", "", "Not shown").hidden = true;
  EXPECT_FALSE(flags.HasAvailableFlags());
  EXPECT_EQ("", flags.FlagUsages());
}

// An unknown name gets the same answer as a flag that needs a value.
TEST(FlagSetTest, TakesNoValueWordOnlyForBareValueFlags) {
  ParseFixture f;
  struct Case {
    std::string word;
    bool want;
  };
  const Case cases[] = {{"--all", true}, {"-A", true},      {"--mark", true}, {"--name", false},
                        {"-n", false},   {"--nope", false}, {"-q", false},    {"--verbose", false}};
  for (const Case& c : cases) EXPECT_EQ(c.want, TakesNoValueWord(f.flags, c.word)) << c.word;
}

}  // namespace
}  // namespace flag_set_test
}  // namespace regsecret::cli
