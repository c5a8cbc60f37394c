#pragma once

// The condition of a configured action: its text in the metric expression language, parsed and
// checked once (on `initialize`, or on its first evaluation) into a set-once cell. The text is
// only ever read by the language's parser, whose depth and size limits bound it; it is never run
// as code.

#include <atomic>
#include <memory>
#include <string>

#include <tl/expected.hpp>

#include "clock/date_time.h"
#include "errors/chained_error.h"
#include "fields/registry.h"
#include "micro_language/check.h"
#include "micro_language/eval.h"
#include "types/shared_str.h"

namespace corvane::event_generator {

using errors::ChainedError;
using micro_language::InitializedCondition;

// What one evaluation reads: the run's field registry (for a condition not initialised yet) and
// the clock with the observed metrics.
struct EvalContext {
  const fields::SimulatorRegistry& registry;
  const micro_language::EvaluationEnvironment& env;
};

class ConfigCondition {
 public:
  explicit ConfigCondition(types::SharedStr raw) : raw_(std::move(raw)) {}
  // A copy keeps the initialised state (the cell's value is shared, never changed).
  ConfigCondition(const ConfigCondition& other) : raw_(other.raw_) { adopt(other.cell_.load()); }
  ConfigCondition& operator=(const ConfigCondition& other) {
    raw_ = other.raw_;
    adopt(other.cell_.load());
    return *this;
  }
  ConfigCondition(ConfigCondition&& other) noexcept : ConfigCondition(static_cast<const ConfigCondition&>(other)) {}
  ConfigCondition& operator=(ConfigCondition&& other) noexcept { return *this = static_cast<const ConfigCondition&>(other); }

  const types::SharedStr& raw() const noexcept { return raw_; }
  // The checked condition, or null before the first successful initialisation.
  std::shared_ptr<const InitializedCondition> initialized() const { return cell_.load(std::memory_order_acquire); }

  // Parses and checks the text against a copy of the registry and the start date-time, unless
  // done already; the language's error otherwise. Safe to race: the first stored result stays.
  tl::expected<void, ChainedError> ensure_initialized(const fields::SimulatorRegistry& registry,
                                                      const clock::DateTime& start_time) const;
  // Puts `value` into the empty cell; a set cell keeps its value. Returns what the cell holds.
  std::shared_ptr<const InitializedCondition> store_once(std::shared_ptr<const InitializedCondition> value) const;

  // Initialises on first use (start date-time from the environment), then evaluates.
  tl::expected<bool, ChainedError> eval(const EvalContext& context) const;

  // ConfigCondition { raw: RawCondition("1 > 0"), initialized: None }
  std::string debug() const;

 private:
  void adopt(std::shared_ptr<const InitializedCondition> value) {
    ready_.store(value.get(), std::memory_order_release);
    cell_.store(std::move(value));
  }

  types::SharedStr raw_;
  // The owner of the checked condition; set once, never changed afterwards.
  mutable std::atomic<std::shared_ptr<const InitializedCondition>> cell_;
  // The same object, for evaluations: read without taking the owner's lock or a reference.
  mutable std::atomic<const InitializedCondition*> ready_{nullptr};
};

// InitializedCondition { condition: Gt(...), sealed: SealedParameters { signature: ... }, fields: [Instant(...)] }
std::string debug_string(const InitializedCondition& condition);

}  // namespace corvane::event_generator
