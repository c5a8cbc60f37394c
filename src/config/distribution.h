#pragma once

// Parameters of randomly generated user transactions, per named set of a pool:
//
//   set_a:
//     tick_spacing: 10
//     frequency: {poisson: {nb_of_users_to_simulate: 3}}
//     values:
//       amount: {uniform: {min: 1, max: 5}}
//       token_to_add: {discrete: {weights: [0.2, 0.8]}}
//
// The records are read, and checked on the validated path; nothing draws transactions from them.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/record_forms.h"
#include "config/value_forms.h"
#include "decimal/decimal.h"
#include "decimal/record_forms.h"
#include "records/content.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/identifier.h"
#include "types/validation.h"

namespace corvane::config {

using decimal::Decimal;

struct PoissonDistribution {
  Decimal nb_of_users_to_simulate;
  friend bool operator==(const PoissonDistribution& a, const PoissonDistribution& b) {
    return a.nb_of_users_to_simulate.identical(b.nb_of_users_to_simulate);
  }
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<PoissonDistribution>("PoissonDistribution",
                                       field("nb_of_users_to_simulate", &PoissonDistribution::nb_of_users_to_simulate))
        .deny_unknown_fields();
  }
};

struct LinearDistribution {
  Decimal nb_of_users_to_simulate;
  friend bool operator==(const LinearDistribution& a, const LinearDistribution& b) {
    return a.nb_of_users_to_simulate.identical(b.nb_of_users_to_simulate);
  }
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<LinearDistribution>("LinearDistribution",
                                      field("nb_of_users_to_simulate", &LinearDistribution::nb_of_users_to_simulate))
        .deny_unknown_fields();
  }
};

// `poisson` | `linear`
using FrequencyDistribution = std::variant<PoissonDistribution, LinearDistribution>;

}  // namespace corvane::config

namespace corvane::records {
template <>
struct Describe<config::FrequencyDistribution> {
  static constexpr auto describe() {
    return externally_tagged<config::FrequencyDistribution>("FrequencyDistribution", alternative<0>("poisson"),
                                                           alternative<1>("linear"));
  }
};
template <>
struct Codec<config::FrequencyDistribution> : config::ConfigTaggedCodec<config::FrequencyDistribution> {};
}  // namespace corvane::records

namespace corvane::config {

struct UniformDistribution {
  Decimal min;
  Decimal max;
  friend bool operator==(const UniformDistribution& a, const UniformDistribution& b) {
    return a.min.identical(b.min) && a.max.identical(b.max);
  }
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<UniformDistribution>("UniformDistribution", field("min", &UniformDistribution::min),
                                       field("max", &UniformDistribution::max))
        .deny_unknown_fields();
  }
};

struct NormalDistribution {
  Decimal mean;
  Decimal std;
  friend bool operator==(const NormalDistribution& a, const NormalDistribution& b) {
    return a.mean.identical(b.mean) && a.std.identical(b.std);
  }
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<NormalDistribution>("NormalDistribution", field("mean", &NormalDistribution::mean),
                                      field("std", &NormalDistribution::std))
        .deny_unknown_fields();
  }
};

// Unknown keys are skipped here, unlike in every other distribution record.
struct Discrete {
  std::vector<Decimal> weights;
  friend bool operator==(const Discrete& a, const Discrete& b) {
    if (a.weights.size() != b.weights.size()) return false;
    for (size_t i = 0; i < a.weights.size(); ++i)
      if (!a.weights[i].identical(b.weights[i])) return false;
    return true;
  }
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Discrete>("Discrete", field("weights", &Discrete::weights));
  }
};

// `uniform` | `normal` | `discrete` | `two_dim_discrete`; the last two hold the same record and
// differ by their key only.
using ValueDistribution = std::variant<UniformDistribution, NormalDistribution, Discrete, Discrete>;
inline constexpr size_t kDiscrete = 2;
inline constexpr size_t kTwoDimDiscrete = 3;

}  // namespace corvane::config

namespace corvane::records {
template <>
struct Describe<config::ValueDistribution> {
  static constexpr auto describe() {
    return externally_tagged<config::ValueDistribution>("ValueDistribution", alternative<0>("uniform"),
                                                       alternative<1>("normal"), alternative<2>("discrete"),
                                                       alternative<3>("two_dim_discrete"));
  }
};
template <>
struct Codec<config::ValueDistribution> : config::ConfigTaggedCodec<config::ValueDistribution> {};
}  // namespace corvane::records

namespace corvane::config {

struct TransactionGenerationParams {
  std::optional<UInt64Config> tick_spacing;
  FrequencyDistribution frequency;
  records::OrderedMap<types::Identifier, ValueDistribution> values;

  friend bool operator==(const TransactionGenerationParams&, const TransactionGenerationParams&) = default;

  static constexpr auto describe() {
    using namespace corvane::records;
    using P = TransactionGenerationParams;
    return record<P>("TransactionGenerationParams", field("tick_spacing", &P::tick_spacing).defaulted(),
                     field("frequency", &P::frequency), field("values", &P::values).defaulted())
        .deny_unknown_fields();
  }
};

// The named sets of one pool entry: inside the entry every key other than `pool_name` is a set.
using TransactionGeneration = records::OrderedMap<types::Identifier, TransactionGenerationParams>;

// Readers: buffered content (the generic tree of a protocol configuration), YAML and JSON texts.
records::Result<TransactionGenerationParams> read_transaction_generation_params(const records::Content& value);
records::Result<TransactionGenerationParams> transaction_generation_params_from_yaml(std::string_view text);
records::Result<TransactionGenerationParams> transaction_generation_params_from_json(std::string_view text);
records::Result<FrequencyDistribution> read_frequency_distribution(const records::Content& value);
records::Result<ValueDistribution> read_value_distribution(const records::Content& value);

// ---- checks (every failure is reported, each at its own path) ----------------------------------

// `nb_of_users_to_simulate` not below 0, at `path.nb_of_users_to_simulate` (`path`: the frequency).
void validate_frequency_process(const FrequencyDistribution& f, const types::ValidationPath& path,
                                types::ValidationReport& report);
// uniform: `max` not below `min` (at `path.max`), then `min` not above `max` (at `path.min`);
// normal: nothing; discrete and two_dim_discrete: the weights (at `path.weights`).
void validate_value_distribution(const ValueDistribution& v, const types::ValidationPath& path,
                                 types::ValidationReport& report);
// The frequency (at `path.frequency`), the tick spacing, at least 10 (at `path.tick_spacing`),
// then each value distribution (at `path.values.<key>`).
void validate_transaction_generation_params(const TransactionGenerationParams& p, const types::ValidationPath& path,
                                            types::ValidationReport& report);
// Each set at `path.<set name>`.
void validate_transaction_generation(const TransactionGeneration& g, const types::ValidationPath& path,
                                     types::ValidationReport& report);

std::string variant_name(const FrequencyDistribution& f);
std::string variant_name(const ValueDistribution& v);

}  // namespace corvane::config
