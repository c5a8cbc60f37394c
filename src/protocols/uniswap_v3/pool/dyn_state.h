#pragma once

// The pool state as a type-erased revertible state: what the engine stores under the pool's
// protocol id. Its UniswapV3StateChange records stay in its own journal; the log holds marks.

#include <utility>

#include "revertible/dyn.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3 {

template <class Interface = revertible::DynRevertible>
class UniswapV3DynState : public revertible::DynRevertibleImpl<UniswapV3DynState<Interface>, Interface> {
 public:
  using Change = UniswapV3StateChange;

  explicit UniswapV3DynState(UniswapV3State state) : state_(std::move(state)) {}
  UniswapV3DynState(const UniswapV3DynState&) = default;

  UniswapV3State& state() { return state_; }
  const UniswapV3State& state() const { return state_; }

  void revert_change(Change&& change) { uniswap_v3::revert_change(state_, std::move(change)); }

 private:
  UniswapV3State state_;
};

}  // namespace corvane::uniswap_v3
