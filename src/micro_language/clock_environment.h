#pragma once

// The evaluation environment of a running simulation: the clock of the block being decided and
// the metric history the engine has recorded, read through a lookup the caller provides.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "clock/simulation_time.h"
#include "micro_language/eval.h"

namespace corvane::micro_language {

class ClockEnvironment final : public EvaluationEnvironment {
 public:
  // The observations of a field in recording order, or null when it was never observed.
  using History = std::function<const std::vector<Observation>*(const fields::SimulationField&)>;

  // Both are only read, and must outlive the environment.
  ClockEnvironment(const clock::SimulationClock& clock, History history)
      : clock_(clock), history_(std::move(history)) {}

  [[nodiscard]] std::uint64_t current_block() const override { return clock_.current_block(); }
  [[nodiscard]] tl::expected<clock::Duration, std::string> elapsed() const override;
  [[nodiscard]] tl::expected<clock::DateTime, std::string> current_datetime() const override;
  [[nodiscard]] tl::expected<clock::DateTime, std::string> start_datetime() const override;
  // A block whose date-time can't be represented has none; other clock failures are errors.
  [[nodiscard]] tl::expected<std::optional<clock::DateTime>, std::string> block_datetime(
      std::uint64_t block) const override;
  [[nodiscard]] const std::vector<Observation>* observations(const fields::SimulationField& field) const override {
    return history_ ? history_(field) : nullptr;
  }

 private:
  const clock::SimulationClock& clock_;
  History history_;
};

}  // namespace corvane::micro_language
