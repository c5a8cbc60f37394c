/*
 * Checks the text forms of PyUniswapV3Action: which action and which variant of each part a JSON
 * text reads to, the exact error messages of failed reads, the written JSON and its round trip,
 * keys of other kinds through YAML, the MessagePack layout and the debug texts. Small helpers
 * build decimals, amounts, shares and tick ranges from literals. read_user_action turns a failed
 * read into a test failure but still hands back an action, so each case goes on to its own
 * comparison.
 */
#include "protocols/uniswap_v3/actions/user_action.h"

#include <gtest/gtest.h>

#include "records/json.h"
#include "records/msgpack.h"
#include "records/yaml.h"

namespace corvane::uniswap_v3::actions {

namespace {

using A = PyUniswapV3Action;

// Only for literals known to parse: value() on a failed parse is not handled, so a bad literal
// here breaks the test itself rather than a case.
Decimal parse_dec(std::string_view text) { return Decimal::parse(text).value(); }
AmountConfig amt(std::string_view text) { return AmountConfig{parse_dec(text)}; }
AmountRatioConfig ratio(std::string_view text) { return AmountRatioConfig{parse_dec(text)}; }
// Builds the Tick variant of the range, so ticks(-60, 60) is what args holding "tick_lower":-60
// and "tick_upper":60 must read to.
PyUniswapV3Ticks ticks(int lower, int upper) { return {PyUniswapV3Ticks::Tick{PrefixTick{{lower}, {upper}}}}; }

// A failed read is a nonfatal expectation carrying the error text, and a default action is
// returned so the caller's EXPECT_EQ still runs and prints the mismatch instead of dereferencing
// an empty result.
PyUniswapV3Action read_user_action(const std::string& json) {
  auto r = user_action_from_json(json);
  EXPECT_TRUE(r.has_value()) << json << " -> " << (r ? "" : r.error().to_string());
  return r ? *r : PyUniswapV3Action{};
}

// Each case pairs an input text with the action it must read to; several texts share one expected
// action to show spellings that must read the same.
TEST(UserActionRead, Recognises) {
  struct Case {
    std::string text;
    PyUniswapV3Action expected;
  };
  using Mint = PyUniswapV3MintAmount;
  using BurnA = PyUniswapV3BurnAmount;
  using SwapA = PyUniswapV3SwapAmount;
  using Limit = PyUniswapV3SwapLimit;
  const PyUniswapV3Action swap15 = A::Swap{std::nullopt, {}, {SwapA::Amount0In{amt("1.5")}}};
  const PyUniswapV3Action burn_half = A::Burn{std::nullopt, ticks(-60, 60), {BurnA::AmountRatio{ratio("0.5")}}};
  // Only the first byte is set, matching the "ab" followed by zeros in the mint case, which is
  // written without a 0x prefix.
  EthAddrConfig addr;
  addr.value[0] = 0xab;
  // Key order and unknown keys are ignored, the name may be given as an index into kNames (1 is
  // burn, 2 is swap), and from:null reads as absent. When the keys of more than one variant are
  // complete, the earlier variant in declaration order wins: Tick over Price, Amount over Amount0,
  // Amount1 over AmountDesired, Amount0 over AmountRatio, amount0_in over amount1_out, Normal over
  // Ratio. An incomplete earlier variant is passed over, as the collect case with only amount0
  // shows. price_limit beats sqrt_price_limit_x96, "1e3" reads as 1000, underscores in "1_.5" and
  // "1_000.5" are skipped, and "nan" reads as NaN.
  const std::vector<Case> cases = {
      {R"({"name":"swap","args":{"amount0_in":"1.5"}})", swap15},
      {R"({"args":{"amount0_in":1.5},"name":"swap","other":1})", swap15},
      {R"(["swap",{"amount0_in":"1.5","amount1_out":"2","typo_limit":3}])", swap15},
      {R"([2,{"amount0_in":"1_.5"}])", swap15},
      {R"({"name":"burn","args":{"tick_lower":-60,"tick_upper":60,"amount_ratio":0.5}})", burn_half},
      {R"([1,{"amount_ratio":"0.5","tick_upper":60,"tick_lower":-60,"from":null}])", burn_half},
      {R"({"name":"burn","args":{"tick_lower":-60,"tick_upper":60,"price_lower":1,"price_upper":2,"amount_ratio":"0.5"}})",
       burn_half},
      {R"({"name":"mint","args":{"from":"ab00000000000000000000000000000000000000","price_lower":"2000","price_upper":2500,"amount":5,"amount0":1,"token_id":"lp"}})",
       A::Mint{addr, {PyUniswapV3Ticks::Price{amt("2000"), amt("2500")}}, {Mint::Amount{amt("5")}}, ArcStr("lp")}},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60,"amount0":1,"amount1":2}})",
       A::Mint{std::nullopt, ticks(0, 60), {Mint::Amount0{amt("1")}}, std::nullopt}},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60,"amount0_desired":1,"amount1_desired":2,"amount0_min":0,"amount1_min":0,"amount1":"3"}})",
       A::Mint{std::nullopt, ticks(0, 60), {Mint::Amount1{amt("3")}}, std::nullopt}},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60,"amount0_desired":1,"amount1_desired":2,"amount0_min":"0.5","amount1_min":0}})",
       A::Mint{std::nullopt, ticks(0, 60), {Mint::AmountDesired{amt("1"), amt("2"), amt("0.5"), amt("0")}}, std::nullopt}},
      {R"({"name":"burn","args":{"tick_lower":0,"tick_upper":60,"amount0":"1e3","amount_ratio":1}})",
       A::Burn{std::nullopt, ticks(0, 60), {BurnA::Amount0{amt("1000")}}}},
      {R"({"name":"swap","args":{"amount1_out":1,"amount0_in":2,"price_limit":"1_000.5","sqrt_price_limit_x96":"7"}})",
       A::Swap{std::nullopt, {Limit::PriceLimit{amt("1000.5")}}, {SwapA::Amount0In{amt("2")}}}},
      {R"({"name":"swap","args":{"amount1_out":0.1,"sqrt_price_limit_x96":"0x1000000000000000000000000"}})",
       A::Swap{std::nullopt, {Limit::SqrtPriceLimitX96{{U160::pow2(96)}}}, {SwapA::Amount1Out{amt("0.1")}}}},
      {R"({"name":"swap","args":{"amount0_out":"nan"}})",
       A::Swap{std::nullopt, {}, {SwapA::Amount0Out{AmountConfig{Decimal::nan()}}}}},
      {R"({"name":"collect","args":{"tick_lower":0,"tick_upper":60,"amount0":1,"amount1":2,"amount_ratio_0":1}})",
       A::Collect{std::nullopt, ticks(0, 60), {PyUniswapV3CollectAmount::Normal{amt("1"), amt("2")}}}},
      {R"({"name":"collect","args":{"tick_lower":0,"tick_upper":60,"amount0":1,"amount_ratio_0":1,"amount_ratio_1":"0.5"}})",
       A::Collect{std::nullopt, ticks(0, 60), {PyUniswapV3CollectAmount::Ratio{ratio("1"), ratio("0.5")}}}},
  };
  // The defaulted equality compares the variant index and every field, so reading the right values
  // into the wrong variant also fails.
  for (const auto& c : cases) EXPECT_EQ(read_user_action(c.text), c.expected) << c.text;
}

