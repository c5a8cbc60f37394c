/*
 * Exercises the limit formula on fixed prices, then the transformer on each payload kind. A
 * one-pool lookup sits at sqrt price 2^96, and helpers build raw, user and generic swap requests.
 * Tables check the recognised direction with the unprotected-only flag on and off, and the payload
 * after a transform. Every row runs through the same helpers, so a new payload form needs only a
 * new row.
 */
#include "protocols/uniswap_v3/actions/transformer.h"

#include <cmath>
#include <limits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "protocols/uniswap_v3/actions/action_payloads.h"

namespace corvane::uniswap_v3::actions {
namespace {

// 2^96 is sqrt price 1.0 in Q96 and converts to a double exactly, so a zero or NaN deviation
// returns it digit for digit.
const U160 kQ96 = U160::pow2(96);

// Answers only for the protocol named "pool". Any other id gets no state, so every request on it
// passes through unchanged.
class Lookup final : public PoolStateLookup {
 public:
  explicit Lookup(U160 price) { state.slot0.sqrt_price_x96 = price; }
  const UniswapV3State* pool_state(const types::IdentifierOrAddr& protocol) const override {
    return protocol.as_str() == "pool" ? &state : nullptr;
  }
  UniswapV3State state;
};

// The order of 3.5 is a marker: a transform must carry it over, as the raw case checks.
ledger::TxRequest request(ledger::BoxedPayload payload, const char* protocol = "pool") {
  ledger::TxRequest r;
  r.protocol = *types::IdentifierOrAddr::from_str(protocol);
  r.order = 3.5;
  r.payload = std::move(payload);
  return r;
}

// A raw swap of amount 1000. A given limit makes it protected, so the unprotected-only transformer
// skips it.
ledger::BoxedPayload raw_swap(bool zero_for_one, std::optional<U160> limit) {
  RawSwap swap{std::nullopt, zero_for_one, SimInt256Config{I256(1000)}, std::nullopt};
  if (limit) swap.sqrt_price_limit_x96 = SimUint160Config{*limit};
  return std::make_unique<RawUniswapV3ActionPayload>(RawUniswapV3Action(swap));
}

// The default limit is read as none, so such a swap counts as unprotected.
ledger::BoxedPayload user_swap(PyUniswapV3SwapAmount amount, PyUniswapV3SwapLimit limit = {}) {
  return std::make_unique<PyUniswapV3ActionPayload>(PyUniswapV3Action(PyUniswapV3Action::Swap{std::nullopt, limit, amount}));
}

// Keys go in in the given order, which the generic tables rely on when they check positions after
// a transform.
ledger::BoxedPayload generic(const char* name, std::vector<std::pair<const char*, records::Content>> args) {
  ledger::GenericArgs a;
  for (auto& [k, v] : args) a.insert_or_assign(*types::Identifier::make(k), std::move(v));
  return std::make_unique<ledger::GenericPayload>(*types::Identifier::make(name), std::move(a));
}

TEST(PriceLimitFromDeviation, PublishedValues) {
  struct Case {
    U160 price;
    bool zero_for_one;
    double deviation;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With 0.05 from 2^96 the factor is sqrt(0.95) ≈ 0.97468 downward and sqrt(1.05) ≈ 1.02470
  // upward. The results are integer parts of a double, so their low bits are zero rather than
  // those of the exact product. A negative deviation counts by its magnitude. Near the extremes a
  // 0.5 move overshoots, so the result is clamped to one step inside MAX_SQRT_RATIO or
  // MIN_SQRT_RATIO.
  const Case cases[] = {
      {kQ96, true, 0.05, "77222060634363714391462903808"},
      {kQ96, false, 0.05, "81184708056111256723576061952"},
      {kQ96, true, -0.05, "77222060634363714391462903808"},
      {kQ96, true, 2.0, "792281625142599686840909824"},  // capped at 0.9999: about a hundredth of the price
      {kQ96, true, 0.0, "79228162514264337593543950336"},
      {kQ96, true, nan, "79228162514264337593543950336"},  // NaN counts as 0
      {MAX_SQRT_RATIO - U160(std::uint64_t{10}), false, 0.5, "1461446703485210103287273052203988822378723970341"},
      {MIN_SQRT_RATIO + U160(std::uint64_t{10}), true, 0.5, "4295128740"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(price_limit_from_deviation(c.price, c.zero_for_one, c.deviation).to_string(), c.expected)
        << c.deviation;
  }
  // Any deviation above 0.9999 gives the same limit as 0.9999 itself.
  EXPECT_EQ(price_limit_from_deviation(kQ96, true, 2.0), price_limit_from_deviation(kQ96, true, 0.9999));
}

TEST(Transformer, RecognisesUnprotectedSwaps) {
  const Lookup lookup(kQ96);
  const UniswapV3NativeTxTransformer only_unprotected(true);
  const UniswapV3NativeTxTransformer all(false);
  struct Case {
    const char* what;
    ledger::BoxedPayload payload;
    std::optional<bool> unprotected_only;  // direction with the flag on
    std::optional<bool> any;               // direction with the flag off
  };
  using A = PyUniswapV3SwapAmount;
  // A direction given as text is not read. A null sqrt limit is no limit for "raw_swap" but is a
  // limit for "swap". With two amount keys, "swap" takes the one earlier among the amount
  // alternatives, not the first in the map. A "swap" without an amount key, or with only
  // zero_for_one, is not recognised, and neither form of mint ever is.
  Case cases[] = {
      {"raw zfo", raw_swap(true, std::nullopt), true, true},
      {"raw with limit", raw_swap(false, kQ96), std::nullopt, false},
      {"user amount0 in", user_swap(A{A::Amount0In{}}), true, true},
      {"user amount1 out", user_swap(A{A::Amount1Out{}}), true, true},
      {"user amount1 in", user_swap(A{A::Amount1In{}}), false, false},
      {"user with price limit", user_swap(A{A::Amount0Out{}}, PyUniswapV3SwapLimit{PyUniswapV3SwapLimit::PriceLimit{}}),
       std::nullopt, false},
      {"generic", generic("raw_swap", {{"zero_for_one", records::Content(true)}}), true, true},
      {"generic text direction", generic("raw_swap", {{"zero_for_one", records::Content("true")}}), std::nullopt,
       std::nullopt},
      {"generic null limit", generic("raw_swap", {{"zero_for_one", records::Content(false)},
                                                  {"sqrt_price_limit_x96", records::Content()}}),
       false, false},
      {"generic limit", generic("raw_swap", {{"zero_for_one", records::Content(false)},
                                             {"sqrt_price_limit_x96", records::Content("5")}}),
       std::nullopt, false},
      {"generic mint", generic("raw_mint", {{"zero_for_one", records::Content(true)}}), std::nullopt, std::nullopt},
      // The user swap's generic form: the direction from the amount key, any limit key a limit.
      {"swap amount0 in", generic("swap", {{"amount0_in", records::Content("1")}}), true, true},
      {"swap amount1 out", generic("swap", {{"amount1_out", records::Content(std::uint64_t{5})}}), true, true},
      {"swap amount1 in", generic("swap", {{"amount1_in", records::Content("1")}}), false, false},
      {"swap amount0 out",
       generic("swap", {{"from", records::Content("0x01")}, {"amount0_out", records::Content("1")}}), false, false},
      {"swap two amounts",  // read as the earlier kind, amount0_out
       generic("swap", {{"amount1_out", records::Content("1")}, {"amount0_out", records::Content("1")}}), false, false},
      {"swap price limit",
       generic("swap", {{"amount0_in", records::Content("1")}, {"price_limit", records::Content("9")}}), std::nullopt,
       true},
      {"swap null limit",
       generic("swap", {{"amount1_in", records::Content("1")}, {"sqrt_price_limit_x96", records::Content()}}),
       std::nullopt, false},
      {"swap without amount", generic("swap", {{"amount", records::Content("1")}}), std::nullopt, std::nullopt},
      {"swap with zero_for_one", generic("swap", {{"zero_for_one", records::Content(true)}}), std::nullopt,
       std::nullopt},
      {"raw mint", std::make_unique<RawUniswapV3ActionPayload>(RawUniswapV3Action(RawMint{})), std::nullopt,
       std::nullopt},
  };
  for (auto& c : cases) {
    // Cloned because the same payload serves three requests.
    const auto r = request(c.payload->clone());
    EXPECT_EQ(only_unprotected.swap_direction(r, lookup), c.unprotected_only) << c.what;
    EXPECT_EQ(all.swap_direction(r, lookup), c.any) << c.what;
    // On a protocol the lookup does not know, nothing is recognised whatever the flag.
    EXPECT_EQ(all.swap_direction(request(c.payload->clone(), "other"), lookup), std::nullopt) << c.what;
  }
}

TEST(Transformer, WritesTheLimitIntoEachPayloadKind) {
  const Lookup lookup(kQ96);
  // With the flag off, swaps that already carry a limit are rewritten too, so the raw and user
  // cases below start out protected.
  const UniswapV3NativeTxTransformer t(false);
  // 2^96 × sqrt(0.95) taken through a double, the same value as the first published case.
  const U160 expected = U160::from_dec_or_throw("77222060634363714391462903808");

  auto raw = t.transform(request(raw_swap(true, kQ96)), lookup, 0.05);
  EXPECT_EQ(raw.order, 3.5);
  EXPECT_EQ(std::get<RawSwap>(raw.payload->downcast<RawUniswapV3ActionPayload>()->action.value).sqrt_price_limit_x96,
            SimUint160Config{expected});

  using A = PyUniswapV3SwapAmount;
  auto user = t.transform(request(user_swap(A{A::Amount0In{}}, PyUniswapV3SwapLimit{PyUniswapV3SwapLimit::PriceLimit{}})),
                          lookup, 0.05);
  const auto& limit = std::get<PyUniswapV3Action::Swap>(user.payload->downcast<PyUniswapV3ActionPayload>()->action.value).limit;
  // The price-limit kind is replaced by the sqrt kind, not kept beside it.
  EXPECT_EQ(limit, (PyUniswapV3SwapLimit{PyUniswapV3SwapLimit::SqrtPriceLimitX96{SimUint160Config{expected}}}));

  auto gen = t.transform(request(generic("raw_swap", {{"zero_for_one", records::Content(true)},
                                                      {"amount_specified", records::Content("10")}})),
                         lookup, 0.05);
  const auto& args = gen.payload->downcast<ledger::GenericPayload>()->args;
  // A new key is added after the existing ones, hence index 2.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args.at_index(2).first.as_str(), "sqrt_price_limit_x96");
  EXPECT_EQ(args.at_index(2).second, records::Content("77222060634363714391462903808"));

  // The user swap's generic form: the limit in the same entry, and a price limit, which the user
  // swap would read first, goes; the other entries keep their order.
  struct GenericCase {
    const char* what;
    std::vector<std::pair<const char*, records::Content>> args;
    std::vector<const char*> keys;  // after the transform, in order
  };
  // A sqrt key already present keeps its place and only its value changes. An erased price_limit
  // leaves the other keys in their order. In "both limits" the null sqrt limit is overwritten.
  const GenericCase generic_cases[] = {
      {"amount only", {{"amount0_in", records::Content("1")}}, {"amount0_in", "sqrt_price_limit_x96"}},
      {"price limit",
       {{"price_limit", records::Content("9")},
        {"amount0_in", records::Content("1")},
        {"from", records::Content("0x01")}},
       {"amount0_in", "from", "sqrt_price_limit_x96"}},
      {"sqrt limit",
       {{"sqrt_price_limit_x96", records::Content(std::uint64_t{7})}, {"amount0_in", records::Content("1")}},
       {"sqrt_price_limit_x96", "amount0_in"}},
      {"both limits",
       {{"amount0_in", records::Content("1")},
        {"sqrt_price_limit_x96", records::Content()},
        {"price_limit", records::Content("9")}},
       {"amount0_in", "sqrt_price_limit_x96"}},
  };
  for (const auto& c : generic_cases) {
    auto swap = t.transform(request(generic("swap", c.args)), lookup, 0.05);
    const auto* payload = swap.payload->downcast<ledger::GenericPayload>();
    EXPECT_EQ(payload->name.as_str(), "swap") << c.what;
    ASSERT_EQ(payload->args.size(), c.keys.size()) << c.what;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
      EXPECT_EQ(payload->args.at_index(i).first.as_str(), c.keys[i]) << c.what;
    EXPECT_EQ(*payload->args.find(*types::Identifier::make("sqrt_price_limit_x96")),
              records::Content("77222060634363714391462903808"))
        << c.what;
    // The amount itself is never touched.
    EXPECT_EQ(*payload->args.find(*types::Identifier::make("amount0_in")), records::Content("1")) << c.what;
  }

  // Requests it does not concern pass unchanged.
  auto mint = t.transform(request(generic("raw_mint", {{"zero_for_one", records::Content(true)}})), lookup, 0.05);
  // Not a swap, so no limit key is added and the single argument stays.
  EXPECT_EQ(mint.payload->downcast<ledger::GenericPayload>()->args.size(), 1u);
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
