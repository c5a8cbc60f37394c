#pragma once

// The front half of the language: the parameters a condition is checked against, their sealing
// (a 64-bit signature), parsing with the check-and-promote walk, and the collection of the fields
// a condition reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/date_time.h"
#include "fields/registry.h"
#include "fields/simulation_field.h"
#include "micro_language/error.h"
#include "micro_language/scalar_functions.h"
#include "micro_language/tree.h"

namespace corvane::micro_language {

struct Parameters {
  clock::DateTime start_date;  // the start of the simulated period (UTC, no zone kept)
  CustomFunctions custom_functions;
  fields::SimulatorRegistry registry;

  // Empty custom functions.
  static Parameters make(fields::SimulatorRegistry registry, clock::DateTime start_date) {
    return Parameters{start_date, {}, std::move(registry)};
  }
};

class SealedParameters {
 public:
  // Takes the parameters over and computes their signature: SipHash-1-3 with fixed keys over the
  // start date-time and the user functions in the byte order of their names. The registry is not
  // part of it.
  explicit SealedParameters(Parameters parameters);

  [[nodiscard]] const Parameters& internal() const { return internal_; }
  [[nodiscard]] std::uint64_t signature() const { return signature_; }
  // The signature in upper-case hexadecimal, right-aligned in 16 characters.
  [[nodiscard]] std::string signature_debug() const;

 private:
  Parameters internal_;
  std::uint64_t signature_;
};

struct Condition {
  ConditionNode tree;
  std::uint64_t parameter_signature = 0;
};

struct CollectedField {
  fields::SimulationField field;
  std::optional<Window> window;
};

// "Invalid parameter signature; parameters could be corrupted" unless the signatures match.
Result<const Parameters*> check_signature(const SealedParameters& sealed, std::uint64_t parameter_signature);

// The grammar, then the check-and-promote walk with an empty local-name set.
Result<Condition> parse(std::string_view text, const SealedParameters& sealed);

// The check-and-promote walk over a parsed tree (every identifier resolved into a field or a
// local, calls and aggregations checked). Exposed for trees that do not come from a text.
Result<void> check_and_promote(ConditionNode& tree, const Parameters& parameters,
                               const std::vector<std::string>& locals = {});

// The fields a condition reads, each once, in the order of their first use; a field aggregated
// over several different windows keeps the first (and an ERROR event says so). Global fields
// (current_time, last_update) and locals are not listed.
Result<std::vector<CollectedField>> collect_simulator_fields(const Condition& condition,
                                                             const SealedParameters& sealed);

// How a condition reads a field: its latest value, or its history over a window.
enum class FieldUse { Instant, Timeseries };

struct InitializedField {
  fields::SimulationField field;
  FieldUse use;
};

// A condition ready to be evaluated: checked against sealed parameters made from a copy of the
// run's registry and its start date-time, with the fields it reads.
struct InitializedCondition {
  Condition condition;
  SealedParameters sealed;
  std::vector<InitializedField> fields;
};

Result<InitializedCondition> initialize_condition(std::string_view text, const fields::SimulatorRegistry& registry,
                                                  clock::DateTime start_date);

// The text form of a field through the parameters' registry.
std::string format_field(const Parameters& parameters, const fields::SimulationField& field);

// True when the field is one of the global fields (current_time, last_update).
bool is_global_field(const fields::SimulationField& field);

// The text form of a raw identifier that the registry resolves: name, or name:{k="v", "v"}.
std::string identifier_text(const RawIdentifier& raw);

}  // namespace corvane::micro_language
