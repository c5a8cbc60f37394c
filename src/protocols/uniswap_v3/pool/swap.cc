#include "protocols/uniswap_v3/pool/swap.h"

#include <optional>
#include <utility>

#include "protocols/uniswap_v3/math/full_math.h"
#include "protocols/uniswap_v3/pool/observations.h"
#include "protocols/uniswap_v3/pool/tick_bitmap.h"
#include "protocols/uniswap_v3/pool/ticks.h"

namespace corvane::uniswap_v3 {
namespace {

using Error = tl::unexpected<GenericError>;

// The pool's side of the swap loop: ticks from the bitmap, fee growth and protocol fees booked per
// step, crossings that flip the tick's outside values against the oracle as of the swap's start.
class PoolTicks {
 public:
  PoolTicks(const UniswapV3& pool, const StateHandle& h, const PoolSwapArgs& args, std::uint32_t time,
            SwapPath* path)
      : pool_(pool),
        h_(h),
        zero_for_one_(args.zero_for_one),
        time_(time),
        path_(path),
        fee_protocol_(args.zero_for_one ? h.state.slot0.fee_protocol % 16 : h.state.slot0.fee_protocol >> 4),
        growth_(h.state.fee_growth_global_x128),
        start_(SwapStart{h.state.slot0.sqrt_price_x96, h.state.slot0.tick, h.state.liquidity}),
        words_(h.state.tick_bitmap) {}

  const SwapStart& start() const { return start_; }
  // The growth of the swap's input token, as far as the steps have booked it.
  const U256& fee_growth() const { return zero_for_one_ ? growth_.first : growth_.second; }
  const U128& protocol_fee() const { return protocol_fee_; }

  tl::expected<tick_bitmap::NextTick, GenericError> next(TickIndex tick, bool lte) {
    return words_.next(tick, pool_.tick_spacing, lte);
  }

  tl::expected<void, GenericError> on_step(const U256& step_fee, const U128& liquidity) {
    U256 fee_amount = step_fee;
    if (fee_protocol_ != 0) {
      const U256 delta = fee_amount / U256(std::uint64_t{fee_protocol_});
      fee_amount = fee_amount - delta;
      protocol_fee_ += delta.resize<128>();
    }
    if (!liquidity.is_zero()) {
      auto growth = math::full_math::div_x128(fee_amount, liquidity.resize<256>());
      if (!growth) return Error(GenericError(growth.error()));
      (zero_for_one_ ? growth_.first : growth_.second) += *growth;
    }
    return {};
  }

  tl::expected<I128, GenericError> cross(TickIndex tick) {
    const UniswapV3State& s = h_.state;
    if (!oracle_) {
      auto o = observations::observe_single(s.observations, time_, 0, start_.tick, s.slot0.observation_index,
                                            start_.liquidity, s.slot0.observation_cardinality);
      if (!o) return Error(o.error());
      oracle_ = *o;
    }
    return ticks::cross(h_, tick, growth_, oracle_->seconds_per_liquidity_cumulative_x128, oracle_->tick_cumulative,
                        time_);
  }

  void seen(const SwapStop& stop) {
    if (path_ == nullptr) return;
    // Field by field: the stop was just written in narrow pieces, which a wide copy cannot take
    // from the store buffer.
    SwapStop& kept = path_->stops.emplace_back();
    kept.from = stop.from;
    kept.tick = stop.tick;
    kept.initialized = stop.initialized;
    kept.crossed = stop.crossed;
    kept.net = stop.net;
  }

