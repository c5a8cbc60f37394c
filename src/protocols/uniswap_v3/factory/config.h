#pragma once

// The configuration records of native pools, read from a configuration tree or a Python value:
//
//   InitialState          {"Custom": {custom state}} | {"Historical": {"address": "0x…"}}
//   SimulationOrBacktest  {"initial_state": {"custom_state": {"pools": [...]},
//                                            "historical_state": {"pools": [...]}},
//                          "random_generation_params": ...}                      (simulation)
//                       | {"pools": [{"pool_name": "p", "address": "0x…"}, ...]}   (backtest)
//
// A pool entry holds its `pool_name` beside the keys of its state.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "config/distribution.h"
#include "decimal/decimal.h"
#include "decimal/record_forms.h"
#include "records/byte_leaves.h"
#include "records/content.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/token_symbol.h"
#include "protocols/uniswap_v3/actions/balance_forms.h"
#include "protocols/uniswap_v3/actions/factory.h"

namespace corvane::uniswap_v3::factory {

// The custom state is the pool model's own record; its stored form is described below.
using uniswap_v3::actions::BalanceUnit;
using uniswap_v3::actions::UniswapV3CustomState;
using uniswap_v3::actions::UniswapV3InitialBalance;

struct UniswapV3HistoricalState {
  types::AddressBytes address{};

  static constexpr auto describe() {
    using namespace corvane::records;
    using H = UniswapV3HistoricalState;
    return record<H>("UniswapV3HistoricalState", field_with<AddressField>("address", &H::address));
  }
};

// One pool: its protocol id and, beside it in the same map, its state.
template <class T>
struct Pool {
  types::IdentifierOrAddr pool_name;
  T data;

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Pool>("Pool", field("pool_name", &Pool::pool_name), field("data", &Pool::data).flatten());
  }
};

template <class T>
struct Pools {
  std::vector<Pool<T>> pools;

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Pools>("Pools", field("pools", &Pools::pools).defaulted()).deny_unknown_fields();
  }
};

struct Uniswapv3InitialState {
  std::optional<Pools<UniswapV3CustomState>> custom_state;
  std::optional<Pools<UniswapV3HistoricalState>> historical_state;

  static constexpr auto describe() {
    using namespace corvane::records;
    using S = Uniswapv3InitialState;
    return record<S>("Uniswapv3InitialState", field("custom_state", &S::custom_state).defaulted(),
                     field("historical_state", &S::historical_state).defaulted())
        .deny_unknown_fields();
  }
};

// The simulation form. The parameters of randomly generated transactions are read (every key of
// a pool entry beside `pool_name` names a set) and checked, but the pools are built without them.
struct UniswapV3Protocol {
  Uniswapv3InitialState initial_state;
  std::optional<Pools<config::TransactionGeneration>> random_generation_params;

  static constexpr auto describe() {
    using namespace corvane::records;
    using P = UniswapV3Protocol;
    return record<P>("UniswapV3Protocol", field("initial_state", &P::initial_state),
                     field("random_generation_params", &P::random_generation_params).defaulted())
        .deny_unknown_fields();
  }
};

using InitialState = std::variant<UniswapV3CustomState, UniswapV3HistoricalState>;
using SimulationOrBacktest = std::variant<UniswapV3Protocol, Pools<UniswapV3HistoricalState>>;

// Readers of the two configuration arguments (the reader's own error texts; "data did not match
// any variant of untagged enum SimulationOrBacktest" when neither form reads).
records::Result<InitialState> read_initial_state(const records::Content& value);
records::Result<SimulationOrBacktest> read_simulation_or_backtest(const records::Content& value);

}  // namespace corvane::uniswap_v3::factory

namespace corvane::records {

template <>
struct Describe<uniswap_v3::actions::UniswapV3CustomState> {
  static constexpr auto describe() {
    using C = uniswap_v3::actions::UniswapV3CustomState;
    return record<C>("UniswapV3CustomState", field("symbol_token0", &C::symbol_token0),
                     field("symbol_token1", &C::symbol_token1), field("fee_tier", &C::fee_tier),
                     field("initial_balance", &C::initial_balance), field("decimals0", &C::decimals0).defaulted(),
                     field("decimals1", &C::decimals1).defaulted());
  }
};

template <>
struct Describe<uniswap_v3::factory::InitialState> {
  static constexpr auto describe() {
    return externally_tagged<uniswap_v3::factory::InitialState>("InitialState", alternative<0>("Custom"),
                                                               alternative<1>("Historical"));
  }
};

template <>
struct Describe<uniswap_v3::factory::SimulationOrBacktest> {
  static constexpr auto describe() {
    return untagged<uniswap_v3::factory::SimulationOrBacktest>("SimulationOrBacktest", alternative<0>("Simulation"),
                                                              alternative<1>("Backtest"));
  }
};

}  // namespace corvane::records
