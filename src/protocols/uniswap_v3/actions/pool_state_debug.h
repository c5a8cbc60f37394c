#pragma once

// Diagnostic texts of the pool records: the record name, then its fields in declared order as
// `name: value` inside braces. Integers print in decimal (not the hexadecimal of the JSON form),
// wrappers as `Name(content)`, pairs as `Pair(a, b)`, maps as `{key: value, ...}` in ascending
// key order.

#include <string>

#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"

namespace corvane::uniswap_v3::actions {

std::string debug_text(const Slot0& v);
std::string debug_text(const Tick& v);
std::string debug_text(const Position& v);
std::string debug_text(const Observation& v);
std::string debug_text(const TickRange& v);
std::string debug_text(const ProtocolLvr& v);
std::string debug_text(const UniswapV3MetricsCollector& v);
std::string debug_text(const UniswapV3State& v);
std::string debug_text(const UniswapV3& v);
// The fee tier of the historical pool information: UniswapV3FeeTier(3000).
std::string fee_tier_debug_text(std::uint32_t fee);

}  // namespace corvane::uniswap_v3::actions
