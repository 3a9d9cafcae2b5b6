#ifndef REGSECRET_TESTING_RESULT_ASSERTIONS_H_
#define REGSECRET_TESTING_RESULT_ASSERTIONS_H_

#include <gtest/gtest.h>

// Checks that a Result (of any type) holds a value, printing the error's
// message when it does not. The expression is evaluated once.
#define ASSERT_OK(expr)                                                         \
  do {                                                                          \
    const auto& regsecret_result_ = (expr);                                     \
    ASSERT_TRUE(regsecret_result_.ok()) << regsecret_result_.error().message(); \
  } while (0)

#define EXPECT_OK(expr)                                                         \
  do {                                                                          \
    const auto& regsecret_result_ = (expr);                                     \
    EXPECT_TRUE(regsecret_result_.ok()) << regsecret_result_.error().message(); \
  } while (0)

#endif  // REGSECRET_TESTING_RESULT_ASSERTIONS_H_