// Each case pins the exact message, so a change to any reader's wording shows up here.
TEST(UserActionRead, Errors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The list follows kNames in order, and names are matched exactly: "Mint" and "raw_mint" are
  // both refused.
  const std::string unknown_tail = "expected one of `mint`, `burn`, `swap`, `collect`";
  // The array form needs exactly two elements and an index below 4. Duplicate keys fail at the top
  // level and for from and token_id. args must be a map. A variant whose keys are incomplete or
  // whose values have the wrong type (a quoted tick, a tick too large for 32 bits, "abc", true,
  // null) fails the whole choice with the choice's message rather than its own. price_limit null
  // shows the decimal's own error, because the limit is looked up rather than chosen.
  const std::vector<Case> cases = {
      {R"({"name":"Mint","args":{}})", "unknown variant `Mint`, " + unknown_tail},
      {R"({"name":"raw_mint","args":{}})", "unknown variant `raw_mint`, " + unknown_tail},
      {R"({"name":0,"args":{}})", "invalid type: integer `0`, expected string or map"},
      {R"([7,{}])", "invalid value: integer `7`, expected variant index 0 <= i < 4"},
      {R"([])", "invalid length 0, expected adjacently tagged enum PyUniswapV3Action"},
      {R"(["swap"])", "invalid length 1, expected adjacently tagged enum PyUniswapV3Action"},
      {R"(["swap",{"amount0_in":1},null])", "invalid length 3, expected 2 elements in sequence"},
      {R"("swap")", "invalid type: string \"swap\", expected adjacently tagged enum PyUniswapV3Action"},
      {R"({"name":"swap"})", "missing field `args`"},
      {R"({"args":{}})", "missing field `name`"},
      {R"({"name":"swap","args":{"amount0_in":1},"name":"swap"})", "duplicate field `name`"},
      {R"({"name":"mint","args":[]})", "invalid type: sequence, expected struct variant PyUniswapV3Action::Mint"},
      {R"({"name":"burn","args":1})", "invalid type: integer `1`, expected struct variant PyUniswapV3Action::Burn"},
      {R"({"name":"swap","args":null})", "invalid type: null, expected struct variant PyUniswapV3Action::Swap"},
      {R"({"name":"collect","args":"x"})",
       "invalid type: string \"x\", expected struct variant PyUniswapV3Action::Collect"},
      {R"({"name":"swap","args":{"from":null,"from":null,"amount0_in":1}})", "duplicate field `from`"},
      {R"({"name":"mint","args":{"token_id":"a","token_id":"b"}})", "duplicate field `token_id`"},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60,"amount0_desired":1,"amount1_desired":2}})",
       "data did not match any variant of untagged enum PyUniswapV3MintAmount"},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60,"amount0_desired":1,"amount1_desired":2,"amount0_min":1}})",
       "data did not match any variant of untagged enum PyUniswapV3MintAmount"},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60,"amount0":"abc"}})",
       "data did not match any variant of untagged enum PyUniswapV3MintAmount"},
      {R"({"name":"burn","args":{"tick_lower":0,"tick_upper":60,"amount":true}})",
       "data did not match any variant of untagged enum PyUniswapV3BurnAmount"},
      {R"({"name":"burn","args":{"tick_lower":"-100","tick_upper":60,"amount":1}})",
       "data did not match any variant of untagged enum PyUniswapV3Ticks"},
      {R"({"name":"burn","args":{"tick_lower":2147483648,"tick_upper":60,"amount":1}})",
       "data did not match any variant of untagged enum PyUniswapV3Ticks"},
      {R"({"name":"collect","args":{"tick_lower":0,"tick_upper":60,"amount0":1}})",
       "data did not match any variant of untagged enum PyUniswapV3CollectAmount"},
      {R"({"name":"swap","args":{"amount0":1}})", "data did not match any variant of untagged enum PyUniswapV3SwapAmount"},
      {R"({"name":"swap","args":{"amount0_in":null}})",
       "data did not match any variant of untagged enum PyUniswapV3SwapAmount"},
      {R"({"name":"swap","args":{"amount0_in":1,"price_limit":null}})",
       "invalid type: null, expected a Decimal type representing a fixed-point number"},
      {R"({"name":"swap","args":{"amount0_in":1,"sqrt_price_limit_x96":null}})",
       "data did not match any variant of untagged enum StringOrNumber"},
      {R"({"name":"swap","args":{"amount0_in":1,"sqrt_price_limit_x96":79228162514264337593543950336}})",
       "data did not match any variant of untagged enum StringOrNumber"},
  };
  // ASSERT stops at an unexpected success, since error() is only read after a failure.
  for (const auto& c : cases) {
    auto r = user_action_from_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.message) << c.text;
  }
}

