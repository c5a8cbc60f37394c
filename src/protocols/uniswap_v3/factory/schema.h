#pragma once

// The JSON schema of the native pool configuration: the descriptions of its records (module
// "simulator_config::v1::simulation_env::uniswap_v3"), of the generic `Pool<T>` and `Pools<T>`
// (module "simulator_config::v1::simulation_env") and of the two roots:
//
//   protocol_config_schema()  the document of SimulationOrBacktest<UniswapV3Protocol,
//                             Pools<UniswapV3HistoricalState>>, what a protocol entry must satisfy
//   initial_state_schema()    the document of InitialState ({"Custom": ...} | {"Historical": ...})

#include <string>

#include "config/schema.h"
#include "decimal/schema.h"
#include "schema/blocks.h"
#include "schema/generator.h"
#include "types/schema.h"
#include "protocols/uniswap_v3/factory/config.h"

namespace corvane::uniswap_v3::factory {

// The root type of a protocol configuration, by the name its schema and its validation use.
using ProtocolConfig = SimulationOrBacktest;

schema::RootSchema protocol_config_schema();
schema::RootSchema initial_state_schema();
// The text `one_schema()` returns: the initial-state document indented by two spaces.
std::string initial_state_schema_text();

}  // namespace corvane::uniswap_v3::factory

namespace corvane::schema {

#define CORVANE_UNISWAP_V3_SCHEMA(Type, Name)                                                      \
  template <>                                                                                      \
  struct TypeSchema<Type> {                                                                        \
    static constexpr bool kReferenceable = true;                                                   \
    static std::string schema_name() { return Name; }                                              \
    static std::string schema_id() { return "simulator_config::v1::simulation_env::uniswap_v3::" Name; } \
    static Schema json_schema(SchemaGenerator& gen);                                               \
  };

CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::UniswapV3Protocol, "UniswapV3Protocol")
CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::Uniswapv3InitialState, "Uniswapv3InitialState")
CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::UniswapV3CustomState, "UniswapV3CustomState")
CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::UniswapV3HistoricalState, "UniswapV3HistoricalState")
CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::UniswapV3InitialBalance, "UniswapV3InitialBalance")
CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::BalanceUnit, "BalanceUnit")
CORVANE_UNISWAP_V3_SCHEMA(uniswap_v3::factory::InitialState, "InitialState")

#undef CORVANE_UNISWAP_V3_SCHEMA

// The 20-byte address of a historical pool: a plain string in the schema, its form checked when
// it is read.
template <>
struct TypeSchema<types::AddressBytes> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "EthAddr"; }
  static std::string schema_id() { return "EthAddr"; }
  static Schema json_schema(SchemaGenerator& gen) { return gen.subschema_for<std::string>(); }
};

// One pool: `pool_name` beside the keys of its state.
template <class T>
struct TypeSchema<uniswap_v3::factory::Pool<T>> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Pool_for_" + TypeSchema<T>::schema_name(); }
  static std::string schema_id() { return "simulator_config::v1::simulation_env::Pool_for_" + TypeSchema<T>::schema_id(); }
  static Schema json_schema(SchemaGenerator& gen) {
    return RecordSchema(gen, RecordSchema::Unknown::Allowed).field<types::IdentifierOrAddr>("pool_name").flatten<T>().done();
  }
};

template <class T>
struct TypeSchema<uniswap_v3::factory::Pools<T>> {
  static constexpr bool kReferenceable = true;
  static std::string schema_name() { return "Pools_for_" + TypeSchema<T>::schema_name(); }
  static std::string schema_id() { return "simulator_config::v1::simulation_env::Pools_for_" + TypeSchema<T>::schema_id(); }
  static Schema json_schema(SchemaGenerator& gen) {
    return RecordSchema(gen, RecordSchema::Unknown::Refused)
        .field<std::vector<uniswap_v3::factory::Pool<T>>>("pools", {}, FieldRule::defaulted())
        .done();
  }
};

template <>
struct TypeSchema<uniswap_v3::factory::SimulationOrBacktest> {
  using P = uniswap_v3::factory::UniswapV3Protocol;
  using B = uniswap_v3::factory::Pools<uniswap_v3::factory::UniswapV3HistoricalState>;
  static constexpr bool kReferenceable = true;
  static std::string schema_name() {
    return "SimulationOrBacktest_for_" + TypeSchema<P>::schema_name() + "_and_" + TypeSchema<B>::schema_name();
  }
  static std::string schema_id() {
    return "simulator_config::protocol_factory::SimulationOrBacktest_for_" + TypeSchema<P>::schema_id() + "_and_" +
           TypeSchema<B>::schema_id();
  }
  static Schema json_schema(SchemaGenerator& gen);
};

}  // namespace corvane::schema
