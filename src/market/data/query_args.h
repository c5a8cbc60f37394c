#pragma once

// The argument texts of the market-data queries: "<name> = <text form>, …" in the order the query
// takes its arguments. They name the cache files and stand in the call log, so every query and the
// narrow client interface build them here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>

#include "market/data/values.h"
#include "records/datetime.h"
#include "types/eth_address.h"

namespace corvane::market::data {

// A UTC date-time in its display form: "2023-05-02 00:00:00 UTC", "… 00:00:00.500 UTC".
std::string utc_text(const DateTime& time);
// The wrapped form of a time argument: "Timestamp(2023-05-01T00:00:00Z)".
std::string timestamp_text(const DateTime& time);
// "Some(<text>)" or "None".
std::string optional_text(const std::optional<std::string>& text);

std::string token_info_args(Blockchain chain, const TokenDescriptor& descriptor);
std::string all_token_info_args(Blockchain chain);
std::string blocks_by_number_args(Blockchain chain, std::uint64_t begin, std::optional<std::uint64_t> end);
std::string blocks_by_timestamp_args(Blockchain chain, const DateTime& begin, const std::optional<DateTime>& end);
std::string block_before_timestamp_args(Blockchain chain, const DateTime& at);
// "contract = Asset { address: 0x… }"
std::string pool_info_args(const types::AddressBytes& contract);
// "token0 = WETH, token1 = Some(USDC)"
std::string token_pair_pools_args(const std::string& token0, const std::optional<std::string>& token1);
// The rows of one contract between two bounds (pool calls, exchange rates): "contract = …,
// begin = BlockNumber(1), end = Some(BlockNumber(9)), limit = None, offset = Some(10)".
std::string block_range_args(const types::AddressBytes& contract, const BlockNumberOrTimestamp& begin,
                             const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint64_t> limit,
                             std::optional<std::uint64_t> offset);
// "contract = …, at = 999" / "contract = …, at = 2024-03-01 12:00:00 UTC"
std::string positions_by_number_args(const types::AddressBytes& contract, std::uint64_t at);
std::string positions_by_timestamp_args(const types::AddressBytes& contract, const DateTime& at);

}  // namespace corvane::market::data
