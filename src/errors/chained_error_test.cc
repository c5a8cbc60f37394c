/*
 * Tests the plain and alternate display of chained errors and the escaping done by debug_quote.
 */
#include <gtest/gtest.h>

#include "errors/chained_error.h"

namespace corvane::errors {
namespace {

TEST(ChainedError, PlainShowsOutermostAlternateShowsChain) {
  const auto inner = ChainedError("C");
  // Calling context on a const lvalue picks the copying overload, so inner stays usable and
  // unchanged.
  const auto err = inner.context("B").context("A");
  EXPECT_EQ(err.plain(), "A");
  EXPECT_EQ(err.alternate(), "A: B: C");
  EXPECT_EQ(inner.alternate(), "C");  // wrapping leaves the inner error untouched
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->message(), "B");
}

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quote("FOO"), "\"FOO\"");
  EXPECT_EQ(debug_quote("a\"b\\c\n"), "\"a\\\"b\\\\c\\n\"");
  EXPECT_EQ(debug_quote(std::string_view("\x01", 1)), "\"\\u{1}\"");
}

}  // namespace
}  // namespace corvane::errors
