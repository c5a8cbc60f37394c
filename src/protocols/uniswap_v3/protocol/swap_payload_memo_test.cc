/*
 * Tests which lookups the memo answers, which values it keeps or evicts, and that a copied memo
 * answers nothing. A final test runs two simulated pools side by side, one fed generic swap
 * payloads (repeats answered from its memo) and one fed the raw actions those payloads parse into,
 * and requires the two to stay identical after every request. Two helpers build a generic payload
 * from JSON text and a raw swap with a chosen amount.
 */
#include "protocols/uniswap_v3/protocol/swap_payload_memo.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/protocol/protocol.h"
#include "records/json.h"

namespace corvane::uniswap_v3::protocol {
namespace {

using engine::testing::make_wallet;

// Each key of the args map becomes an Identifier and each value is kept as parsed, so "5" stays a
// text and 5 an integer, which the memo treats as different kinds.
ledger::GenericPayload payload_of(const std::string& json) {
  auto value = records::from_json<records::Content>(json);
  EXPECT_TRUE(value) << json;
  ledger::GenericArgs args;
  for (const auto& [k, v] : *value->find("args")->get<records::Content::Map>()) {
    args.insert_or_assign(*types::Identifier::make(*k.get<std::string>()), v);
  }
  return ledger::GenericPayload(*types::Identifier::make(*value->find("name")->get<std::string>()), std::move(args));
}

actions::RawUniswapV3Action raw_swap(bool zero_for_one, std::int64_t amount) {
  // Only the direction and the specified amount are set; the amount is what the tests read back to
  // tell kept entries apart.
  return actions::RawUniswapV3Action(actions::RawSwap{std::nullopt, zero_for_one, {I256(amount)}, std::nullopt});
}

// What is kept is answered only for the same argument name, value (kind and content) and settings.
TEST(SwapPayloadMemo, AnswersOnlyTheSameArgumentUnderTheSameSettings) {
  // Decimals 18 and 6 with tick spacing 60; the last two cases change one of these and must miss.
  const SwapPayloadMemo::Settings settings{18, 6, 60};
  SwapPayloadMemo memo;
  const auto kept = payload_of(R"({"name":"swap","args":{"amount0_in":"0.01"}})");
  ASSERT_NE(memo.keep(kept, settings, raw_swap(true, 7)), nullptr);
  ASSERT_NE(memo.keep(payload_of(R"({"name":"swap","args":{"amount1_in":5}})"), settings, raw_swap(false, 5)), nullptr);

  struct Case {
    std::string json;
    SwapPayloadMemo::Settings settings;
    std::optional<std::int64_t> answer;
  };
  // "0.010" misses "0.01" because texts are compared rather than values, "5" misses 5 because the
  // kinds differ, and "0.01" under amount1_in misses because the name differs.
  const std::vector<Case> cases = {
      {R"({"name":"swap","args":{"amount0_in":"0.01"}})", settings, 7},
      {R"({"name":"swap","args":{"amount1_in":5}})", settings, 5},
      {R"({"name":"swap","args":{"amount0_in":"0.010"}})", settings, std::nullopt},
      {R"({"name":"swap","args":{"amount1_in":"0.01"}})", settings, std::nullopt},
      {R"({"name":"swap","args":{"amount1_in":"5"}})", settings, std::nullopt},
      {R"({"name":"swap","args":{"amount1_in":6}})", settings, std::nullopt},
      {R"({"name":"swap","args":{"amount0_in":"0.01"}})", SwapPayloadMemo::Settings{18, 18, 60}, std::nullopt},
      {R"({"name":"swap","args":{"amount0_in":"0.01"}})", SwapPayloadMemo::Settings{18, 6, 10}, std::nullopt},
  };
  // A case without an answer must find nothing; every other case must find the swap whose amount
  // was kept for it.
  for (const Case& c : cases) {
    const actions::RawUniswapV3Action* found = memo.find(payload_of(c.json), c.settings);
    if (!c.answer) {
      EXPECT_EQ(found, nullptr) << c.json;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.json;
    EXPECT_EQ(std::get<actions::RawSwap>(found->value).amount_specified.value, I256(*c.answer)) << c.json;
  }
}

// Only texts and integers are kept; the oldest entry makes room; a copy starts empty.
TEST(SwapPayloadMemo, KeepsTextsAndIntegersReplacesTheOldestAndCopiesEmpty) {
  const SwapPayloadMemo::Settings settings{18, 6, 60};
  SwapPayloadMemo memo;
  // 0.5 is read as a floating value, a kind keep refuses, so null comes back and the following
  // find answers nothing.
  EXPECT_EQ(memo.keep(payload_of(R"({"name":"swap","args":{"amount0_in":0.5}})"), settings, raw_swap(true, 1)), nullptr);
  EXPECT_EQ(memo.find(payload_of(R"({"name":"swap","args":{"amount0_in":0.5}})"), settings), nullptr);
  // Five keeps into four slots: the fifth, "5", overwrites the slot holding "1".
  for (int k = 1; k <= 5; ++k) {
    const std::string json = R"({"name":"swap","args":{"amount0_in":")" + std::to_string(k) + R"("}})";
    ASSERT_NE(memo.keep(payload_of(json), settings, raw_swap(true, k)), nullptr);
  }
  EXPECT_EQ(memo.find(payload_of(R"({"name":"swap","args":{"amount0_in":"1"}})"), settings), nullptr);
  for (int k = 2; k <= 5; ++k) {
    const std::string json = R"({"name":"swap","args":{"amount0_in":")" + std::to_string(k) + R"("}})";
    EXPECT_NE(memo.find(payload_of(json), settings), nullptr) << k;
  }
  // The copy constructor ignores its source, so even the newest entry, "5", is absent from the
  // copy.
  const SwapPayloadMemo copy(memo);
  EXPECT_EQ(copy.find(payload_of(R"({"name":"swap","args":{"amount0_in":"5"}})"), settings), nullptr);
}

// A pool executing generic swap payloads (repeated ones taken from its memo) ends each request in
// the same state, wallets and outcome as one executing the raw action each payload reads as
// without any memo.
TEST(SwapPayloadMemo, RepeatedPayloadsExecuteLikeTheirRawActions) {
  const auto time = engine::testing::block_range(0, 10);
  const std::int64_t start = time.time_at(0)->unix_seconds;
  // Each call builds a fresh pool and a wallet for alice holding both tokens, so the two
  // simulators start identical.
  const auto make = [&](std::shared_ptr<UniswapV3Native>& protocol) {
    protocol = std::make_shared<UniswapV3Native>(uniswap_v3::testing::weth_usdc_pool("pool", start, 0));
    ledger::AddressBook book;
    (void)book.create_wallet(types::SharedStr("alice"),
                             make_wallet("alice", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000000000000", 6}}));
    return std::make_unique<engine::Simulator>(time, engine::testing::make_state({protocol}, std::move(book)));
  };
  std::shared_ptr<UniswapV3Native> memo_pool;
  std::shared_ptr<UniswapV3Native> raw_pool;
  auto memo_sim = make(memo_pool);
  auto raw_sim = make(raw_pool);
  const ledger::EthAddr alice = ledger::AddressBook::address_of("alice");
  const auto state = [](engine::Simulator& sim, const UniswapV3Native& p) -> const UniswapV3State& {
    return sim.shared_state().get_protocol_state(p).template downcast<PoolProtocolState>()->state();
  };
  const auto wallet_text = [&](engine::Simulator& sim) {
    return sim.shared_state().address_book.get_wallet(alice)->debug();
  };
  const auto request = [&](const types::IdentifierOrAddr& id, ledger::BoxedPayload payload) {
    return ledger::TxRequest(id, types::SharedStr("gen"), alice, 0.0, std::move(payload));
  };
  // Both pools receive the same full-range liquidity at block 1, so the swaps that follow have
  // something to trade against.
  ASSERT_TRUE(memo_sim->process_request(
      request(memo_pool->id(), std::make_unique<ledger::GenericPayload>(payload_of(
                                   R"({"name":"raw_mint","args":{"tick_lower":-887220,"tick_upper":887220,"amount":"1000000000000000"}})"))),
      clock::SimulationClock(memo_sim->time_handle(), 1)));
  ASSERT_TRUE(raw_sim->process_request(
      request(raw_pool->id(), std::make_unique<ledger::GenericPayload>(payload_of(
                                  R"({"name":"raw_mint","args":{"tick_lower":-887220,"tick_upper":887220,"amount":"1000000000000000"}})"))),
      clock::SimulationClock(raw_sim->time_handle(), 1)));

  // Amounts repeat so that the memo is hit; equal values written differently ("0.01", "0.010",
  // "1e-2"), integer and text kinds, out amounts, and values such as "-1" or "9999999999" that may
  // fail to convert or to execute all have to give the same result on both sides.
  const std::vector<std::string> payloads = {
      R"({"name":"swap","args":{"amount0_in":"0.01"}})",  R"({"name":"swap","args":{"amount1_in":"20"}})",
      R"({"name":"swap","args":{"amount0_in":"0.01"}})",  R"({"name":"swap","args":{"amount1_in":"20"}})",
      R"({"name":"swap","args":{"amount0_in":"0.010"}})", R"({"name":"swap","args":{"amount1_out":"3"}})",
      R"({"name":"swap","args":{"amount0_out":1000}})",   R"({"name":"swap","args":{"amount1_in":7}})",
      R"({"name":"swap","args":{"amount0_in":"0.01"}})",  R"({"name":"swap","args":{"amount1_out":"3"}})",
      R"({"name":"swap","args":{"amount0_in":"1e-2"}})",  R"({"name":"swap","args":{"amount1_in":"-1"}})",
      R"({"name":"swap","args":{"amount1_in":"-1"}})",    R"({"name":"swap","args":{"amount0_in":"9999999999"}})",
      R"({"name":"swap","args":{"amount0_in":"9999999999"}})", R"({"name":"swap","args":{"amount1_in":7}})",
  };
  // The mint took block 1, so each payload runs in its own block from 2 on.
  std::uint64_t block = 2;
  for (const std::string& json : payloads) {
    SCOPED_TRACE(json);
    const clock::SimulationClock memo_clock(memo_sim->time_handle(), block);
    const clock::SimulationClock raw_clock(raw_sim->time_handle(), block);
    auto by_memo = memo_sim->process_request(
        request(memo_pool->id(), std::make_unique<ledger::GenericPayload>(payload_of(json))), memo_clock);
    ledger::TxRequest generic = request(raw_pool->id(), std::make_unique<ledger::GenericPayload>(payload_of(json)));
    // The raw side parses the payload against its own current pool state; a parse error is taken
    // as that request's error.
    auto typed = raw_pool->parse_payload(generic, state(*raw_sim, *raw_pool));
    tl::expected<void, errors::ChainedError> by_raw;
    if (typed) {
      by_raw = raw_sim->process_request(
          request(raw_pool->id(), std::make_unique<actions::RawUniswapV3ActionPayload>(typed->payload)), raw_clock);
    } else {
      by_raw = tl::unexpected(typed.error());
    }
    // Both sides must succeed or fail together; on failure the memo side's message must contain
    // the raw side's.
    EXPECT_EQ(static_cast<bool>(by_memo), static_cast<bool>(by_raw));
    if (!by_memo && !by_raw) {
      EXPECT_NE(by_memo.error().alternate().find(by_raw.error().alternate()), std::string::npos)
          << by_memo.error().alternate() << " / " << by_raw.error().alternate();
    }
    // After every request the pool states and alice's wallets must be equal on both sides.
    EXPECT_TRUE(state(*memo_sim, *memo_pool) == state(*raw_sim, *raw_pool));
    EXPECT_EQ(wallet_text(*memo_sim), wallet_text(*raw_sim));
    block += 1;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol
