#pragma once

// The updates of the metrics collector that the pool's actions call: collects, position labels and
// the impermanent-loss tranches of a position. Every change goes through the state handle, so a
// failed request undoes it with the rest of the pool.

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"

#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/lvr.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/pool/swap.h"

namespace corvane::uniswap_v3 {

// Adds (delta > 0) or removes (delta < 0, newest tranche first) liquidity of the position's open
// tranches and books the realised profit or loss of what is removed at price `price`, valued in
// the numeraire with `numeraire_price` (the numeraire price of token1).
tl::expected<void, GenericError> record_liquidity_change(PositionMetrics& entry, const I128& delta, std::uint8_t d0,
                                                         std::uint8_t d1, double price, double numeraire_price);

// Books a collect of `amounts` (what the pool paid) on the owner's position: principal first,
// fees last. A position the collector does not know is left alone.
void record_collect(const StateHandle& h, const Pair<U128>& amounts, const TickRange& range, const Owner& owner);

// Registers `label` for the owner's position `range`; the position must be known, and a label
// stays with its first range.
tl::expected<void, GenericError> register_position_label(const StateHandle& h, const Owner& owner,
                                                         const types::SharedStr& label, const TickRange& range);

struct SwapParams {
  bool zero_for_one = false;
  I256 amount_specified;  // positive exact input, negative exact output
  U160 sqrt_price_limit_x96;
};
struct SwapResult {
  I256 amount0;  // positive when paid into the pool
  I256 amount1;
  U160 sqrt_price_x96;
  U128 liquidity;
  TickIndex tick = 0;
  // The pool's path and fee total, when known: the collector takes the pool's fee total instead of
  // running the swap again over its own copy when that copy would take the same path.
  const SwapPath* path = nullptr;
  U256 fee_total{};
};
using TouchedPositions = std::vector<std::pair<Owner, TickRange>>;
// The collector's record of a touched position and, when the pass reached it through the index,
// the index entry (which caches the pool's record of the position: PositionIndex::pool_position).
struct TouchedRecord {
  PositionMetrics* record = nullptr;
  const PositionIndex::Entry* entry = nullptr;
};

// Accrues the LVR of every position against the pool's LVR state `pool` (as it was before the
// action) and stores each position's new in-range liquidity at `tick`.
tl::expected<void, GenericError> update_positions_lvr(const StateHandle& h, const ProtocolLvr& pool,
                                                      const lvr::BlockTimes& time, std::uint64_t block,
                                                      TickIndex tick, std::uint8_t d0, std::uint8_t d1);

// Books a swap that the pool has already applied: fee and volume of the input token in whole
// tokens, the shadow tick, liquidity and price, and the LVR of the positions and the pool. Fills
// `touched` (emptied first; its storage is reused) with the positions with liquidity whose range
// meets the ticks passed over. When `touched_records` is given, it gets (emptied first) the
// collector's record of each touched position (with its index entry, when known), in the same
// order; they stay valid while no record is removed (a swap's refreshes remove none).
tl::expected<void, GenericError> record_swap(const StateHandle& h, const SwapParams& params, const SwapResult& result,
                                             const clock::SimulationTime& time, std::uint64_t block,
                                             TouchedPositions& touched,
                                             std::vector<TouchedRecord>* touched_records = nullptr);
// The same, returning the touched positions.
tl::expected<TouchedPositions, GenericError> record_swap(const StateHandle& h, const SwapParams& params,
                                                         const SwapResult& result, const clock::SimulationTime& time,
                                                         std::uint64_t block);

enum class Direction : std::uint8_t { Add, Remove };

struct PositionChange {
  TickRange range;
  U128 liquidity;  // magnitude
  std::optional<Owner> owner;
};

// The numeraire price of token1 at the current block, or the oracle's error text: a non-owning
// reference to a callable (no allocation per request), valid while the callable lives. A default
// one has no oracle behind it and answers with an error.
class NumerairePrice {
 public:
  using Result = tl::expected<double, std::string>;

  NumerairePrice() = default;
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, NumerairePrice> && std::is_invocable_r_v<Result, F&>)
  NumerairePrice(F&& f) noexcept  // NOLINT(implicit): binds like a function reference
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o) -> Result { return (*static_cast<std::remove_reference_t<F>*>(o))(); }) {}

  Result operator()() const {
    if (call_ == nullptr) return tl::unexpected(std::string("no spot oracle"));
    return call_(object_);
  }

 private:
  void* object_ = nullptr;
  Result (*call_)(void*) = nullptr;
};

// What the pool's update of a position (a mint, a burn, the refresh after a swap) credited: the fee
// growth inside the range and the liquidity it credited at, and the fees it found, per token. The
// collector's record of the same position credits the same fees when its own fee growth and
// liquidity are those.
struct FeeCredit {
  Pair<U256> fee_growth_inside_before;
  U128 liquidity;
  Pair<U128> fees;
  // The pool's refresh recorded the collector's record of the position with its own
  // (UniswapV3StateChange::PositionRefresh): the collector's refresh records nothing more.
  bool recorded = false;
};

// Books a mint (Add), burn or post-swap refresh (Remove) that the pool has already applied:
// per-tick net liquidity, active liquidity, the owner's position metrics (when an owner is given
// and the pool has the position), the LVR, and the label.
//
// Within the block of the pool's last LVR update only the record this change moved can take a new
// in-range liquidity (no LVR accrues and the tick is the one of that update's pass), so the pass
// visits that record alone, and a price equal to the last one leaves the pool's LVR state as it is.
// `credit`, when given, is what the pool's update of the position credited: the record reuses its
// fees instead of computing them again when it credits from the same fee growth and liquidity.
tl::expected<void, GenericError> record_position_change(const StateHandle& h, const PositionChange& change,
                                                        Direction direction, const Position* pool_position,
                                                        const std::optional<types::SharedStr>& label,
                                                        const clock::SimulationTime& time, std::uint64_t block,
                                                        const NumerairePrice& numeraire_price,
                                                        const FeeCredit* credit = nullptr);

// Where one swap's refreshes left off in the collector's map of net liquidity: the entry of the
// upper tick of the last range booked. Touched positions of one width come by lower tick, so that
// the next range mostly starts at that tick, and its search is skipped. The refreshes of a swap
// remove no entry, so the entry stays valid through them; a cursor serves one swap only.
struct NetCursor {
  bool set = false;
  TickIndex tick = 0;
  TicksLiquidityNet::iterator entry;
};

// The booking of a post-swap refresh of (owner, range): record_position_change with direction
// Remove, liquidity 0, no label and every position's LVR current. `credit`, when given, is what
// the pool's refresh credited; the collector's record reuses it instead of computing the same fees
// again when it credits from the same fee growth and liquidity. `record`, when given, is the
// collector's record of (owner, range) (as listed by record_swap), saving its lookup. `cursor` is
// the swap's NetCursor, shared by its refreshes.
tl::expected<void, GenericError> record_refresh(const StateHandle& h, const Owner& owner, const TickRange& range,
                                                PositionMetrics* record, const Position* pool_position,
                                                const FeeCredit* credit,
                                                const clock::SimulationTime& time, std::uint64_t block,
                                                const NumerairePrice& numeraire_price, NetCursor& cursor);

}  // namespace corvane::uniswap_v3
