/*
 * Reads a pool's liquidity positions at one block from the service and turns each into a row. The
 * core initialises the client, converts the block to its wire form, sends one request and converts
 * the positions in response order, stopping at the first failure. The entry points connect from a
 * data source first; the timestamp one also looks up the last block before that time. Client and
 * wire errors pass through map_grpc_error, while position conversion errors pass unchanged.
 */
#include "market/service/pool_positions.h"

#include "market/service/block_service.h"
#include "market/service/call_path.h"
#include "market/service/uniswap_v3_service.h"
#include "market/tables/json_value_constructors.h"
#include "market/service/byte_span.h"
#include "market/service/connect.h"

namespace corvane::market::service {

// Folds the bytes big-endian, eight bits at a time: "\x01\xf4" gives 1<<8 | 0xf4 = 500. The size
// check runs first, so 17 zero bytes fail although their value is 0.
tl::expected<unsigned __int128, errors::ChainedError> liquidity_to_u128(std::string_view bytes) {
  if (bytes.size() > 16) return tl::unexpected(errors::ChainedError("Value too large for Uint"));
  unsigned __int128 value = 0;
  // The cast to an unsigned byte keeps a high char from sign-extending into the upper bits.
  for (const char c : bytes) value = (value << 8) | static_cast<std::uint8_t>(c);
  return value;
}

tl::expected<UniswapV3PoolLiquidityPositionsRowData, errors::ChainedError> position_row(
    const market::service::protobuf::SelectedPoolPosition& position) {
  // The owner is converted first, so a position bad in both owner and liquidity reports the
  // owner's error.
  auto owner = market::tables::bytes_to_address(byte_span(position.owner));
  if (!owner) return tl::unexpected(errors::ChainedError::from(owner.error()));
  auto liquidity = liquidity_to_u128(position.liquidity);
  if (!liquidity) return tl::unexpected(std::move(liquidity.error()));
  return UniswapV3PoolLiquidityPositionsRowData{position.token_id, *owner, position.tick_lower,
                                                position.tick_upper, *liquidity};
}

PositionsResult uniswap_v3_pool_liquidity_positions(market::service::GrpcClient& client, const AddressBytes& pool,
                                                    std::uint64_t block_number) {
  if (auto init = client.get_or_init(); !init) return tl::unexpected(errors::ChainedError::from(init.error()));
  // The block is converted before the call, so an out-of-range block sends nothing.
  auto block = market::service::block_number_to_wire(block_number);
  if (!block) return tl::unexpected(market::service::map_grpc_error(block.error()));
  auto response = client.get_pool_positions({pool, *block});
  if (!response) return tl::unexpected(market::service::map_grpc_error(response.error()));
  std::vector<UniswapV3PoolLiquidityPositionsRowData> rows;
  rows.reserve(response->positions.size());
  for (const auto& position : response->positions) {
    auto row = position_row(position);
    // The first bad position drops every row already built.
    if (!row) return tl::unexpected(std::move(row.error()));
    rows.push_back(*row);
  }
  return rows;
}

PositionsResult pool_positions_at_block(const market::service::DataSource& source, const AddressBytes& pool,
                                        std::uint64_t block_number) {
  auto client = connect(source);
  if (!client) return tl::unexpected(std::move(client.error()));
  return uniswap_v3_pool_liquidity_positions(**client, pool, block_number);
}

PositionsResult pool_positions_at_timestamp(const market::service::DataSource& source, const AddressBytes& pool,
                                            const market::data::DateTime& timestamp) {
  auto client = connect(source);
  if (!client) return tl::unexpected(std::move(client.error()));
  auto seconds = market::service::timestamp_to_wire(timestamp);
  if (!seconds) return tl::unexpected(market::service::map_grpc_error(seconds.error()));
  auto block = (*client)->get_last_block_before_timestamp(*seconds);
  if (!block) return tl::unexpected(market::service::map_grpc_error(block.error()));
  // A response with no block ends the query here, after a single call.
  if (!*block) return tl::unexpected(market::service::no_block_before_timestamp_error(timestamp));
  return uniswap_v3_pool_liquidity_positions(**client, pool, (*block)->number);
}

}  // namespace corvane::market::service