// Writing is checked against exact texts: decimals keep their scale ("0.50"), NaN is written
// "NaN", the address gets a 0x prefix in lowercase, an absent from or token_id is left out, and
// keys follow the order of args() with each part's fields in its place.
TEST(UserActionWrite, TextsAndRoundTrip) {
  EthAddrConfig addr;
  // Setting only the last byte gives the written address "0x00…01".
  addr.value[19] = 0x01;
  struct Case {
    PyUniswapV3Action action;
    std::string json;
  };
  const std::vector<Case> cases = {
      {A::Swap{std::nullopt, {}, {PyUniswapV3SwapAmount::Amount0In{amt("1.5")}}},
       R"({"name":"swap","args":{"amount0_in":"1.5"}})"},
      {A::Swap{addr, {PyUniswapV3SwapLimit::SqrtPriceLimitX96{{U160(79228162514264337ULL)}}},
               {PyUniswapV3SwapAmount::Amount1Out{AmountConfig{Decimal::nan()}}}},
       R"({"name":"swap","args":{"from":"0x0000000000000000000000000000000000000001","sqrt_price_limit_x96":"79228162514264337","amount1_out":"NaN"}})"},
      {A::Swap{std::nullopt, {PyUniswapV3SwapLimit::PriceLimit{amt("0.50")}}, {PyUniswapV3SwapAmount::Amount1In{amt("2")}}},
       R"({"name":"swap","args":{"price_limit":"0.50","amount1_in":"2"}})"},
      {A::Mint{std::nullopt, ticks(-60, 60), {PyUniswapV3MintAmount::Amount0{amt("1")}}, ArcStr("lp")},
       R"({"name":"mint","args":{"tick_lower":-60,"tick_upper":60,"amount0":"1","token_id":"lp"}})"},
      {A::Mint{std::nullopt, {PyUniswapV3Ticks::Price{amt("1"), amt("2")}},
               {PyUniswapV3MintAmount::AmountDesired{amt("1"), amt("2"), amt("0"), amt("0.1")}}, std::nullopt},
       R"({"name":"mint","args":{"price_lower":"1","price_upper":"2","amount0_desired":"1","amount1_desired":"2","amount0_min":"0","amount1_min":"0.1"}})"},
      {A::Burn{std::nullopt, ticks(0, 10), {PyUniswapV3BurnAmount::AmountRatio{ratio("0.25")}}},
       R"({"name":"burn","args":{"tick_lower":0,"tick_upper":10,"amount_ratio":"0.25"}})"},
      {A::Collect{std::nullopt, ticks(0, 10), {PyUniswapV3CollectAmount::Ratio{ratio("1"), ratio("0")}}},
       R"({"name":"collect","args":{"tick_lower":0,"tick_upper":10,"amount_ratio_0":"1","amount_ratio_1":"0"}})"},
  };
  // Both directions are checked for each case, so a text that is written but cannot be read back
  // fails here.
  for (const auto& c : cases) {
    EXPECT_EQ(user_action_to_json(c.action), c.json);
    EXPECT_EQ(read_user_action(c.json), c.action) << c.json;
  }
}

