#pragma once

#include <cstdint>
#include <string>

#include <tl/expected.hpp>

#include "clock/simulation_time.h"
#include "random/normal_process.h"
#include "random/processes.h"
#include "runtime/runtime.h"
#include "spot/pool_info.h"
#include "spot/spot_error.h"

namespace corvane::spot {

// A seeded price process for one pair: one step and exactly one normal draw
// per visited block. Its value is the process's current `s0`, the price of
// the process's own pair's base in its quote (the pool behind it may list the two the other way).
class StochasticSpotOracle {
 public:
  // The normal noise is drawn from its own generator seeded with `seed`, so
  // that sources with different seeds move independently and a given seed
  // reproduces the run. Holds a share of the process-wide runtime; fails with
  // `Generic` carrying the runtime's error when it cannot be created.
  static tl::expected<StochasticSpotOracle, SpotError> create(SpotPoolInfo info, random::SpotProcess process,
                                                              std::uint64_t seed);
  // From stored parts (a JSON round trip restores every generator exactly).
  StochasticSpotOracle(SpotPoolInfo info, runtime::RuntimeHandle runtime, random::SpotProcess process,
                       random::NormalProcess normal_process)
      : info_(std::move(info)),
        runtime_(std::move(runtime)),
        process_(std::move(process)),
        normal_process_(std::move(normal_process)) {}

  // One step to the block's date-time (whole seconds). Fails only when the
  // block has no representable date-time; then nothing changes.
  tl::expected<void, SpotError> advance_to(const clock::SimulationTime& time, std::uint64_t block);

  [[nodiscard]] double value() const { return random::current_value(process_); }
  [[nodiscard]] const SpotPoolInfo& info() const { return info_; }
  [[nodiscard]] const random::SpotProcess& process() const { return process_; }
  [[nodiscard]] const random::NormalProcess& normal_process() const { return normal_process_; }
  [[nodiscard]] const runtime::RuntimeHandle& runtime() const { return runtime_; }

 private:
  SpotPoolInfo info_;
  runtime::RuntimeHandle runtime_;
  random::SpotProcess process_;
  random::NormalProcess normal_process_;
};

}  // namespace corvane::spot
