/*
 * Builds the JSON-schema bodies of the distribution and transaction-generation records whose names
 * and ids schema.h declares. Each record schema is built field by field with `RecordSchema`, and
 * most of them refuse unknown fields. Every field type goes through `gen.subschema_for`, so
 * referenceable types such as the distributions appear once and are referred to from each use. The
 * two distribution enums are externally tagged by their lower-case variant names, while
 * `UInt64Config` is untagged, accepting a string or an unsigned integer.
 */
#include "config/schema.h"

namespace corvane::schema {

namespace {

using Unknown = RecordSchema::Unknown;

// Shared description of the user count of both frequency forms.
constexpr std::string_view kNbOfUsers = "The number of user to simulate via distribution";

}  // namespace

Schema TypeSchema<config::PoissonDistribution>::json_schema(SchemaGenerator& gen) {
  // An unknown field is refused, and the user count may be zero but not negative. The linear form
  // below has the same single field.
  return RecordSchema(gen, Unknown::Refused)
      .field<decimal::Decimal>("nb_of_users_to_simulate", kNbOfUsers, FieldRule::at_least(0.0))
      .done();
}

Schema TypeSchema<config::LinearDistribution>::json_schema(SchemaGenerator& gen) {
  return RecordSchema(gen, Unknown::Refused)
      .field<decimal::Decimal>("nb_of_users_to_simulate", kNbOfUsers, FieldRule::at_least(0.0))
      .done();
}

Schema TypeSchema<config::FrequencyDistribution>::json_schema(SchemaGenerator& gen) {
  // Each variant name maps to its payload schema. An empty `{}` description, as for `linear`,
  // gives that variant no text of its own.
  return externally_tagged({
      {"poisson", gen.subschema_for<config::PoissonDistribution>(),
       "A frequency_process used to simulate the frequency of simulated user transactions."},
      {"linear", gen.subschema_for<config::LinearDistribution>(), {}},
  });
}

Schema TypeSchema<config::UniformDistribution>::json_schema(SchemaGenerator& gen) {
  return RecordSchema(gen, Unknown::Refused)
      .field<decimal::Decimal>("min",
                               "This number refers to the minimum end of the range within which random values are "
                               "generated or observed. The value is in Token units (and NOT cToken).")
      .field<decimal::Decimal>("max",
                               "This number refers to the maximum end of the range within which random values are "
                               "generated or observed. The value is in Token units (and NOT cToken).")
      .done();
}

Schema TypeSchema<config::NormalDistribution>::json_schema(SchemaGenerator& gen) {
  return RecordSchema(gen, Unknown::Refused)
      .field<decimal::Decimal>(
          "mean",
          "This parameter in a normal random process represents the average or central tendency of the "
          "distribution. It defines the central value around which randomly generated values are clustered or "
          "observed. The value is in Token units (and NOT cToken).")
      .field<decimal::Decimal>(
          "std",
          "This parameter in a normal random process measures the dispersion or variability around the central "
          "tendency of the distribution. It indicates the spread of random values above and below the mean. The "
          "value is in Token units (and NOT cToken).")
      .done();
}

// Unlike the other distribution records, `Discrete` lets unknown fields through. Each weight must
// be at least 0; the schema has no rule that the weights sum to 1.
Schema TypeSchema<config::Discrete>::json_schema(SchemaGenerator& gen) {
  return RecordSchema(gen, Unknown::Allowed)
      .field<std::vector<decimal::Decimal>>(
          "weights",
          "This refers to the \"discrete\" random process used to sample token_to_add. Outcomes are picked using the "
          "weights provided and the sum of the weights should be equal to 1. For example, on any random liquidity "
          "minting event, the random actor provides a random token to the pool, and the token is chosen using the "
          "discrete weights provided. If the pool has two tokens WETH and WBTC and weights are set as [0.2, 0.8], "
          "then in 20% of the cases WETH will be provided, and in 80% of the cases WBTC will be provided.",
          FieldRule::items_at_least(0.0))
      .done();
}

Schema TypeSchema<config::ValueDistribution>::json_schema(SchemaGenerator& gen) {
  // The names are the keys written in configuration texts. `discrete` and `two_dim_discrete` share
  // the single `Discrete` schema, so both take the same `weights` field.
  return externally_tagged({
      {"uniform", gen.subschema_for<config::UniformDistribution>(),
       "A uniform random process is a stochastic process in which the probability distribution of the random "
       "variable at any given time is uniform across a specified range. In other words, every value within the "
       "range has an equal probability of occurring at any given point in time, and these probabilities remain "
       "constant over time."},
      {"normal", gen.subschema_for<config::NormalDistribution>(),
       "A normal random process with one random variable, also known as a Gaussian process, or a univariate normal "
       "process, is a stochastic process characterized by having its values drawn from a normal (Gaussian) "
       "distribution at every point in time or space. In simpler terms, it is a sequence of random numbers where "
       "each number follows a normal distribution."},
      {"discrete", gen.subschema_for<config::Discrete>(), {}},
      {"two_dim_discrete", gen.subschema_for<config::Discrete>(), {}},
  });
}

Schema TypeSchema<config::TransactionGenerationParams>::json_schema(SchemaGenerator& gen) {
  // `tick_spacing` is optional and has no description. The `values` map defaults when absent, and
  // its identifier-keyed schema is written in place, not referred to.
  return RecordSchema(gen, Unknown::Refused)
      .field<std::optional<config::UInt64Config>>("tick_spacing")
      .field<config::FrequencyDistribution>(
          "frequency", "Parameters needed to simulate the frequency of the transactions made by simulated users.")
      .field<records::OrderedMap<types::Identifier, config::ValueDistribution>>(
          "values", "Parameters needed to simulate the value of simulated users' transactions.",
          FieldRule::defaulted())
      .done();
}

Schema TypeSchema<config::TransactionGeneration>::json_schema(SchemaGenerator& gen) {
  // A `TransactionGeneration` is a map of parameter sets, so its schema is the map schema over
  // `TransactionGenerationParams`.
  return MapSchema<config::TransactionGenerationParams>::json_schema(gen);
}

// A count is read from a text or from a number: text first, as the reader tries it.
Schema TypeSchema<config::UInt64Config>::json_schema(SchemaGenerator& gen) {
  // Lists the string form before the integer form, matching the order in which the reader tries
  // them.
  return untagged({gen.subschema_for<std::string>(), gen.subschema_for<std::uint64_t>()});
}

}  // namespace corvane::schema
