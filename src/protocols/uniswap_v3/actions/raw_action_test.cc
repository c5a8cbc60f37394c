/*
 * Tests reading and writing RawUniswapV3Action in JSON, YAML and MessagePack. Variant texts read
 * as the same action as a canonical text, wide values read to their limits, each malformed input
 * gives its exact message, written texts must match and read back, non-text keys are handled, and
 * the debug texts are checked. read_ok reads a text and reports any failure.
 */
#include "protocols/uniswap_v3/actions/raw_action.h"

#include <gtest/gtest.h>

#include "records/json.h"
#include "records/msgpack.h"
#include "records/yaml.h"

namespace corvane::uniswap_v3::actions {

namespace {

// Equal to I256::min (checked at 642). kPlus2Pow255, its negation, is one past the I256 maximum
// and gives "overflow".
const std::string kMinI256 =
    "-57896044618658097711785492504343953926634992332820282019728792003956564819968";
const std::string kPlus2Pow255 =
    "57896044618658097711785492504343953926634992332820282019728792003956564819968";
// One past the U128 maximum, so as an amount it is refused as too large.
const std::string k2Pow128 = "340282366920938463463374607431768211456";
const std::string kAddr = "0x00000000000000000000000000000000000000aa";

// A failed read is reported and then returns a default action, so the comparison that follows
// fails as well.
RawUniswapV3Action read_ok(const std::string& json) {
  auto r = raw_action_from_json(json);
  EXPECT_TRUE(r.has_value()) << json << " -> " << (r ? "" : r.error().to_string());
  return r ? *r : RawUniswapV3Action{};
}

// The JSON text is inserted verbatim, so callers add the quotes themselves for a string amount.
std::string swap_args(const std::string& amount_specified_json) {
  return R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":)" + amount_specified_json + "}}";
}
std::string burn_amount(const std::string& amount_json) {
  return R"({"name":"raw_burn","args":{"tick_lower":-60,"tick_upper":60,"amount":)" + amount_json + "}}";
}

// Texts that read as the same action as the canonical text beside them.
TEST(RawActionRead, EquivalentForms) {
  struct Case {
    std::string text;
    std::string canonical;
  };
  const std::string burn = R"({"name":"raw_burn","args":{"tick_lower":-60,"tick_upper":60,"amount":"5000"}})";
  const std::string swap = R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"-16"}})";
  // The same action reads whatever the key order, with unknown keys ignored ("extra", "foo", and
  // even "tick_lower" on a swap). name may also be a single-key map to null, and the sequence form
  // [name, args] may carry a variant index (1 is raw_burn, 2 is raw_swap). Amounts accept numbers,
  // hex and underscores. "0x0x3e8" reads as 1000, an empty string, "0x" and "-" read as 0, and
  // "--16" reads as -16. An explicit null for from or token_id equals its absence, and an address
  // without 0x or in upper case reads as the lower-case 0x form.
  const std::vector<Case> cases = {
      {R"({"args":{"tick_lower":-60,"tick_upper":60,"amount":"5000"},"name":"raw_burn"})", burn},
      {R"({"name":"raw_burn","extra":[1,{"a":2}],"args":{"amount":5000,"tick_upper":60,"tick_lower":-60}})", burn},
      {R"({"name":{"raw_burn":null},"args":{"tick_lower":-60,"tick_upper":60,"amount":"5000"}})", burn},
      {R"(["raw_burn",{"tick_lower":-60,"tick_upper":60,"amount":"0x1388"}])", burn},
      {R"([1,{"tick_lower":-60,"tick_upper":60,"amount":"5_000","foo":"bar"}])", burn},
      {R"([2,{"zero_for_one":false,"amount_specified":"-0x10","sqrt_price_limit_x96":null}])", swap},
      {R"({"name":"raw_swap","args":{"amount_specified":-16,"zero_for_one":false,"tick_lower":"x"}})", swap},
      {R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"--16","from":null}})", swap},
      {burn_amount("1000"), burn_amount("\"1000\"")},
      {burn_amount("\"0x3e8\""), burn_amount("\"1000\"")},
      {burn_amount("\"1_000\""), burn_amount("\"1000\"")},
      {burn_amount("\"0x0x3e8\""), burn_amount("\"1000\"")},
      {burn_amount("\"\""), burn_amount("\"0\"")},
      {burn_amount("\"0x\""), burn_amount("\"0\"")},
      {swap_args("\"-\""), swap_args("\"0\"")},
      {swap_args("-5"), swap_args("\"-5\"")},
      {R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":60,"amount":"1","from":null}})",
       R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":60,"amount":"1","token_id":null}})"},
      {R"({"name":"raw_collect","args":{"from":"00000000000000000000000000000000000000AA","tick_lower":0,"tick_upper":60,"amount_0_requested":1,"amount_1_requested":"2"}})",
       R"({"name":"raw_collect","args":{"from":")" + kAddr +
           R"(","tick_lower":0,"tick_upper":60,"amount_0_requested":"1","amount_1_requested":"2"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_ok(c.text), read_ok(c.canonical)) << c.text;
  }
}

