#pragma once

// The liquidity positions of one Uniswap V3 pool at one block, from the service's
// GetPoolPositions call, as position rows in the order the service sends them.

#include <cstdint>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/service/data_source.h"
#include "market/service/grpc_client.h"
#include "market/service/protobuf_wire.h"
#include "market/data/records.h"

namespace corvane::market::service {

using market::data::AddressBytes;
using market::data::UniswapV3PoolLiquidityPositionsRowData;

using PositionsResult = tl::expected<std::vector<UniswapV3PoolLiquidityPositionsRowData>, errors::ChainedError>;

// At most 16 big-endian bytes (leading zero bytes count) to a liquidity; empty is 0; more fail
// with "Value too large for Uint", never truncated.
tl::expected<unsigned __int128, errors::ChainedError> liquidity_to_u128(std::string_view bytes);

// One row of a position: the owner is converted first ("input string has an invalid number of
// bytes" above 20 bytes), then the liquidity.
tl::expected<UniswapV3PoolLiquidityPositionsRowData, errors::ChainedError> position_row(
    const market::service::protobuf::SelectedPoolPosition& position);

// The shared core on a client of the caller: the first position that fails to convert fails the
// whole query. A block above 2^32-1 is refused before anything is sent.
PositionsResult uniswap_v3_pool_liquidity_positions(market::service::GrpcClient& client, const AddressBytes& pool,
                                                    std::uint64_t block_number);

PositionsResult pool_positions_at_block(const market::service::DataSource& source, const AddressBytes& pool,
                                        std::uint64_t block_number);

// At the last block before `timestamp` (whole seconds); without one: "No block found before
// timestamp 2024-01-01 00:00:00.500 UTC", and the positions are not asked for.
PositionsResult pool_positions_at_timestamp(const market::service::DataSource& source, const AddressBytes& pool,
                                            const market::data::DateTime& timestamp);

}  // namespace corvane::market::service
