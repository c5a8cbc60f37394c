#pragma once

// The stored form of a whole simulator and of its shared state (JSON): the run can be written
// between steps and read back to continue from `current_block` with the same generators, shared
// state and random generator. Fee and execution-cost models are not part of it.
//
//   Simulator    {"observe_all_interval", "collect_all_observables", "time", "generators",
//                 "mem_pool": {"tx": [...]}, "observable_mapping", "shared_state", "current_block",
//                 "aggregations": [[target, [field, ...]], ...], "rng": {"state", "increment"}}
//   SharedState  {"address_book", "protocol_states", "protocols", "runtime": "StateRuntime",
//                 "kestrix_client": "KestrixDataSource" | null, "registry", "spot_oracle"}

#include <functional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "engine/simulator.h"
#include "records/records.h"

namespace corvane::engine {

// How a state read back reaches the process-wide market-data context (registered by the
// market-data component; without it a stored context reads as absent).
using MarketDataGetter = std::function<tl::expected<MarketDataHandle, std::string>()>;
void set_market_data_getter(MarketDataGetter getter);
MarketDataGetter current_market_data_getter();

std::string simulator_to_json(const Simulator& simulator, records::JsonStyle style = records::JsonStyle::Compact);
records::Result<Simulator> simulator_from_json(std::string_view text);
// The Python layer's document {"inner": Simulator}.
records::Result<Simulator> py_simulator_from_json(std::string_view text);

std::string shared_state_to_json(const SharedState& state);
records::Result<SharedState> shared_state_from_json(std::string_view text);

}  // namespace corvane::engine