// A string amount may exceed 64 bits (2^64 into U128). The tick bounds are not range-checked or
// ordered when read, so 9000000 over -887272 reads as is.
TEST(RawActionRead, WideValues) {
  auto swap = read_ok(swap_args("\"" + kMinI256 + "\""));
  EXPECT_EQ(std::get<RawSwap>(swap.value).amount_specified.value, I256::min());
  auto neg16 = read_ok(swap_args("\"-0x10\""));
  EXPECT_EQ(std::get<RawSwap>(neg16.value).amount_specified.value, I256(-16));
  auto big = read_ok(burn_amount("\"18446744073709551616\""));
  EXPECT_EQ(std::get<RawBurn>(big.value).amount.value, U128::pow2(64));
  auto tick = read_ok(R"({"name":"raw_burn","args":{"tick_lower":9000000,"tick_upper":-887272,"amount":1}})");
  EXPECT_EQ(std::get<RawBurn>(tick.value).tick.tick_lower.value, 9000000);
  EXPECT_EQ(std::get<RawBurn>(tick.value).tick.tick_upper.value, -887272);
}

TEST(RawActionRead, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string unknown = "unknown variant `mint`, expected one of `raw_mint`, `raw_burn`, `raw_swap`, `raw_collect`";
  // A bare JSON amount must be a non-negative integer that fits 64 bits: 2^64 unsigned and 2^63
  // signed are refused, while the same values as strings read. A minus sign in an unsigned string
  // and "0X" (the upper-case prefix is not taken here) fail as digits. Ticks must be bare integers
  // within i32. A missing field is reported in field order, so an empty collect names tick_lower.
  const std::vector<Case> cases = {
      {R"({"name":"mint","args":{}})", unknown},
      {R"(["mint",{}])", unknown},
      {R"({"name":"Raw_mint","args":{}})",
       "unknown variant `Raw_mint`, expected one of `raw_mint`, `raw_burn`, `raw_swap`, `raw_collect`"},
      {R"({"name":2,"args":{}})", "invalid type: integer `2`, expected string or map"},
      {R"({"name":{"raw_swap":1},"args":{}})", "invalid type: integer `1`, expected unit"},
      {R"({"name":{},"args":{}})", "invalid value: map, expected map with a single key"},
      {R"({"name":{"raw_swap":null,"raw_burn":null},"args":{}})", "invalid value: map, expected map with a single key"},
      {R"([4,{}])", "invalid value: integer `4`, expected variant index 0 <= i < 4"},
      {R"([true,{}])", "invalid type: boolean `true`, expected variant identifier"},
      {R"([])", "invalid length 0, expected adjacently tagged enum RawUniswapV3Action"},
      {R"(["raw_swap"])", "invalid length 1, expected adjacently tagged enum RawUniswapV3Action"},
      {R"(["raw_swap",{"zero_for_one":true,"amount_specified":1},3])", "invalid length 3, expected 2 elements in sequence"},
      {R"(3)", "invalid type: integer `3`, expected adjacently tagged enum RawUniswapV3Action"},
      {R"({"args":{}})", "missing field `name`"},
      {R"({"name":"raw_burn"})", "missing field `args`"},
      {R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":1},"name":"raw_swap"})",
       "duplicate field `name`"},
      {R"({"args":{},"args":{},"name":"raw_swap"})", "duplicate field `args`"},
      {R"({"name":"raw_mint","args":[]})", "invalid type: sequence, expected struct variant RawUniswapV3Action::RawMint"},
      {R"({"name":"raw_burn","args":[]})", "invalid type: sequence, expected struct variant RawUniswapV3Action::RawBurn"},
      {R"({"name":"raw_swap","args":[]})", "invalid type: sequence, expected struct variant RawUniswapV3Action::RawSwap"},
      {R"(["raw_collect",[]])", "invalid type: sequence, expected struct variant RawUniswapV3Action::RawCollect"},
      {R"({"name":"raw_swap","args":{"zero_for_one":1,"amount_specified":1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"raw_swap","args":{"zero_for_one":null,"amount_specified":1}})",
       "invalid type: null, expected a boolean"},
      {R"({"name":"raw_swap","args":{"amount_specified":1}})", "missing field `zero_for_one`"},
      {R"({"name":"raw_swap","args":{"zero_for_one":true}})", "missing field `amount_specified`"},
      {burn_amount("1.5"), "data did not match any variant of untagged enum StringOrNumber"},
      {burn_amount("-1"), "data did not match any variant of untagged enum StringOrNumber"},
      {burn_amount("null"), "data did not match any variant of untagged enum StringOrNumber"},
      {burn_amount("18446744073709551616"), "data did not match any variant of untagged enum StringOrNumber"},
      {burn_amount("\"-1\""), "invalid digit: -"},
      {burn_amount("\"0X10\""), "digit 33 is out of range for base 10"},
      {burn_amount("\"12é\""), "invalid digit: é"},
      {burn_amount("\"" + k2Pow128 + "\""), "the value is too large to fit the target type"},
      {swap_args("\"" + kPlus2Pow255 + "\""), "overflow"},
      {swap_args("9223372036854775808"), "data did not match any variant of untagged enum StringOrNumber"},
      {R"({"name":"raw_burn","args":{"tick_lower":"10","tick_upper":60,"amount":1}})",
       "invalid type: string \"10\", expected i32"},
      {R"({"name":"raw_burn","args":{"tick_lower":2147483648,"tick_upper":60,"amount":1}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"name":"raw_burn","args":{"tick_lower":1,"tick_lower":2,"tick_upper":60,"amount":1}})",
       "duplicate field `tick_lower`"},
      {R"({"name":"raw_burn","args":{"amount":1,"amount":2}})", "duplicate field `amount`"},
      {R"({"name":"raw_burn","args":{"tick_upper":60}})", "missing field `amount`"},
      {R"({"name":"raw_mint","args":{"tick_upper":60,"amount":"1"}})", "missing field `tick_lower`"},
      {R"({"name":"raw_collect","args":{"tick_lower":0,"tick_upper":60,"amount_0_requested":"1"}})",
       "missing field `amount_1_requested`"},
      {R"({"name":"raw_collect","args":{}})", "missing field `tick_lower`"},
      {R"({"name":"raw_collect","args":{"from":"0x12"}})", "invalid value: string \"0x12\", expected an Ethereum address"},
  };
  for (const auto& c : cases) {
    auto r = raw_action_from_json(c.text);
    // ASSERT stops at the first text that reads when it should have failed, so its message is
    // never compared.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

TEST(RawActionWrite, TextsAndRoundTrip) {
  // Extreme values: the full tick span, the U128 maximum and an address whose last byte alone is
  // set.
  RawMint mint{EthAddrConfig{}, PrefixTick{{-887272}, {887272}}, {U128::max()}, ArcStr("lp-1")};
  mint.from->value[19] = 0xAB;
  struct Case {
    RawUniswapV3Action action;
    std::string json;
  };
  // Written form: amounts as decimal strings, ticks as bare numbers. An absent from and an absent
  // price limit are left out, but an absent token_id is written as null.
  const std::vector<Case> cases = {
      {RawBurn{std::nullopt, PrefixTick{{-60}, {60}}, {U128(5000)}},
       R"({"name":"raw_burn","args":{"tick_lower":-60,"tick_upper":60,"amount":"5000"}})"},
      {RawMint{std::nullopt, PrefixTick{{0}, {60}}, {U128(1)}, std::nullopt},
       R"({"name":"raw_mint","args":{"tick_lower":0,"tick_upper":60,"amount":"1","token_id":null}})"},
      {mint,
       R"({"name":"raw_mint","args":{"from":"0x00000000000000000000000000000000000000ab","tick_lower":-887272,"tick_upper":887272,"amount":"340282366920938463463374607431768211455","token_id":"lp-1"}})"},
      {RawSwap{std::nullopt, true, {I256::min()}, std::nullopt},
       R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":")" + kMinI256 + R"("}})"},
      {RawSwap{std::nullopt, false, {I256(12)}, SimUint160Config{U160(4295128740ULL)}},
       R"({"name":"raw_swap","args":{"zero_for_one":false,"amount_specified":"12","sqrt_price_limit_x96":"4295128740"}})"},
      {RawCollect{std::nullopt, PrefixTick{{-10}, {10}}, AmountRequested{{U128(7)}, {U128(0)}}},
       R"({"name":"raw_collect","args":{"tick_lower":-10,"tick_upper":10,"amount_0_requested":"7","amount_1_requested":"0"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(raw_action_to_json(c.action), c.json);
    EXPECT_EQ(read_ok(c.json), c.action) << c.json;
    // The positional MessagePack layout writes [name, args], which reads as the sequence form.
    auto back = records::from_msgpack<RawUniswapV3Action>(records::to_msgpack(c.action));
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, c.action);
  }
}

TEST(RawActionRead, FromYaml) {
  const RawUniswapV3Action burn = RawBurn{std::nullopt, PrefixTick{{-60}, {60}}, {U128(5000)}};
  // Integer keys 0 and 1 stand for "name" and "args".
  for (const char* text : {"args:\n  amount: 5000\n  tick_lower: -60\n  tick_upper: 60\nname: raw_burn\n",
                           "1: {amount: 5000, tick_lower: -60, tick_upper: 60}\n0: raw_burn\n"}) {
    auto r = records::from_yaml<RawUniswapV3Action>(text);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(*r, burn);
  }
}

// Keys that are not texts (YAML and MessagePack maps carry them): an unsigned integer names a
// field by its position where every field is a key of its own (the swap), and is left to the
// tick range and caps elsewhere; a key of any other kind is refused.
TEST(RawActionRead, KeysOfOtherKinds) {
  // In the swap, integer keys 1 to 3 name zero_for_one, amount_specified and sqrt_price_limit_x96
  // by position, and the unknown key 9 is ignored.
  const RawUniswapV3Action swap = RawSwap{std::nullopt, true, {I256(5)}, SimUint160Config{U160(7)}};
  const RawUniswapV3Action burn = RawBurn{std::nullopt, PrefixTick{{-60}, {60}}, {U128(5000)}};
  struct Case {
    std::string yaml;
    std::optional<RawUniswapV3Action> expected;
    std::string message;
  };
  // In the burn, integer key 0 does not fill from, so the read equals an action with no sender. A
  // negative integer or a boolean key is refused.
  const std::vector<Case> cases = {
      {"name: raw_swap\nargs: {1: true, 2: 5, 3: 7, 9: x}\n", swap, ""},
      {"name: raw_swap\nargs: {1: true, 2: 5, 1: false}\n", std::nullopt, "duplicate field `zero_for_one`"},
      {"name: raw_burn\nargs: {0: '" + kAddr + "', tick_lower: -60, tick_upper: 60, amount: 5000}\n", burn, ""},
      {"name: raw_burn\nargs: {-1: x, tick_lower: -60, tick_upper: 60, amount: 5000}\n", std::nullopt,
       "invalid type: integer `-1`, expected field identifier"},
      {"name: raw_swap\nargs: {true: 1, zero_for_one: true, amount_specified: 5}\n", std::nullopt,
       "invalid type: boolean `true`, expected field identifier"},
  };
  for (const auto& c : cases) {
    auto r = records::from_yaml<RawUniswapV3Action>(c.yaml);
    // The message is empty on success, so one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error().message(), c.message) << c.yaml;
    if (r && c.expected) {
      EXPECT_EQ(*r, *c.expected) << c.yaml;
    }
  }
}

// The positional MessagePack layout writes the action as the sequence [name, args].
TEST(RawActionWrite, PositionalLayoutIsASequence) {
  // The first byte tells the container type. The default layout is positional, and Named writes a
  // map.
  const RawUniswapV3Action burn = RawBurn{std::nullopt, PrefixTick{{-60}, {60}}, {U128(5000)}};
  EXPECT_EQ(records::to_msgpack(burn).at(0), 0x92);  // an array of two
  EXPECT_EQ(records::to_msgpack(burn, records::MsgpackLayout::Named).at(0), 0x82);  // a map of two
}

// Debug texts nest each flattened struct under its own name, show optionals as None or Some(...),
// and escape quotes inside strings.
TEST(RawActionDebug, Texts) {
  RawUniswapV3Action burn = RawBurn{std::nullopt, PrefixTick{{-60}, {60}}, {U128(5000)}};
  EXPECT_EQ(burn.debug(),
            "RawBurn { from: None, tick: PrefixTick { tick_lower: SimInt24Config(-60), tick_upper: "
            "SimInt24Config(60) }, amount: SimUint128Config(5000) }");
  RawUniswapV3Action mint = RawMint{std::nullopt, PrefixTick{{0}, {1}}, {U128(2)}, ArcStr("a\"b")};
  EXPECT_EQ(mint.debug(),
            "RawMint { from: None, tick: PrefixTick { tick_lower: SimInt24Config(0), tick_upper: "
            "SimInt24Config(1) }, amount: SimUint128Config(2), token_id: Some(ArcStr(\"a\\\"b\")) }");
  RawUniswapV3Action swap = RawSwap{EthAddrConfig{}, true, {I256(-3)}, std::nullopt};
  EXPECT_EQ(swap.debug(),
            "RawSwap { from: Some(EthAddrConfig(0x0000000000000000000000000000000000000000)), zero_for_one: true, "
            "amount_specified: SimInt256Config(-3), sqrt_price_limit_x96: None }");
  RawUniswapV3Action collect = RawCollect{std::nullopt, PrefixTick{{-10}, {10}}, AmountRequested{{U128(7)}, {U128(0)}}};
  EXPECT_EQ(collect.debug(),
            "RawCollect { from: None, tick: PrefixTick { tick_lower: SimInt24Config(-10), tick_upper: "
            "SimInt24Config(10) }, amount_requested: AmountRequested { amount_0_requested: SimUint128Config(7), "
            "amount_1_requested: SimUint128Config(0) } }");
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
