/*
 * Checks the pool-action payloads end to end: boxed JSON round trips with clone and debug text,
 * which form read_user_or_raw picks, and request building from templates, including
 * collect_requests stopping at a failing row.
 */
#include "protocols/uniswap_v3/actions/action_payloads.h"

#include <gtest/gtest.h>

#include "records/json.h"
#include "ledger/address_book.h"

namespace corvane::uniswap_v3::actions {
namespace {

TEST(ActionPayloads, RequestsCarryingActionsRoundTrip) {
  // Registration comes first so that the boxed reads below find readers for both type names.
  ASSERT_TRUE(install_action_payload_readers());
  const std::string raw = R"({"name":"raw_burn","args":{"tick_lower":-60,"tick_upper":60,"amount":"5000"}})";
  const std::string user = R"({"name":"swap","args":{"amount0_in":"1.5"}})";
  for (const auto& [tag, body] : {std::pair<std::string, std::string>{"RawUniswapV3Action", raw},
                                  std::pair<std::string, std::string>{"PyUniswapV3Action", user}}) {
    // The boxed form is a one-key map from type name to action body, and writing it back must
    // reproduce the same text exactly.
    const std::string text = "{\"" + tag + "\":" + body + "}";
    auto payload = records::from_json<ledger::BoxedPayload>(text);
    ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
    ASSERT_TRUE(*payload);
    EXPECT_EQ((*payload)->type_name(), tag);
    EXPECT_EQ(records::to_json(*payload), text);
    auto copy = (*payload)->clone();
    EXPECT_EQ(copy->debug(), (*payload)->debug());
  }
  auto payload = records::from_json<ledger::BoxedPayload>("{\"RawUniswapV3Action\":" + raw + "}");
  const auto* action = (*payload)->downcast<RawUniswapV3ActionPayload>();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(std::get<RawBurn>(action->action.value).amount.value, U128(5000));
  // Unset optional fields show as None, and the ticks appear nested under the flattened PrefixTick
  // part.
  EXPECT_EQ((*payload)->debug(),
            "RawBurn { from: None, tick: PrefixTick { tick_lower: SimInt24Config(-60), tick_upper: "
            "SimInt24Config(60) }, amount: SimUint128Config(5000) }");
}

TEST(ActionPayloads, UserOrRaw) {
  struct Case {
    std::string json;
    int index;  // 0 raw, 1 user, -1 neither
  };
  // In order: a raw name reads raw; args before name still reads as a user swap; the two-element
  // sequence form reads as user. A non-boolean zero_for_one makes raw_swap fail, and no user
  // action shares that name. Mint with only ticks reads as neither form.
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

TEST(ActionPayloads, RequestsFromTemplates) {
  const RawUniswapV3Action swap = RawSwap{std::nullopt, true, {I256(5)}, std::nullopt};
  // With no sender or order set, the request takes the address-book address of the source text and
  // order 0.0.
  RequestTemplate t{*types::IdentifierOrAddr::from_str("univ3"),
                    types::SharedStr("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"), std::nullopt, std::nullopt};
  auto plain = to_request(t, swap);
  EXPECT_EQ(plain.sender, ledger::AddressBook::address_of("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"));
  EXPECT_EQ(plain.order, 0.0);
  EXPECT_EQ(plain.protocol.as_str(), "univ3");
  ASSERT_NE(plain.payload, nullptr);
  EXPECT_EQ(plain.payload->type_name(), "RawUniswapV3Action");
  EXPECT_EQ(plain.payload->downcast<RawUniswapV3ActionPayload>()->action, swap);

  // A zeroed address with only its last byte set shows that an explicit sender is used as given.
  t.sender = types::AddressBytes{};
  t.sender->at(19) = 7;
  t.order = 2.5;
  auto set = to_request(t, swap);
  EXPECT_EQ(set.sender.bytes(), *t.sender);
  EXPECT_EQ(set.order, 2.5);

  const std::vector<int> rows = {1, 2, 3, 4};
  // Row 3 fails, so rows 1 to 4 give that error and drop the earlier requests. Rows 1 and 2
  // succeed, and the second amount is 2, so row order is kept.
  auto map = [&](int row) -> tl::expected<ledger::TxRequest, std::string> {
    if (row == 3) return tl::unexpected(std::string("bad row 3"));
    return to_request(t, RawSwap{std::nullopt, true, {I256(row)}, std::nullopt});
  };
  auto failed = collect_requests(rows, map);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "bad row 3");
  auto ok = collect_requests(std::vector<int>{1, 2}, map);
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ(std::get<RawSwap>((*ok)[1].payload->downcast<RawUniswapV3ActionPayload>()->action.value).amount_specified.value,
            I256(2));
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