// Keys that are not texts are left to the range, amount and limit parts: the tick range ignores
// them, an unsigned integer names a field of an amount variant by its position, and a key of any
// other kind fails the amount variants.
TEST(UserActionRead, KeysOfOtherKinds) {
  // An empty message means the read must succeed; when expected is also set, the value must match.
  struct Case {
    std::string yaml;
    std::optional<PyUniswapV3Action> expected;
    std::string message;
  };
  // Key 0 is taken as the first field of Amount0In, and key 9 does not stop the burn from reading.
  // A negative integer or a boolean key fails the amount choice even when amount0_in is present.
  const std::vector<Case> cases = {
      {"name: swap\nargs: {0: 1.5}\n", A::Swap{std::nullopt, {}, {PyUniswapV3SwapAmount::Amount0In{amt("1.5")}}}, ""},
      {"name: burn\nargs: {9: x, tick_lower: 0, tick_upper: 10, amount_ratio: 1}\n",
       A::Burn{std::nullopt, ticks(0, 10), {PyUniswapV3BurnAmount::AmountRatio{ratio("1")}}}, ""},
      {"name: swap\nargs: {-1: x, amount0_in: 2}\n", std::nullopt,
       "data did not match any variant of untagged enum PyUniswapV3SwapAmount"},
      {"name: swap\nargs: {true: 1, amount0_in: 2}\n", std::nullopt,
       "data did not match any variant of untagged enum PyUniswapV3SwapAmount"},
  };
  for (const auto& c : cases) {
    auto r = records::from_yaml<PyUniswapV3Action>(c.yaml);
    // A success shows as an empty message, so one comparison covers both outcomes.
    EXPECT_EQ(r ? "" : r.error().message(), c.message) << c.yaml;
    if (r && c.expected) {
      EXPECT_EQ(*r, *c.expected) << c.yaml;
    }
  }
}

