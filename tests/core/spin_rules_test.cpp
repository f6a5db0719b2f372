/*
 * Checks the spin-field rules against the range 1 to 99: reading text as a number, stepping it,
 * and clamping it when focus leaves the field. Each test walks a table of cases and prints the
 * failing text.
 */
#include "settings/spin_rules.h"

#include <gtest/gtest.h>

#include <climits>

namespace vemlo {
namespace {

constexpr SpinRange kRange = {1, 99};

TEST(SpinRules, ValueIsTheTextAsAnIntegerElseTheMinimum) {
  const struct {
    const char* text;
    long value;
  } cases[] = {
      {"10", 10}, {"+7", 7}, {"-3", -3}, {"150", 150}, {"007", 7}, {"", 1},
      {"-", 1},   {"1.", 1}, {" 5", 1},  {"5 ", 1},    {"x", 1},   {"99999999999999999999999", LONG_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(SpinValue(c.text, kRange), c.value) << "[" << c.text << "]";
}

TEST(SpinRules, StepsStayInTheRange) {
  const struct {
    const char* text;
    long delta;
    const char* result;
  } cases[] = {
      {"10", 1, "11"},
      {"10", -1, "9"},
      {"99", 1, "99"},
      {"1", -1, "1"},
      {"", 1, "2"},
      {"abc", -1, "1"},
      {"150", -1, "99"},
      {"0", 1, "1"},
      {"-5", 1, "1"},
      {"99999999999999999999999", 1, "99"},
      {"-99999999999999999999999", -1, "1"},
  };
  // The expected results fit reading the text as SpinValue does, adding the delta, then clamping:
  // "" plus 1 is 1+1=2, "0" plus 1 is 1, "150" minus 1 is 149, pulled to 99.
  for (const auto& c : cases)
    EXPECT_EQ(SpinStep(c.text, c.delta, kRange), c.result) << "[" << c.text << "] " << c.delta;
}

TEST(SpinRules, LeavingTheFieldPullsNumbersToTheNearerBound) {
  const struct {
    const char* text;
    const char* result;  // nullptr: the text stays
  } cases[] = {
      {"0", "1"},     {"-4", "1"},   {"100", "99"},  {"150", "99"},   {"50", nullptr},
      {"1", nullptr}, {"", nullptr}, {"x", nullptr}, {"1.", nullptr},
  };
  // Only numbers outside the range get a new text; in-range, empty or non-numeric text gives no
  // value.
  for (const auto& c : cases) {
    const auto result = SpinClampOnLeave(c.text, kRange);
    if (c.result)
      EXPECT_EQ(result.value_or("(unchanged)"), c.result) << "[" << c.text << "]";
    else
      EXPECT_FALSE(result.has_value()) << "[" << c.text << "] gave " << result.value_or("");
  }
}

}  // namespace
}  // namespace vemlo
