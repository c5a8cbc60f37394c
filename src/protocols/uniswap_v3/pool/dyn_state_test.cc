/*
 * Tests that the pool state, boxed as a type-erased revertible state in a map keyed by int, keeps
 * pool changes in its own journal and undoes them. Changes reach it through HandleSink, which
 * forwards each one to the reference of the boxed state, while the map's log holds only marks. A
 * second test checks that a mark tagged with another type throws an internal error with a fixed
 * message.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "revertible/revertible.h"
#include "protocols/uniswap_v3/pool/dyn_state.h"
#include "protocols/uniswap_v3/pool/pool.h"

namespace corvane::uniswap_v3 {
namespace {

// The exact text revert_to_mark must throw for a mark that is not of the pool's change type.
constexpr const char* kForeign =
    "internal error: entered unreachable code: failed to revert, expected change of type "
    "uniswap_v3_native::protocol::UniswapV3StateChange, this should be unreachable, there is a big problem "
    "somewhere";

// A pool with no ticks and liquidity 7; only its initial state is used.
UniswapV3State small_pool_state() {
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

using States = std::map<int, std::unique_ptr<revertible::DynRevertible>>;

// Pool changes recorded through the handle of the boxed state, as the engine's protocol does.
class HandleSink final : public ChangeSink {
 public:
  explicit HandleSink(revertible::RevertibleRef<UniswapV3DynState<>>& ref) : ref_(ref) {}
  // Each change lands in the boxed state's journal, not in the root log.
  void push(UniswapV3StateChange&& change) override { ref_.record(std::move(change)); }

 private:
  revertible::RevertibleRef<UniswapV3DynState<>>& ref_;
};

TEST(DynState, JournalRecordsAreUndone) {
  States states;
  states.emplace(1, std::make_unique<UniswapV3DynState<>>(small_pool_state()));
  auto& pool = *states.at(1)->downcast<UniswapV3DynState<>>();
  const UniswapV3State before = pool.state();
  revertible::ChangeLog<revertible::ChangeOf<States>> log;
  {
    // The references live only inside this block, so the checks below run after they are gone.
    revertible::RevertibleRef<States> root(states, log.recorder());
    auto box = *root.get_mut(1);
    auto ref = *box.downcast<UniswapV3DynState<>>();
    HandleSink sink(ref);
    // The handle writes the state directly and records each change through the sink.
    const StateHandle h{ref.unrecorded().state(), sink};
    set_liquidity(h, U128(99u));
    set_slot0_field<slot0_field::tick>(h, 12);
  }
  // Two records in a row yield a single mark: 1 log entry, 2 journal entries.
  EXPECT_EQ(log.size(), 1u);  // one mark for the run of two records
  EXPECT_EQ(pool.journal().size(), 2u);
  auto clone = states.at(1)->clone_boxed();
  EXPECT_EQ(clone->downcast<UniswapV3DynState<>>()->state().liquidity, U128(99u));
  revertible::undo(states, log);
  EXPECT_EQ(pool.state(), before);
}

TEST(DynState, MarkOfAnotherStateIsABrokenInvariant) {
  UniswapV3DynState<> pool(small_pool_state());
  try {
    // The mark is tagged with int, not the pool's change type.
    pool.revert_to_mark(revertible::JournalMark{&typeid(int), 0});
    FAIL() << "expected an exception";
  } catch (const revertible::InternalError& e) {
    EXPECT_STREQ(e.what(), kForeign);
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3
