#pragma once

// A pool with its state, change log and in-memory wallets that runs actions the way the engine
// runs requests: a request's changes are kept when it succeeds and undone when it fails. For tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "clock/simulation_time.h"
#include "protocols/uniswap_v3/pool/memory_wallets.h"
#include "protocols/uniswap_v3/pool/metrics.h"
#include "protocols/uniswap_v3/pool/pool_actions.h"
#include "protocols/uniswap_v3/pool/testing.h"

namespace corvane::uniswap_v3::testing {

// Test addresses: all zero but the last byte.
inline Owner addr(std::uint8_t last) {
  Owner o{};
  o[19] = last;
  return o;
}
inline const Owner kAlice = addr(0xa1);
inline const Owner kBob = addr(0xb0);
inline const Owner kNobody = addr(0xee);

inline U128 u128(const char* dec) { return U128::from_dec_or_throw(dec); }

struct ActionHarness {
  static constexpr std::int64_t kStart = 1'700'000'000;
  static constexpr std::int64_t kBlockSeconds = 12;

  // The WETH/USDC test pool, its LVR starting at block 1 of the synthetic chain.
  ActionHarness() : pool(weth_usdc_pool("pool_1", kStart, 1)), state(pool.initial_state) {}

  // The date-time of `block` on the synthetic chain, as the actions see it.
  std::int64_t now_seconds() const { return kStart + kBlockSeconds * static_cast<std::int64_t>(block); }

  ActionContext ctx(const Owner& sender, bool replay = false) {
    return ActionContext{pool, StateHandle{state, log}, wallets, sender, now_seconds(), replay, time, block, numeraire};
  }

  // Runs one request: commits on success, undoes everything on error.
  template <class F>
  auto request(F&& f) {
    auto r = std::forward<F>(f)();
    if (!r) {
      log.revert_all(state);
      wallets.revert_all();
    } else {
      log.clear();
      wallets.commit();
    }
    return r;
  }

  tl::expected<void, GenericError> mint(const Owner& who, TickIndex lo, TickIndex hi, const U128& amount,
                                        std::optional<types::SharedStr> label = std::nullopt, bool replay = false) {
    return request([&] { return execute_mint(ctx(who, replay), MintArgs{std::nullopt, lo, hi, amount, label}); });
  }
  tl::expected<void, GenericError> burn(const Owner& who, TickIndex lo, TickIndex hi, const U128& amount) {
    return request([&] { return execute_burn(ctx(who), BurnArgs{std::nullopt, lo, hi, amount}); });
  }
  tl::expected<SwapOutcome, GenericError> swap(const Owner& who, bool zero_for_one, const I256& amount,
                                               std::optional<U160> limit = std::nullopt) {
    return request([&] { return execute_swap(ctx(who), SwapArgs{std::nullopt, zero_for_one, amount, limit}); });
  }

  UniswapV3 pool;
  UniswapV3State state;
  PoolChangeLog log;
  MemoryWallets wallets;
  clock::SimulationTime time;  // the synthetic chain
  std::uint64_t block = 2;
  std::function<NumerairePrice::Result()> numeraire = [] { return NumerairePrice::Result(1.0); };
};

}  // namespace corvane::uniswap_v3::testing
