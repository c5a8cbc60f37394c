// A swap's settlement in one step (taken when no debug event can be seen) against the general
// settlement (taken while a subscriber takes debug events): the same outcome, holdings and pool
// state, over wallets whose holdings the step takes and wallets it leaves to the general way.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/simulator.h"
#include "logging/capture.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/pool/testing.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::protocol {
namespace {

using engine::testing::make_wallet;

// What one run shows: each request's outcome, then the trader's holdings (with their scale) and the
// pool's price.
std::vector<std::string> run(const std::vector<std::tuple<std::string_view, std::string_view, int>>& holdings,
                             const std::vector<uniswap_v3::actions::RawSwap>& swaps) {
  const auto time = engine::testing::block_range(0, 10);
  const std::int64_t start = time.time_at(0)->unix_seconds;
  auto protocol = std::make_shared<UniswapV3Native>(uniswap_v3::testing::weth_usdc_pool("pool", start, 0));
  ledger::AddressBook book;
  (void)book.create_wallet(types::SharedStr("alice"),
                           make_wallet("alice", {{"WETH", "1000000000000000000000000", 18},
                                                 {"USDC", "1000000000000000000000000", 6}}));
  (void)book.create_wallet(types::SharedStr("bob"), make_wallet("bob", holdings));
  engine::Simulator sim(time, engine::testing::make_state({protocol}, std::move(book)));
  const auto request = [&](const char* sender, uniswap_v3::actions::RawUniswapV3Action action) {
    return ledger::TxRequest(protocol->id(), types::SharedStr("gen"), ledger::AddressBook::address_of(sender), 0.0,
                             std::make_unique<uniswap_v3::actions::RawUniswapV3ActionPayload>(std::move(action)));
  };
  std::vector<std::string> seen;
  const auto outcome = [&](const tl::expected<void, errors::ChainedError>& r) {
    seen.push_back(r ? std::string("ok") : r.error().alternate());
  };
  outcome(sim.process_request(
      request("alice", uniswap_v3::actions::RawMint{std::nullopt, {{-60000}, {60000}},
                                                    {uniswap_v3::U128::from_dec_or_throw("100000000000000000000")},
                                                    std::nullopt}),
      clock::SimulationClock(sim.time_handle(), 1)));
  std::uint64_t block = 2;
  for (const auto& swap : swaps) {
    outcome(sim.process_request(request("bob", swap), clock::SimulationClock(sim.time_handle(), block++)));
  }
  const ledger::Wallet* wallet = sim.shared_state().address_book.get_wallet(ledger::AddressBook::address_of("bob"));
  for (const auto& [token, amount] : wallet->holdings) {
    seen.push_back(std::string(token.as_str()) + " " + decimal::to_string(amount));
  }
  const auto& state = sim.shared_state().get_protocol_state(*protocol).template downcast<PoolProtocolState>()->state();
  seen.push_back(state.slot0.sqrt_price_x96.to_string());
  return seen;
}

uniswap_v3::actions::RawSwap swap(bool zero_for_one, const char* amount) {
  return {std::nullopt, zero_for_one, {uniswap_v3::I256::from_dec_or_throw(amount)}, std::nullopt};
}

using Holdings = std::vector<std::tuple<std::string_view, std::string_view, int>>;

// Runs `swaps` from `holdings` once as the one step may take them, then under a debug capture
// (the general way), and expects the same lines of both; returns whether the capture saw wallet
// events, that is whether the general way really ran.
bool expect_one_step_as_general(const Holdings& holdings, const std::vector<uniswap_v3::actions::RawSwap>& swaps) {
  const std::vector<std::string> one_step = run(holdings, swaps);
  logging::CaptureSink capture;
  EXPECT_EQ(one_step, run(holdings, swaps));
  return !capture.messages(ledger::Wallet::kLogTarget).empty();
}

TEST(Settlement, OneStepGivesWhatTheGeneralSettlementGives) {
  const std::vector<uniswap_v3::actions::RawSwap> swaps = {
      swap(true, "1000000000000"), swap(false, "2000000"), swap(true, "-1000000"), swap(false, "-3000000000000"),
      swap(true, "1000000000000000000000000000")};
  struct Case {
    std::string label;
    Holdings holdings;
  };
  const std::vector<Case> cases = {
      {"plain whole amounts", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000", 6}}},
      {"a whole amount with a scale", {{"WETH", "1000000000000000000000", 18}, {"USDC", "1000000000000.00", 6}}},
      {"a fraction", {{"WETH", "1000000000000000000000.5", 18}, {"USDC", "1000000000000", 6}}},
      {"no output token held", {{"WETH", "1000000000000000000000", 18}}},
      {"short of the input", {{"WETH", "10", 18}, {"USDC", "10", 6}}},
      {"a credit beyond the decimal", {{"WETH", "1000000000000000000000", 18}, {"USDC", "79228162514264337593543950335", 6}}},
      {"zero holdings", {{"WETH", "0", 18}, {"USDC", "0", 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_TRUE(expect_one_step_as_general(c.holdings, swaps));
  }
}

// Signed holdings (a negative amount, a negative zero) are left to the general settlement by the
// one step: the same outcome, holdings and pool state either way.
TEST(Settlement, OneStepGivesWhatTheGeneralSettlementGivesForSignedHoldings) {
  const std::vector<uniswap_v3::actions::RawSwap> swaps = {swap(true, "1000000000000"), swap(false, "2000000"),
                                                           swap(true, "-1000000")};
  struct Case {
    std::string label;
    Holdings holdings;
  };
  const std::vector<Case> cases = {
      {"a negative input holding", {{"WETH", "-1000000000000000000000", 18}, {"USDC", "1000000000000", 6}}},
      {"a negative output holding", {{"WETH", "1000000000000000000000", 18}, {"USDC", "-1000000000000", 6}}},
      {"a negative zero", {{"WETH", "1000000000000000000000", 18}, {"USDC", "-0", 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    expect_one_step_as_general(c.holdings, swaps);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::protocol
