/*
 * Fixtures for the evaluator's tests: a registry built from one generator that declares the tokens
 * WETH and USDC and the agent alice, a fixed start instant, and an environment whose state is
 * public fields that a test sets directly. The current time is the start plus elapsed_time. Block
 * b is stamped b × block_seconds after the start unless it is listed in without_datetime.
 * Observations are kept per field in the order observe received them.
 */
#pragma once

// A registry and an evaluation environment for the tests: blocks one day apart from the start.

#include <stdexcept>
#include <utility>
#include <vector>

#include "fields/registry.h"
#include "micro_language/eval.h"

namespace corvane::micro_language::testing {

inline fields::SimulatorRegistry sample_registry() {
  fields::RegistryInputs in;
  fields::ObservableRegistration r;
  r.common_tokens = {"WETH", "USDC"};
  r.agent_ids = {"alice"};
  in.generators.push_back(std::move(r));
  auto built = fields::SimulatorRegistry::build(std::move(in));
  // A failed build throws, which the probe module turns into a Python RuntimeError.
  if (!built) throw std::runtime_error(built.error().display());
  return std::move(*built);
}

inline clock::DateTime start_date() { return clock::DateTime{1'700'000'000, 0}; }

class TestEnvironment final : public EvaluationEnvironment {
 public:
  // Block b is stamped b × block_seconds after the start; blocks in `without_datetime` have none.
  std::uint64_t block = 0;
  clock::Duration elapsed_time{};
  // 86,400 seconds, so consecutive blocks are one day apart.
  std::int64_t block_seconds = 86'400;
  std::vector<std::uint64_t> without_datetime;
  std::vector<std::pair<fields::SimulationField, std::vector<Observation>>> metrics;
  // Mutable so the const block_datetime can count its calls, which lets a test check how many
  // lookups an evaluation made.
  mutable std::size_t lookups = 0;

  // Appends to the list of an already observed field, otherwise starts a new entry. Nothing is
  // sorted or deduplicated.
  void observe(const fields::SimulationField& f, std::uint64_t b, Number v) {
    for (auto& [field, obs] : metrics) {
      if (field == f) {
        obs.push_back({b, v});
        return;
      }
    }
    metrics.push_back({f, {{b, v}}});
  }

  std::uint64_t current_block() const override { return block; }
  tl::expected<clock::Duration, std::string> elapsed() const override { return elapsed_time; }
  tl::expected<clock::DateTime, std::string> current_datetime() const override {
    // Fails when adding the elapsed time to the start does not give a valid instant.
    return start_date().checked_add(elapsed_time);
  }
  tl::expected<clock::DateTime, std::string> start_datetime() const override { return start_date(); }
  tl::expected<std::optional<clock::DateTime>, std::string> block_datetime(std::uint64_t b) const override {
    ++lookups;
    for (auto w : without_datetime) {
      if (w == b) return std::optional<clock::DateTime>();
    }
    // For example, block 3 is stamped 1,700,000,000 + 3 × 86,400 = 1,700,259,200 seconds.
    return std::optional<clock::DateTime>(clock::DateTime{start_date().unix_seconds + static_cast<std::int64_t>(b) * block_seconds, 0});
  }
  // Null for a field that was never observed. The returned pointer points into metrics, so a later
  // observe that adds or appends can invalidate it.
  const std::vector<Observation>* observations(const fields::SimulationField& f) const override {
    for (const auto& [field, obs] : metrics) {
      if (field == f) return &obs;
    }
    return nullptr;
  }
};

// A number the test knows to be valid, from its text.
inline Number num(const char* text) { return *decimal::Decimal::parse(text); }

}  // namespace corvane::micro_language::testing
