#pragma once

// Typed aggregation declarations of an observable: a field of one protocol, optionally for every
// actor ("*.<protocol>.<metric>"), a target that sums fields, and an output that adds one field
// into a target. Parsed against the run's field registry and expanded over its actors.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "composed_identifier/composed_identifier.h"
#include "errors/chained_error.h"
#include "fields/field.h"
#include "fields/field_records.h"
#include "fields/registry.h"
#include "fields/simulation_field.h"
#include "types/identifier.h"

namespace corvane::engine {

struct AggregationField {
  bool actor = false;  // the metric of the protocol for every actor of the run
  types::IdentifierOrAddr protocol;
  fields::DynField field;

  // "(*.)?<protocol>.<metric>(:{<options>})?"
  static tl::expected<AggregationField, errors::ChainedError> parse(std::string_view text,
                                                                    const fields::SimulatorRegistry& registry);
  static tl::expected<AggregationField, errors::ChainedError> from_composed(
      const composed_identifier::ComposedIdentifier& identifier, const fields::SimulatorRegistry& registry);

  // The field names it stands for: one protocol field, or one actor-protocol field per registered
  // actor in the registry's actor-set order (none without actors).
  std::vector<fields::SimulationField> expand(const fields::SimulatorRegistry& registry) const;

  std::string debug() const;  // AggregationField { actor: …, protocol: …, field: … }
  friend bool operator==(const AggregationField&, const AggregationField&) = default;
};

// The operation of an aggregation target; its only value is Sum. Stored as the name "Sum" (read
// from "Sum" or {"Sum": null}, in every format of the record framework; a binary format may give
// its position 0 instead, a text format may not).
enum class AggregationOp : std::uint8_t { Sum };

struct AggregationTargetInfo {
  AggregationField field;
  AggregationOp op = AggregationOp::Sum;

  std::string debug() const;  // AggregationTargetInfo { field: …, op: Sum }
  friend bool operator==(const AggregationTargetInfo&, const AggregationTargetInfo&) = default;
};

struct AggregationOutputInfo {
  AggregationField from;
  AggregationField to;

  // "<field> -> <field>"
  static tl::expected<AggregationOutputInfo, errors::ChainedError> parse(std::string_view text,
                                                                         const fields::SimulatorRegistry& registry);
  std::string debug() const;  // AggregationOutputInfo { from: …, to: … }
  friend bool operator==(const AggregationOutputInfo&, const AggregationOutputInfo&) = default;
};

// Each text parsed as an AggregationField in order; the first failure is the result.
tl::expected<std::vector<AggregationField>, errors::ChainedError> parse_aggregation_texts(
    const std::vector<std::string>& texts, const fields::SimulatorRegistry& registry);

}  // namespace corvane::engine

namespace corvane::records {

template <>
struct Describe<engine::AggregationOp> {
  static constexpr auto describe() {
    return named_enum<engine::AggregationOp>("AggregationOp", {{engine::AggregationOp::Sum, "Sum"}});
  }
};
template <>
struct Codec<engine::AggregationOp> : NameOnlyInTextCodec<engine::AggregationOp> {};

}  // namespace corvane::records
