/*
 * Tests the pool field type and its tick-text parsing. parse_tick_text is checked for the values
 * it accepts and for its exact error messages. A sample of every field kind is checked for
 * equality, hashing, debug text, text name and type tag. Equality and hash are compared through
 * DynField, so the type-erased wrapper is what gets exercised.
 */
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::uniswap_v3::fields {
namespace {

using F = FieldUniswapV3;
using corvane::fields::DynField;

// Shorthand so the samples can write whitelist positions as plain integers.
WhitelistIndex idx(std::uint64_t i) { return WhitelistIndex{i}; }

TEST(ParseTickText, ValuesAndMessages) {
  struct Case {
    std::string_view text;
    std::int32_t value;  // when message is empty
    std::string_view message;
  };
  // Two error sources are kept apart. Text that parses as a 32-bit integer but lies outside the
  // signed 24-bit range -8388608..8388607 reports "Tick out of I24 range". Text that is not an
  // integer, or does not fit in 32 bits, reports "Invalid tick index". So 2147483647 gets the
  // range message, but 2147483648 gets the parse message. In "99999999999x" the overflow is
  // reported before the trailing x is reached.
  const std::vector<Case> cases{
      {"60", 60, ""},
      {"+60", 60, ""},
      {"-60", -60, ""},
      {"0", 0, ""},
      {"-0", 0, ""},
      {"007", 7, ""},
      {"8388607", 8388607, ""},
      {"-8388608", -8388608, ""},
      {"8388608", 0, "Tick out of I24 range: 8388608"},
      {"-8388609", 0, "Tick out of I24 range: -8388609"},
      {"2147483647", 0, "Tick out of I24 range: 2147483647"},
      {"-2147483648", 0, "Tick out of I24 range: -2147483648"},
      {"", 0, "Invalid tick index: cannot parse integer from empty string"},
      {"+", 0, "Invalid tick index: invalid digit found in string"},
      {"-", 0, "Invalid tick index: invalid digit found in string"},
      {"1.0", 0, "Invalid tick index: invalid digit found in string"},
      {"abc", 0, "Invalid tick index: invalid digit found in string"},
      {" 1", 0, "Invalid tick index: invalid digit found in string"},
      {"--1", 0, "Invalid tick index: invalid digit found in string"},
      {"2147483648", 0, "Invalid tick index: number too large to fit in target type"},
      {"99999999999x", 0, "Invalid tick index: number too large to fit in target type"},
      {"-2147483649", 0, "Invalid tick index: number too small to fit in target type"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the input text so that table rows can be told apart.
    SCOPED_TRACE(std::string(c.text));
    const auto got = parse_tick_text(c.text);
    if (c.message.empty()) {
      // The streamed error text is evaluated only when the assertion fails, which is exactly when
      // got holds an error.
      ASSERT_TRUE(got.has_value()) << got.error().display();
      EXPECT_EQ(*got, c.value);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().display(), c.message);
    }
  }
}

// One field of each kind, plus distinct payloads for the kinds that carry one. The tick texts
// "100" and "+100" are both kept because tick fields compare by text, not by numeric value; the
// empty text is a further distinct value.
std::vector<F> sample_fields() {
  return {F::dex_spot(),
          F::liquidity(),
          F::total_volume_numeraire(),
          F::total_volume(idx(0)),
          F::total_volume(idx(1)),
          F::total_holdings(idx(0)),
          F::total_holdings(idx(1)),
          F::total_fees(std::nullopt),
          F::total_fees(idx(0)),
          F::total_fees(idx(1)),
          F::total_value_locked(),
          F::current_tick(),
          F::tick_liquidity_net(types::SharedStr("100")),
          F::tick_liquidity_net(types::SharedStr("+100")),
          F::tick_liquidity_net(types::SharedStr(""))};
}

// The samples are built twice so that each comparison is between separately constructed values.
// Every pair of different samples must differ both in equality and in hash, which is stricter than
// the hash contract requires but holds for this set.
TEST(FieldUniswapV3, EqualOnlyToItselfAndHashFollowsEquality) {
  const auto all = sample_fields();
  const auto again = sample_fields();
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (std::size_t j = 0; j < all.size(); ++j) {
      const DynField a = DynField::make<F>(all[i]);
      const DynField b = DynField::make<F>(again[j]);
      EXPECT_EQ(a == b, i == j) << a.debug() << " vs " << b.debug();
      if (i == j) {
        EXPECT_EQ(a.hash(), b.hash());
      } else {
        EXPECT_NE(a.hash(), b.hash()) << a.debug() << " vs " << b.debug();
      }
    }
  }
}

// The tick case with an embedded quote shows that debug text quotes and escapes the tick. The text
// name depends only on the kind, not on the payload.
TEST(FieldUniswapV3, DebugTextsAndNames) {
  struct Case {
    F field;
    std::string_view debug;
    std::string_view text_name;
  };
  const std::vector<Case> cases{
      {F::dex_spot(), "DexSpot", "dex_spot"},
      {F::liquidity(), "Liquidity", "liquidity"},
      {F::total_volume_numeraire(), "TotalVolumeNumeraire", "total_volume_numeraire"},
      {F::total_volume(idx(1)), "TotalVolume { token: WhitelistIndex(1, TokenSymbol) }", "total_volume"},
      {F::total_holdings(idx(0)), "TotalHoldings { token: WhitelistIndex(0, TokenSymbol) }", "total_holdings"},
      {F::total_fees(std::nullopt), "TotalFees { token: None }", "total_fees"},
      {F::total_fees(idx(1)), "TotalFees { token: Some(WhitelistIndex(1, TokenSymbol)) }", "total_fees"},
      {F::total_value_locked(), "TotalValueLocked", "total_value_locked"},
      {F::current_tick(), "CurrentTick", "current_tick"},
      {F::tick_liquidity_net(types::SharedStr("1\"0")), R"(TickLiquidityNet { tick: "1\"0" })", "tick_liquidity_net"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.field.debug(), c.debug);
    EXPECT_EQ(c.field.text_name(), c.text_name);
    EXPECT_EQ(c.field.type_tag(), "FieldUniswapV3");
  }
}

// unit builds only the payload-free kinds; the payload kinds tested here throw invalid_argument
// instead.
TEST(FieldUniswapV3, UnitRefusesPayloadKinds) {
  EXPECT_EQ(F::unit(F::Kind::CurrentTick), F::current_tick());
  EXPECT_THROW((void)F::unit(F::Kind::TotalFees), std::invalid_argument);
  EXPECT_THROW((void)F::unit(F::Kind::TickLiquidityNet), std::invalid_argument);
}

// A copy refers to the same text buffer as the original, so copying a tick field does not
// duplicate its text.
TEST(FieldUniswapV3, CopiesShareTheTickText) {
  const F a = F::tick_liquidity_net(types::SharedStr("-60"));
  const F b = a;  // NOLINT: the copy is the point
  EXPECT_TRUE(a.tick().same_buffer(b.tick()));
}

}  // namespace
}  // namespace corvane::uniswap_v3::fields
