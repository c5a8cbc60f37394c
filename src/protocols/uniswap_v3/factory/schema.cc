/*
 * Builds the JSON-schema bodies for the pool configuration types that the header declares, and the
 * two root documents. Each json_schema body describes one record through a RecordSchema chain:
 * fields are added in order, each with a description and an optional rule, and done() yields the
 * Schema. Nested types are reached through the generator, so referenceable ones end up as named
 * definitions. Unknown::Refused records get "additionalProperties": false, while Unknown::Allowed
 * ones carry no such key, and Pool<T> flattens these beside pool_name. Each free function at the
 * end starts its own SchemaGenerator and asks it for one root document.
 */
#include "protocols/uniswap_v3/factory/schema.h"

namespace corvane::schema {

namespace {

namespace f = uniswap_v3::factory;
using Unknown = RecordSchema::Unknown;

}  // namespace

Schema TypeSchema<f::UniswapV3Protocol>::json_schema(SchemaGenerator& gen) {
  // Only initial_state ends up in "required", because random_generation_params is defaulted;
  // Refused makes the record closed to other keys.
  return RecordSchema(gen, Unknown::Refused)
      .field<f::Uniswapv3InitialState>(
          "initial_state",
          "The initial state of the protocol refers to the state of the protocol at the start of the simulation. "
          "This includes market parameters and initial balances of the underlying tokens.")
      .field<std::optional<f::Pools<config::TransactionGeneration>>>(
          "random_generation_params",
          "Random generator parameters are needed to generate random transactions of simulated users across the "
          "simulated protocols.",
          FieldRule::defaulted())
      .done();
}

Schema TypeSchema<f::Uniswapv3InitialState>::json_schema(SchemaGenerator& gen) {
  // Both fields are defaulted optionals, so this record has no "required" list at all. Each
  // renders as anyOf of the Pools reference and null.
  return RecordSchema(gen, Unknown::Refused)
      .field<std::optional<f::Pools<f::UniswapV3CustomState>>>(
          "custom_state",
          "Custom state is a type of simulation starting state, where the user has the freedom to set all parameters "
          "of the initial state of the underlying market and token balances.",
          FieldRule::defaulted())
      .field<std::optional<f::Pools<f::UniswapV3HistoricalState>>>(
          "historical_state",
          "The historical state is a type of simulation start state. The simulation is initialized using a snapshot "
          "of the market at the given starting timestamp or block number.",
          FieldRule::defaulted())
      .done();
}

Schema TypeSchema<f::UniswapV3CustomState>::json_schema(SchemaGenerator& gen) {
  // The four non-defaulted fields plus pool_name form the sorted "required" list of
  // Pool_for_UniswapV3CustomState. The at_least rule on fee_tier does not show in the output,
  // because a described Decimal reference becomes only {description, allOf}. The optional uint8
  // fields render as type ["integer","null"] with format uint8 and minimum 0.0.
  return RecordSchema(gen, Unknown::Allowed)
      .field<types::TokenSymbol>("symbol_token0", "The symbol of the first token in the selected pool.")
      .field<types::TokenSymbol>("symbol_token1", "The symbol of the second token in the selected pool.")
      .field<decimal::Decimal>("fee_tier",
                               "The fee tier of the pool (as a fraction, e.g. 0.0005 for 500 units, not a percentage)",
                               FieldRule::at_least(0.0))
      .field<f::UniswapV3InitialBalance>("initial_balance", "Parameters to define the initial balance in the pool.")
      .field<std::optional<std::uint8_t>>(
          "decimals0",
          "Decimal precision of token0 (e.g. 6 for USDC). When both decimals are provided the factory skips the "
          "Kestrix token-info lookup, making pure simulation possible without a network connection.",
          FieldRule::defaulted())
      .field<std::optional<std::uint8_t>>("decimals1", "Decimal precision of token1 (e.g. 18 for WETH).",
                                          FieldRule::defaulted())
      .done();
}

Schema TypeSchema<f::UniswapV3HistoricalState>::json_schema(SchemaGenerator& gen) {
  // The only field, address, is required; its EthAddr type is a plain string schema.
  return RecordSchema(gen, Unknown::Allowed)
      .field<types::AddressBytes>(
          "address", "The address of the real-world pool used to fetch the initial state of the simulated pool.")
      .done();
}

Schema TypeSchema<f::UniswapV3InitialBalance>::json_schema(SchemaGenerator& gen) {
  // As with fee_tier, amount is a Decimal reference, so its at_least rule does not surface as a
  // "minimum".
  return RecordSchema(gen, Unknown::Allowed)
      .field<decimal::Decimal>("amount",
                               "The initial amount of token0 or token1 (depending on the unit value) in the pool.",
                               FieldRule::at_least(0.0))
      .field<f::BalanceUnit>("unit", "Specifies if the amount is specified in token0 or token1 units.")
      .done();
}

// Renders as {"type":"string","enum":["token0","token1"]}, keeping the given order.
Schema TypeSchema<f::BalanceUnit>::json_schema(SchemaGenerator&) { return unit_enum({"token0", "token1"}); }

Schema TypeSchema<f::InitialState>::json_schema(SchemaGenerator& gen) {
  // Each variant becomes a one-key object whose tag is its only required and allowed key, giving a
  // oneOf of two such wrappers with no description.
  return externally_tagged({
      {"Custom", gen.subschema_for<f::UniswapV3CustomState>(), {}},
      {"Historical", gen.subschema_for<f::UniswapV3HistoricalState>(), {}},
  });
}

Schema TypeSchema<f::SimulationOrBacktest>::json_schema(SchemaGenerator& gen) {
  // Renders as anyOf of the two references, the protocol first, and this text becomes the root
  // document's description. P and B are the aliases from the header specialisation.
  return untagged({gen.subschema_for<P>(), gen.subschema_for<B>()},
                  "Enum to distinguish between simulation and backtest configurations. Used by protocol factories "
                  "that support both modes.");
}

}  // namespace corvane::schema

namespace corvane::uniswap_v3::factory {

schema::RootSchema protocol_config_schema() {
  // A fresh generator per call keeps each document's definitions to what its own root reaches;
  // building twice gives identical text.
  schema::SchemaGenerator gen;
  return schema::root_schema_for<ProtocolConfig>(gen);
}

schema::RootSchema initial_state_schema() {
  // Its own generator, so this document carries only the definitions InitialState reaches, not the
  // transaction-generation ones.
  schema::SchemaGenerator gen;
  return schema::root_schema_for<InitialState>(gen);
}

// dump(2) ends without a newline, so callers comparing with a file that ends in one must append
// it.
std::string initial_state_schema_text() { return initial_state_schema().dump(2); }

}  // namespace corvane::uniswap_v3::factory
