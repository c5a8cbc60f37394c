/*
 * Adapts the simulation clock to the evaluation environment, replacing each clock error with its
 * display text.
 */
#include "micro_language/clock_environment.h"

namespace corvane::micro_language {

namespace {

// Keeps a success value as it is and turns a clock error into its text.
template <class T>
tl::expected<T, std::string> text_error(tl::expected<T, clock::ClockError> r) {
  if (!r) return tl::unexpected(r.error().display());
  return *r;
}

}  // namespace

tl::expected<clock::Duration, std::string> ClockEnvironment::elapsed() const {
  return text_error(clock_.elapsed_time());
}

tl::expected<clock::DateTime, std::string> ClockEnvironment::current_datetime() const {
  return text_error(clock_.current_time());
}

tl::expected<clock::DateTime, std::string> ClockEnvironment::start_datetime() const {
  return text_error(clock_.simulation_time()->start_time());
}

tl::expected<std::optional<clock::DateTime>, std::string> ClockEnvironment::block_datetime(std::uint64_t block) const {
  auto at = clock_.simulation_time()->time_at(block);
  if (at) return std::optional<clock::DateTime>(*at);
  // A block with no representable date-time is an empty result rather than a failure.
  if (at.error().kind() == clock::ClockError::Kind::NoTimeForBlock) return std::optional<clock::DateTime>();
  return tl::unexpected(at.error().display());
}

}  // namespace corvane::micro_language
