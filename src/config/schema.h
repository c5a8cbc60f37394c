#pragma once

// The JSON-schema descriptions of the transaction-generation records: the distributions
// (module "simulator_config::v1::simulation_env::distribution"), `TransactionGenerationParams` and
// `TransactionGeneration` (module "simulator_config::v1::simulation_env::random_generation"), the
// map of value distributions and `UInt64Config` (filed as "UInt64").

#include <string>

#include "config/distribution.h"
#include "config/value_forms.h"
#include "decimal/schema.h"
#include "records/ordered_map.h"
#include "schema/blocks.h"
#include "schema/generator.h"
#include "types/schema.h"

namespace corvane::schema {

#define CORVANE_CONFIG_SCHEMA(Type, Name, Id)                      \
  template <>                                                      \
  struct TypeSchema<Type> {                                        \
    static constexpr bool kReferenceable = true;                   \
    static std::string schema_name() { return Name; }              \
    static std::string schema_id() { return Id; }                  \
    static Schema json_schema(SchemaGenerator& gen);               \
  };

#define CORVANE_DISTRIBUTION_SCHEMA(Type) \
  CORVANE_CONFIG_SCHEMA(config::Type, #Type, "simulator_config::v1::simulation_env::distribution::" #Type)

CORVANE_DISTRIBUTION_SCHEMA(PoissonDistribution)
CORVANE_DISTRIBUTION_SCHEMA(LinearDistribution)
CORVANE_DISTRIBUTION_SCHEMA(FrequencyDistribution)
CORVANE_DISTRIBUTION_SCHEMA(UniformDistribution)
CORVANE_DISTRIBUTION_SCHEMA(NormalDistribution)
CORVANE_DISTRIBUTION_SCHEMA(Discrete)
CORVANE_DISTRIBUTION_SCHEMA(ValueDistribution)
CORVANE_CONFIG_SCHEMA(config::TransactionGenerationParams, "TransactionGenerationParams",
                      "simulator_config::v1::simulation_env::random_generation::TransactionGenerationParams")
// The named sets of one pool entry: a map, flattened beside `pool_name`.
CORVANE_CONFIG_SCHEMA(config::TransactionGeneration, "TransactionGeneration",
                      "simulator_config::v1::simulation_env::random_generation::TransactionGeneration")
CORVANE_CONFIG_SCHEMA(config::UInt64Config, "UInt64", "UInt64")

#undef CORVANE_DISTRIBUTION_SCHEMA
#undef CORVANE_CONFIG_SCHEMA

// Any other map keyed by identifiers (the `values` of a parameter set) is written in place.
template <class V>
struct TypeSchema<records::OrderedMap<types::Identifier, V>> : MapSchema<V> {};

}  // namespace corvane::schema
