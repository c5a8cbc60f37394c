#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "revertible/change.h"
#include "protocols/uniswap_v3/pool/dyn_state.h"
#include "protocols/uniswap_v3/pool/pool.h"

namespace corvane::uniswap_v3 {
namespace {

constexpr const char* kForeign =
    "internal error: entered unreachable code: failed to revert, expected change of type "
    "uniswap_v3_native::protocol::UniswapV3StateChange, this should be unreachable, there is a big problem "
    "somewhere";

UniswapV3State fresh_state() {
  return UniswapV3::create(UniswapV3::Params{
                               .id = *types::IdentifierOrAddr::from_str("pool"),
                               .token0 = *types::TokenSymbol::make("A"),
                               .token1 = *types::TokenSymbol::make("B"),
                               .decimals0 = 18,
                               .decimals1 = 18,
                               .fee = 500,
                               .tick_spacing = 10,
                               .sqrt_price_x96 = Q96.resize<160>(),
                               .liquidity = U128(7u),
                               .ticks = {},
                               .start_time = std::chrono::sys_seconds(std::chrono::seconds(1000)),
                               .lvr_start_block = 1,
                           })
      ->initial_state;
}

TEST(DynState, BoxedChangesAreUndone) {
  std::unique_ptr<revertible::DynRevertible> boxed = std::make_unique<UniswapV3DynState<>>(fresh_state());
  auto* pool = boxed->downcast<UniswapV3DynState<>>();
  ASSERT_NE(pool, nullptr);
  const U128 before = pool->state().liquidity;
  PoolChangeLog log;
  set_liquidity(StateHandle{pool->state(), log}, U128(99u));
  auto clone = boxed->clone_boxed();
  EXPECT_EQ(clone->downcast<UniswapV3DynState<>>()->state().liquidity, U128(99u));
  UniswapV3StateChange change = std::move(const_cast<UniswapV3StateChange&>(log.changes().back()));
  log.clear();
  boxed->revert_boxed(revertible::BoxedChange::make(std::move(change)));
  EXPECT_EQ(pool->state().liquidity, before);
}

TEST(DynState, ForeignChangeIsABrokenInvariant) {
  UniswapV3DynState<> pool(fresh_state());
  try {
    pool.revert_boxed(revertible::BoxedChange::make(std::string("not a pool change")));
    FAIL() << "expected an exception";
  } catch (const revertible::InternalError& e) {
    EXPECT_STREQ(e.what(), kForeign);
  }
  // The same through the pool's own entry point, which drops the box before the throw.
  UniswapV3State state = fresh_state();
  auto box = revertible::BoxedChange::make(42);
  try {
    revert_boxed_change(state, std::move(box));
    FAIL() << "expected an exception";
  } catch (const revertible::InternalError& e) {
    EXPECT_STREQ(e.what(), kForeign);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
