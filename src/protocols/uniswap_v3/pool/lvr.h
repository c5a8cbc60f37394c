#pragma once

// Loss versus rebalancing: the pool keeps an exponentially weighted estimate of the squared
// relative price moves per year (ProtocolLvr), each position the LVR accrued so far and the
// liquidity it had in range (PositionLvr). Elapsed time comes from the date-times of blocks.

#include <array>
#include <cstddef>
#include <cstdint>

#include <tl/expected.hpp>

#include "clock/clock_error.h"
#include "clock/simulation_time.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3::lvr {

inline constexpr double kDecay = 0.94;
// 1 - 0.94 as evaluated in doubles, not the literal 0.06.
inline constexpr double kDecayComplement = 0.06000000000000005;
inline constexpr double kSecondsPerYear = 31536000.0;
inline constexpr double kAccrualFactor = 0.25;

// x^n by repeated squaring (n >= 0).
double powi(double x, std::int32_t n);

// The date-times of blocks as one action asks for them, each block looked up once: an action's
// accrual and its price update ask for the same few blocks. Made from the simulation's time
// (implicitly, for a single call), it lives no longer than the action; failed look-ups are not kept.
class BlockTimes {
 public:
  BlockTimes(const clock::SimulationTime& time) : time_(time) {}  // NOLINT(implicit): a view of the time
  BlockTimes(const BlockTimes&) = delete;
  BlockTimes& operator=(const BlockTimes&) = delete;

  tl::expected<clock::DateTime, clock::ClockError> at(std::uint64_t block) const {
    for (std::size_t i = 0; i < count_; ++i) {
      if (slots_[i].block == block) return slots_[i].time;
    }
    auto t = time_.time_at(block);
    if (t) {
      slots_[next_] = Slot{block, *t};
      next_ = (next_ + 1) % kSlots;
      if (count_ < kSlots) ++count_;
    }
    return t;
  }
  const clock::SimulationTime& time() const { return time_; }

 private:
  static constexpr std::size_t kSlots = 3;
  struct Slot {
    std::uint64_t block = 0;
    clock::DateTime time;
  };
  const clock::SimulationTime& time_;
  mutable std::array<Slot, kSlots> slots_{};
  mutable std::size_t count_ = 0;
  mutable std::size_t next_ = 0;
};

struct Elapsed {
  double seconds = 0;
  double years = 0;
};

// Records a new pool price at `block`. The first price of a block moves the previous one into
// `last_price_before` and folds the earlier variance rate into `volatility`; later prices of the
// same block only replace `last_price` and the rate. When no time separates the block from the one
// before (block 0), the rate is left as it was: dividing by zero years would poison every later
// accrual with an infinity or NaN.
tl::expected<Elapsed, clock::ClockError> update_volatility(ProtocolLvr& lvr, const BlockTimes& time,
                                                           std::uint64_t block, double price);

// The variance integrated block by block from `last_block` on, over |target - last_block| + 1
// blocks. Reads only.
//
// Where the blocks follow each other at the fixed 12-second interval (the synthetic chain, and real
// blocks past the last listed one), the steps need no date look-up. Their terms form a geometric
// series (the variance's square decays by 0.94^2 a block, the interval stays the same): up to 16 of
// them are walked, giving the float of the walk over every block bit for bit; more are summed
// in closed form, within a few units in the last place of the walk, so an idle gap of any length
// costs the same.
tl::expected<double, clock::ClockError> integrated_variance(const ProtocolLvr& lvr, const BlockTimes& time,
                                                            std::uint64_t target_block);

// The accrual of one action at `block`, shared by every position: sqrt(last price) times the
// variance integrated up to the block before, or none within the pool's last block.
struct Accrual {
  bool integrates = false;
  double rate = 0;
};
tl::expected<Accrual, clock::ClockError> accrual_at(const ProtocolLvr& pool, const BlockTimes& time,
                                                    std::uint64_t block);
// Adds the accrual to the position's LVR (at its stored active liquidity) and stores the new one.
inline void apply(PositionLvr& position, const Accrual& accrual, double new_active_liquidity) {
  if (accrual.integrates) position.lvr = (accrual.rate * position.active_liquidity) * kAccrualFactor + position.lvr;
  position.active_liquidity = new_active_liquidity;
}

// Adds the LVR accrued since the pool's last update (nothing within the same block) and stores the
// position's new in-range liquidity.
tl::expected<void, clock::ClockError> accrue(PositionLvr& position, const ProtocolLvr& pool,
                                             const clock::SimulationTime& time, std::uint64_t block,
                                             double new_active_liquidity);

// The walk over every block, with a date look-up per block; what integrated_variance must equal.
tl::expected<double, clock::ClockError> integrated_variance_by_block(const ProtocolLvr& lvr,
                                                                     const clock::SimulationTime& time,
                                                                     std::uint64_t target_block);

// The LVR of a position extended to observation block `block`, without changing anything.
tl::expected<double, clock::ClockError> lvr_at(const PositionLvr& position, const ProtocolLvr& pool,
                                               const clock::SimulationTime& time, std::uint64_t block);

}  // namespace corvane::uniswap_v3::lvr