// A user action is a map {name, args} in every layout, also the positional MessagePack one.
TEST(UserActionWrite, MapInEveryLayout) {
  // A single swap suffices, since kWrittenAsRecord is false for every action.
  const PyUniswapV3Action swap = A::Swap{std::nullopt, {}, {PyUniswapV3SwapAmount::Amount0In{amt("1.5")}}};
  const auto bytes = records::to_msgpack(swap);
  // 0x82 is the MessagePack header of a two-entry map, name and args, rather than an array.
  EXPECT_EQ(bytes.at(0), 0x82);
  auto back = records::from_msgpack<PyUniswapV3Action>(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, swap);
}

// Optional fields show as None or Some(...), nested records by their kName, and a share holding
// NaN as AmountRatioConfig(NaN).
TEST(UserActionDebug, Texts) {
  PyUniswapV3Action swap = A::Swap{std::nullopt, {}, {PyUniswapV3SwapAmount::Amount0In{amt("1.5")}}};
  // The monostate limit shows as None, like an absent optional.
  EXPECT_EQ(swap.debug(), "Swap { from: None, limit: None, amount: Amount0In { amount0_in: AmountConfig(Normal(1.5)) } }");
  PyUniswapV3Action burn = A::Burn{std::nullopt, ticks(-60, 60), {PyUniswapV3BurnAmount::AmountRatio{AmountRatioConfig{Decimal::nan()}}}};
  EXPECT_EQ(burn.debug(),
            "Burn { from: None, tick: Tick { tick: PrefixTick { tick_lower: SimInt24Config(-60), tick_upper: "
            "SimInt24Config(60) } }, amount: AmountRatio { amount_ratio: AmountRatioConfig(NaN) } }");
  PyUniswapV3Action mint = A::Mint{std::nullopt, {PyUniswapV3Ticks::Price{amt("1"), amt("2")}},
                                   {PyUniswapV3MintAmount::Amount1{amt("3")}}, ArcStr("lp")};
  EXPECT_EQ(mint.debug(),
            "Mint { from: None, tick: Price { price_lower: AmountConfig(Normal(1)), price_upper: "
            "AmountConfig(Normal(2)) }, amount: Amount1 { amount1: AmountConfig(Normal(3)) }, token_id: "
            "Some(ArcStr(\"lp\")) }");
  PyUniswapV3Action collect = A::Collect{std::nullopt, ticks(0, 10), {PyUniswapV3CollectAmount::Normal{amt("1"), amt("2")}}};
  EXPECT_EQ(collect.debug(),
            "Collect { from: None, tick: Tick { tick: PrefixTick { tick_lower: SimInt24Config(0), tick_upper: "
            "SimInt24Config(10) } }, amount: Normal { amount0: AmountConfig(Normal(1)), amount1: "
            "AmountConfig(Normal(2)) } }");
}

// YAML block form with plain numbers for the shares must read to the same Ratio variant as JSON.
TEST(UserActionRead, FromYaml) {
  auto r = records::from_yaml<PyUniswapV3Action>("name: collect\nargs:\n  tick_lower: -60\n  tick_upper: 60\n  amount_ratio_0: 1\n  amount_ratio_1: 0.5\n");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, PyUniswapV3Action(A::Collect{std::nullopt, ticks(-60, 60),
                                             {PyUniswapV3CollectAmount::Ratio{ratio("1"), ratio("0.5")}}}));
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
