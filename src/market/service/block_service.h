#pragma once

// The block service of the market-data service (chain.v1.BlockService): request encoders, the
// block range queries and the block lookup at a time. The service carries block numbers and Unix
// seconds in 32 bits; a value outside that range is refused before anything is sent, never
// narrowed (a narrowed value would answer for another block or another time).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/service/client_error.h"
#include "market/service/data_source.h"
#include "market/service/protobuf_wire.h"
#include "market/data/records.h"

namespace corvane::market::service {

using market::data::BlockInfo;
using records::DateTime;

inline constexpr const char* kGetBlocksByNumberPath = "/chain.v1.BlockService/GetBlocksByNumber";
inline constexpr const char* kGetBlocksByTimestampPath = "/chain.v1.BlockService/GetBlocksByTimestamp";
inline constexpr const char* kGetFirstBlockAfterTimestampPath = "/chain.v1.BlockService/GetFirstBlockAfterTimestamp";
inline constexpr const char* kGetLastBlockBeforeTimestampPath = "/chain.v1.BlockService/GetLastBlockBeforeTimestamp";

// GetBlocksByNumberRequest / GetBlocksByTimestampRequest: start in field 1, end in field 2.
std::string encode_range_request(std::uint32_t start, std::uint32_t end);
// BlockTimestampRequest: the time in field 1.
std::string encode_block_timestamp_request(std::uint32_t timestamp);

// The record of a block message: the number widened, the time as Unix seconds.
BlockInfo block_info_from_message(const protobuf::BlockInfoMessage& message);

// "block number 4294967301 is out of the service's 32-bit range"
tl::expected<std::uint32_t, ClientError> block_number_to_wire(std::uint64_t number);
// Whole Unix seconds (rounded down); before 1970 or after 2106-02-07T06:28:15Z is refused.
tl::expected<std::uint32_t, ClientError> timestamp_to_wire(const DateTime& time);

using BlocksResult = tl::expected<std::vector<BlockInfo>, errors::ChainedError>;

// The blocks of a range, in the order the service streams them; an absent end asks for every
// block from the start on.
BlocksResult blocks_from_interval_by_number(const DataSource& source, std::uint64_t start,
                                            std::optional<std::uint64_t> end);
BlocksResult blocks_from_interval_by_timestamp(const DataSource& source, const DateTime& start,
                                               const std::optional<DateTime>& end);

// The last block before a time; none when the service has none.
tl::expected<std::optional<BlockInfo>, errors::ChainedError> block_before_timestamp(const DataSource& source,
                                                                                    const DateTime& time);

// "No block found before timestamp 1970-01-02 00:00:00.500 UTC"
errors::ChainedError no_block_before_timestamp_error(const DateTime& time);
// "No block found for timestamp -1": the full signed second count.
errors::ChainedError no_block_for_timestamp_error(const DateTime& time);

}  // namespace corvane::market::service
