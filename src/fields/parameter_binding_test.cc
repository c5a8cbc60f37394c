/*
 * Drives ParameterBinder through a table of declared parameters and given arguments. It takes each
 * parameter in order, stops at the first error, then calls finish, and compares either the bound
 * values or the first error's display text. Separate tests check the texts of a few parameter
 * errors and how an ErrorReport renders a message with its cause.
 */
#include "fields/parameter_binding.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::fields {
namespace {

// One declared parameter as a parser passes it to take; its index in params is its position.
struct Param {
  std::string_view name;
  Accepts accepts;
  Required required;
};

// One binding case (named apart from the other test files' cases: the fields tests build as one
// unity translation unit).
struct Bind {
  std::string_view title;
  std::vector<Param> params;
  std::vector<std::string_view> positional;
  std::vector<NamedArgument> named;
  std::vector<std::optional<std::string>> values;  // bound values, when the binding succeeds
  std::string error;                               // else the error text
};

// kToken and kPair may be given by position and are required. kPosition is name-only and optional,
// so it never reads a positional argument, and its absence binds to nothing.
constexpr Param kToken{"token", Accepts::NameOrPosition, Required::Yes};
constexpr Param kPair{"pair", Accepts::NameOrPosition, Required::Yes};
constexpr Param kPosition{"position", Accepts::NameOnly, Required::No};

class Binding : public ::testing::TestWithParam<Bind> {};

TEST_P(Binding, Binds) {
  const auto& c = GetParam();
  ParameterBinder binder(c.positional, c.named);
  std::vector<std::optional<std::string>> values;
  std::string error;
  // The loop stops at the first failing take, as a parser does, so an earlier error hides the
  // later ones.
  for (std::size_t i = 0; i < c.params.size() && error.empty(); ++i) {
    auto taken = binder.take(i, c.params[i].name, c.params[i].accepts, c.params[i].required);
    if (!taken) {
      error = taken.error().display();
    } else {
      values.push_back(*taken ? std::optional<std::string>(std::string(**taken)) : std::nullopt);
    }
  }
  // finish runs only after every take succeeded, so a left-over report never masks a take error.
  if (error.empty()) {
    if (auto rest = binder.finish(); !rest) error = rest.error().display();
  }
  EXPECT_EQ(error, c.error);
  // Values are compared only for successful cases; a failing case leaves them partly filled.
  if (c.error.empty()) {
    EXPECT_EQ(values, c.values);
  }
}

// In "name-only parameter leaves its position", kPosition never consumes position 0, so "P" is
// left over. In "positional parameter reads its own position", kToken at index 1 reads "T" while
// the empty text at 0 stays unconsumed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Binding,
    ::testing::Values(
        Bind{"no parameters, nothing given", {}, {}, {}, {}, ""},
        Bind{"no parameters, named", {}, {}, {{"x", "1"}}, {}, "Unknown named parameter x: 1"},
        Bind{"no parameters, positional", {}, {"v"}, {}, {}, "Unknown positional parameter 0: v"},
        Bind{"named beats positional among left-overs", {}, {"v"}, {{"x", "1"}}, {}, "Unknown named parameter x: 1"},
        Bind{"smallest left-over key first", {}, {}, {{"b", "2"}, {"a", "1"}}, {}, "Unknown named parameter a: 1"},
        Bind{"last value of a repeated key", {}, {}, {{"a", "1"}, {"a", "3"}}, {}, "Unknown named parameter a: 3"},
        Bind{"by position", {kPair}, {"X/Y"}, {}, {"X/Y"}, ""},
        Bind{"by name", {kPair}, {}, {{"pair", "X/Y"}}, {"X/Y"}, ""},
        Bind{"both", {kPair}, {"Y"}, {{"pair", "X"}}, {}, "Duplicate parameter pair: X and Y at position 0"},
        Bind{"both equal", {kToken}, {"A"}, {{"token", "A"}}, {}, "Duplicate parameter token: A and A at position 0"},
        Bind{"missing", {kToken}, {}, {}, {}, "Missing named positional parameter token(0)"},
        Bind{"extra positional", {kToken}, {"A", "B"}, {}, {}, "Unknown positional parameter 1: B"},
        Bind{"extra named after a bound one", {kToken}, {"A"}, {{"a", "z"}}, {}, "Unknown named parameter a: z"},
        Bind{"optional absent", {kPosition}, {}, {}, {std::nullopt}, ""},
        Bind{"name-only parameter leaves its position",
             {kPosition, kToken},
             {"P", "T"},
             {},
             {},
             "Unknown positional parameter 0: P"},
        Bind{"positional parameter reads its own position",
             {kPosition, kToken},
             {"", "T"},
             {{"position", "p"}},
             {},
             "Unknown positional parameter 0: "},
        Bind{"earlier error hides later", {kToken, kPair}, {}, {}, {}, "Missing named positional parameter token(0)"}),
    [](const auto& info) {
      // Every character of the title other than a letter or digit becomes "_" to form the test
      // name.
      std::string name;
      for (char ch : info.param.title) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(ParameterErrors, Texts) {
  EXPECT_EQ(ParameterError(ParameterError::MissingNamedParameter{"position"}).display(),
            "Missing named parameter position");
  EXPECT_EQ(ParameterError(ParameterError::UnknownPositionalParameter{1, "x"}).display(),
            "Unknown positional parameter 1: x");
  EXPECT_EQ(UnknownField{"foo"}.display(), "Unknown field foo");
}

// display shows only the outer message. alternate appends the cause after ": ", and to_chained
// keeps that text. The last check only asserts that a nonzero line was recorded.
TEST(ErrorReport, ChainAndCause) {
  auto report = ErrorReport::with_cause("Error in option token:", ErrorReport::message("Symbol X is not allowed here"));
  EXPECT_EQ(report.display(), "Error in option token:");
  EXPECT_EQ(report.alternate(), "Error in option token:: Symbol X is not allowed here");
  EXPECT_EQ(report.to_chained().alternate(), report.alternate());
  EXPECT_NE(report.location().line(), 0u);
}

}  // namespace
}  // namespace corvane::fields