 private:
  const UniswapV3& pool_;
  const StateHandle& h_;
  bool zero_for_one_;
  std::uint32_t time_;
  SwapPath* path_;
  std::uint8_t fee_protocol_;
  // The global fee growth of both tokens, the input token's updated by each step.
  Pair<U256> growth_;
  U128 protocol_fee_;
  SwapStart start_;
  std::optional<observations::Cumulatives> oracle_;
  tick_bitmap::WordCursor words_;
};

// Writes what the loop changed: the oracle (when the tick moved), price, tick, liquidity, fee growth
// and protocol fees, each only when it changed. The oracle, slot0 and the fee growth go into one
// record: what a swap inside a tick changes is then undone by that one record.
tl::expected<void, GenericError> write_swap_end(const StateHandle& h, const PoolTicks& ticks, const SwapEnd& end,
                                       bool zero_for_one, std::uint32_t time) {
  UniswapV3State& s = h.state;
  const SwapStart& start = ticks.start();
  U256& growth = zero_for_one ? s.fee_growth_global_x128.first : s.fee_growth_global_x128.second;
  const bool tick_moved = end.tick != start.tick;
  if (tick_moved || end.sqrt_price_x96 != start.sqrt_price_x96 || ticks.fee_growth() != growth) {
    std::optional<ObservationsChange::Entry> observation;
    observations::WriteResult written{s.slot0.observation_index, s.slot0.observation_cardinality};
    if (tick_moved) {
      // Fails (before writing anything) only for a zero cardinality: nothing has changed yet.
      auto write = observations::write(
          s.observations, s.slot0.observation_index,
          observations::present(s.observations, time, start.tick, s.slot0.observation_index, start.liquidity),
          s.slot0.observation_cardinality, s.slot0.observation_cardinality_next, [&](ObservationsChange&& change) {
            observation.emplace(std::get<ObservationsChange::Entry>(std::move(change.kind)));
          });
      if (!write) return Error(write.error());
      written = *write;
    }
    // Recorded before slot0 and the growth change, like the records it stands for; made where the
    // record stays, its oracle slot copied only when one was written (a record, or an empty slot,
    // copied whole would be read back wide just after its narrow fields were written).
    h.sink.emplace(std::in_place_type<UniswapV3StateChange::SwapEnd>,
                   made_in_place<UniswapV3StateChange::SwapEnd>([&] {
                     UniswapV3StateChange::SwapEnd record{s.slot0, growth, zero_for_one, std::nullopt};
                     if (observation) record.observation = *observation;
                     return record;
                   }));
    s.slot0.observation_index = written.index;
    s.slot0.observation_cardinality = written.cardinality;
    s.slot0.tick = end.tick;
    s.slot0.sqrt_price_x96 = end.sqrt_price_x96;
    growth = ticks.fee_growth();
  }
  if (end.liquidity != start.liquidity) set_liquidity(h, end.liquidity);
  if (!ticks.protocol_fee().is_zero()) {
    Pair<U128> fees = s.protocol_fees;
    U128& element = zero_for_one ? fees.first : fees.second;
    element = element + ticks.protocol_fee();
    set_protocol_fees(h, fees);
  }
  return {};
}

// The swap, writing its result into `out` (made by the caller): see swap().
tl::expected<void, GenericError> swap_into(const UniswapV3& pool, const StateHandle& h, const PoolSwapArgs& args,
                                           std::int64_t now_seconds, SwapPath* path, PoolSwap& out) {
  UniswapV3State& s = h.state;
  const bool zero_for_one = args.zero_for_one;
  const U160& limit = args.sqrt_price_limit_x96;
  if (args.amount_specified.is_zero()) return Error(GenericError("AS"));
  if (!s.slot0.unlocked) return Error(GenericError("LOK"));
  const U160 price_start = s.slot0.sqrt_price_x96;
  if (zero_for_one ? !(limit < price_start && limit > MIN_SQRT_RATIO)
                   : !(limit > price_start && limit < MAX_SQRT_RATIO)) {
    return Error(GenericError("SPL"));
  }
  auto time = block_timestamp(now_seconds);
  if (!time) return Error(time.error());

  // The lock of the published pool guards against re-entry, which cannot happen here: nothing runs
  // between the check above and the end of this call, so the flag is left as it is (unlocked), with
  // no record to make and none to undo.
  if (path != nullptr) {
    // Taken from the state rather than from the loop's copy just written (a wide read of a value
    // just stored in narrower pieces stalls).
    path->stops.clear();
    path->start.sqrt_price_x96 = s.slot0.sqrt_price_x96;
    path->start.tick = s.slot0.tick;
    path->start.liquidity = s.liquidity;
    path->fee_pips = pool.fee;
    path->tick_spacing = pool.tick_spacing;
  }
  PoolTicks ticks(pool, h, args, *time, path);
  SwapEnd end;
  if (auto ok = run_swap_loop_into(ticks.start(), SwapInput{zero_for_one, args.amount_specified, limit, pool.fee},
                                   ticks, end);
      !ok) {
    return ok;
  }
  if (auto ok = write_swap_end(h, ticks, end, zero_for_one, *time); !ok) return ok;

  // Each amount written once in its place.
  const bool exact_input = args.amount_specified.is_positive();
  const bool specified_is_token0 = zero_for_one == exact_input;
  (specified_is_token0 ? out.amount0 : out.amount1) = args.amount_specified - end.remaining;
  (specified_is_token0 ? out.amount1 : out.amount0) = end.calculated;
  out.fee_total = end.fee_total;
  out.sqrt_price_x96 = end.sqrt_price_x96;
  out.tick = end.tick;
  out.liquidity = end.liquidity;
  return {};
}

}  // namespace

tl::expected<PoolSwap, GenericError> swap(const UniswapV3& pool, const StateHandle& h, const PoolSwapArgs& args,
                                          std::int64_t now_seconds, SwapPath* path) {
  // One return of the named result: the result is built in the caller's object, not copied out.
  tl::expected<PoolSwap, GenericError> result;
  if (auto ok = swap_into(pool, h, args, now_seconds, path, *result); !ok) {
    result = tl::unexpected(std::move(ok.error()));
  }
  return result;
}

}  // namespace corvane::uniswap_v3
