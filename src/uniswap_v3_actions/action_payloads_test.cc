/*
 * Checks that action payloads written under their type-name tag read back into a boxed payload,
 * write out to identical text, clone with the same debug text, and downcast to their concrete
 * type. It also checks which of the two action forms read_user_or_raw picks for a range of inputs.
 */
#include "uniswap_v3_actions/action_payloads.h"

#include <gtest/gtest.h>

#include "records/json.h"

namespace corvane::uniswap_v3 {
namespace {

TEST(ActionPayloads, RequestsCarryingActionsRoundTrip) {
  // The readers have to be in the registry before any tagged payload can be read.
  ASSERT_TRUE(install_action_payload_readers());
  const std::string raw = R"({"name":"raw_burn","args":{"tick_lower":-60,"tick_upper":60,"amount":"5000"}})";
  const std::string user = R"({"name":"swap","args":{"amount0_in":"1.5"}})";
  for (const auto& [tag, body] : {std::pair<std::string, std::string>{"RawUniswapV3Action", raw},
                                  std::pair<std::string, std::string>{"PyUniswapV3Action", user}}) {
    // The payload is a one-key object whose key is the payload's type name and whose value is the
    // action.
    const std::string text = "{\"" + tag + "\":" + body + "}";
    auto payload = records::from_json<simulator::BoxedPayload>(text);
    ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
    ASSERT_TRUE(*payload);
    EXPECT_EQ((*payload)->type_name(), tag);
    // The written text must match the input byte for byte, key order included.
    EXPECT_EQ(records::to_json(*payload), text);
    auto copy = (*payload)->clone();
    EXPECT_EQ(copy->debug(), (*payload)->debug());
  }
  auto payload = records::from_json<simulator::BoxedPayload>("{\"RawUniswapV3Action\":" + raw + "}");
  const auto* action = (*payload)->downcast<RawUniswapV3ActionPayload>();
  ASSERT_NE(action, nullptr);
  // The amount, given as the string "5000", reads back as the number 5000.
  EXPECT_EQ(std::get<RawBurn>(action->action.value).amount.value, U128(5000));
  EXPECT_EQ((*payload)->debug(),
            "RawBurn { from: None, tick: PrefixTick { tick_lower: SimInt24Config(-60), tick_upper: "
            "SimInt24Config(60) }, amount: SimUint128Config(5000) }");
}

TEST(ActionPayloads, UserOrRaw) {
  struct Case {
    std::string json;
    int index;  // 0 raw, 1 user, -1 neither
  };
  // Key order does not matter, and amounts may be plain numbers. The array form [name, args] reads
  // as a user action. A non-boolean zero_for_one fails the raw form and is not taken by the user
  // form either, and the mint arguments shown are refused by both forms.
  const std::vector<Case> cases = {
      {R"({"name":"raw_swap","args":{"zero_for_one":true,"amount_specified":"1"}})", 0},
      {R"({"args":{"amount1_out":2},"name":"swap"})", 1},
      {R"(["collect",{"tick_lower":0,"tick_upper":60,"amount0":1,"amount1":1}])", 1},
      {R"({"name":"raw_swap","args":{"zero_for_one":1,"amount_specified":"1"}})", -1},
      {R"({"name":"mint","args":{"tick_lower":0,"tick_upper":60}})", -1},
  };
  for (const auto& c : cases) {
    auto content = records::from_json<records::Content>(c.json);
    ASSERT_TRUE(content.has_value());
    auto r = read_user_or_raw(*content);
    if (c.index < 0) {
      ASSERT_FALSE(r.has_value()) << c.json;
      EXPECT_EQ(r.error().message(), "data did not match any variant of untagged enum UserOrRaw");
    } else {
      ASSERT_TRUE(r.has_value()) << c.json;
      EXPECT_EQ(static_cast<int>(r->index()), c.index) << c.json;
    }
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
