/*
 * Builds stochastic spot sources on the process-wide runtime and moves them one block at a time.
 * Each advance turns the block into a date-time, draws one normal sample and steps the process
 * with it.
 */
#include "spot/stochastic.h"

namespace corvane::spot {

tl::expected<StochasticSpotOracle, SpotError> StochasticSpotOracle::create(SpotPoolInfo info,
                                                                           random::SpotProcess process,
                                                                           std::uint64_t seed) {
  auto rt = runtime::global_runtime();
  // If the runtime cannot be obtained, the error is wrapped as Generic and no source is built.
  if (!rt) return tl::make_unexpected(SpotError::generic(rt.error()));
  return StochasticSpotOracle(std::move(info), std::move(*rt), std::move(process),
                              random::NormalProcess::standard(seed));
}

tl::expected<void, SpotError> StochasticSpotOracle::advance_to(const clock::SimulationTime& time,
                                                               std::uint64_t block) {
  auto t = time.time_at(block);
  // The date-time is checked before the draw, so a failed call uses no noise and changes no state.
  if (!t) return tl::make_unexpected(SpotError(t.error()));
  const double n = normal_process_.sample();
  random::step(process_, t->unix_seconds, n);
  return {};
}

}  // namespace corvane::spot
