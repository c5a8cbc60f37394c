#pragma once

// The environment of a configuration: a simulation (`simulation_environment`) or a back-test
// (`backtest_environment`), each with the configuration value of every protocol kind to run,
// keyed by the kind (the id of the protocol factory that reads the value).
//
//   simulation_environment:
//     seed: 7
//     tokens_info: {WETH: {decimals: 18}}
//     protocols_to_simulate:
//       uniswap_v3: {...}            # read by the factory with the id `uniswap_v3`
//
// The environment has no key of its own: its member's key stands in the root map (see
// config_file.h). Maps keep their written order; a key written twice keeps its first place and
// takes the later value.

#include <cstdint>
#include <string>
#include <variant>

#include "config/json_value.h"
#include "config/value_forms.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/token_symbol.h"

namespace corvane::config {

struct TokenDetail {
  UInt64Config decimals;
  friend bool operator==(const TokenDetail&, const TokenDetail&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TokenDetail>("TokenDetail", field("decimals", &TokenDetail::decimals)).deny_unknown_fields();
  }
};

using ProtocolConfigs = records::OrderedMap<types::Identifier, JsonValue>;

struct SimulationEnv {
  uint64_t seed = 0;
  records::OrderedMap<std::string, TokenDetail> tokens_info;
  ProtocolConfigs protocols_to_simulate;
  friend bool operator==(const SimulationEnv&, const SimulationEnv&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using S = SimulationEnv;
    return record<S>("SimulationEnv", field("seed", &S::seed).defaulted(),
                     field("tokens_info", &S::tokens_info).defaulted(),
                     field("protocols_to_simulate", &S::protocols_to_simulate).defaulted())
        .deny_unknown_fields();
  }
};

// The configuration wrapper of an address, written as the bare address.
struct EthAddrConfig {
  types::EthAddress address;
  friend bool operator==(const EthAddrConfig&, const EthAddrConfig&) = default;
};

struct BackTestEnv {
  records::OrderedMap<types::TokenSymbol, EthAddrConfig> token_addresses;
  ProtocolConfigs protocols_to_replay;
  friend bool operator==(const BackTestEnv&, const BackTestEnv&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using B = BackTestEnv;
    return record<B>("BackTestEnv", field("token_addresses", &B::token_addresses).defaulted(),
                     field("protocols_to_replay", &B::protocols_to_replay).defaulted())
        .deny_unknown_fields();
  }
};

// `Simulation`, `Backtest`.
using SimulationOrBacktestEnvironment = std::variant<SimulationEnv, BackTestEnv>;

inline constexpr std::string_view kSimulationEnvironmentKey = "simulation_environment";
inline constexpr std::string_view kBacktestEnvironmentKey = "backtest_environment";

// The protocol map of either member.
const ProtocolConfigs& protocols_of(const SimulationOrBacktestEnvironment& env);

records::Result<SimulationEnv> read_simulation_env(const records::Content& value);
records::Result<BackTestEnv> read_backtest_env(const records::Content& value);

std::string debug_string(const SimulationOrBacktestEnvironment& env);

}  // namespace corvane::config

namespace corvane::records {

template <>
struct Codec<config::EthAddrConfig> {
  template <class W>
  static void write(W& w, const config::EthAddrConfig& v) { Codec<types::EthAddress>::write(w, v.address); }
  template <class R>
  static Status read(R& r, Token& t, config::EthAddrConfig& out) {
    return Codec<types::EthAddress>::read(r, t, out.address);
  }
};

}  // namespace corvane::records
