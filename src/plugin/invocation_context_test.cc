/*
 * Checks how the host's variables become an invocation context and how its words are joined.
 * Tables of cases cover blank and missing values, and the last test shows that values are stored
 * as read.
 */
#include "plugin/invocation_context.h"

#include <gtest/gtest.h>

namespace regsecret::plugin {
namespace invocation_context_test {
namespace {

TEST(BuildInvocationStringTest, DropsBlankPartsAndKeepsOthersUntrimmed) {
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  };
  // Blank parts vanish together with their separator, but the kept parts are not trimmed. In the
  // third case "a " and " b" are joined by one space, which makes three spaces in a row.
  const Case cases[] = {
      {{"  zol", "", "  ", "registry-secret"}, "  zol registry-secret"},
      {{"  zol", "secret registry", "[command]"}, "  zol secret registry [command]"},
      {{"a ", "\t", " b"}, "a   b"},
      {{"", " ", "\n"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.want + "'");
    EXPECT_EQ(c.want, buildInvocationString(c.parts));
  }
}

TEST(GetInvocationContextTest, NeedsGroupOrCommand) {
  struct Case {
    MapEnv env;
    bool has_context;
    std::string invocation;
  };
  // An empty value counts the same as a missing one. A group of one space is not empty, so it does
  // produce a context, yet it is dropped from the invocation string.
  const Case cases[] = {
      {{}, false, ""},
      {{{"ZOL_CLI_COMMAND_MAPPED_FROM", "registry"}}, false, ""},
      {{{"ZOL_CLI_INVOKED_GROUP", ""},
        {"ZOL_CLI_INVOKED_COMMAND", ""},
        {"ZOL_CLI_COMMAND_MAPPED_FROM", "registry"}},
       false,
       ""},
      {{{"ZOL_CLI_INVOKED_COMMAND", "secret"}}, true, "secret"},
      {{{"ZOL_CLI_INVOKED_GROUP", ""}, {"ZOL_CLI_INVOKED_COMMAND", "secret"}}, true, "secret"},
      {{{"ZOL_CLI_INVOKED_GROUP", "registry"}}, true, "registry"},
      {{{"ZOL_CLI_INVOKED_GROUP", "registry"}, {"ZOL_CLI_INVOKED_COMMAND", "secret"}},
       true,
       "registry secret"},
      {{{"ZOL_CLI_INVOKED_GROUP", " "}, {"ZOL_CLI_INVOKED_COMMAND", "secret"}}, true, "secret"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    std::optional<InvocationContext> context = GetInvocationContext(cases[i].env);
    // Has to come before the string check: for a case without a context, the invocation column is
    // not compared.
    ASSERT_EQ(cases[i].has_context, context.has_value());
    if (context) {
      EXPECT_EQ(cases[i].invocation, context->CLIInvocationString());
    }
  }
}

TEST(GetInvocationContextTest, KeepsValuesAsRead) {
  MapEnv env{{"ZOL_CLI_INVOKED_GROUP", " secret "},
             {"ZOL_CLI_INVOKED_COMMAND", "reg"},
             {"ZOL_CLI_COMMAND_MAPPED_FROM", " registry  add "}};
  std::optional<InvocationContext> context = GetInvocationContext(env);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(" secret ", context->InvokedGroupPath());
  EXPECT_EQ("reg", context->InvokedCommandName());
  EXPECT_EQ(" registry  add ", context->MappedSourceCommandPath());
  // The group's own trailing space and the joining space both remain, hence two spaces before
  // "reg".
  EXPECT_EQ(" secret  reg", context->CLIInvocationString());
}

}  // namespace
}  // namespace invocation_context_test
}  // namespace regsecret::plugin
