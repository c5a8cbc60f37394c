#pragma once

// The narrow interface through which the simulator side reaches the market-data service: the
// pools listed for a token pair, a pool's information record, and a pool's exchange rates over
// a block range. The service client itself lives elsewhere; tests and offline runs provide
// their own implementation. Every query carries the argument text under which the result
// cache and the call log file it, so the texts are made here, once.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "records/content.h"
#include "records/datetime.h"
#include "types/eth_address.h"

namespace corvane::market::data {

using types::AddressBytes;

// "0x" and 40 lower-case hexadecimal digits.
std::string address_hex(const AddressBytes& address);
// A contract reference in its debug form: "Asset { address: 0x… }".
std::string asset_debug(const AddressBytes& address);

// One pool listed for a token pair. Only the columns the simulator reads.
struct TokenPairPoolsRow {
  AddressBytes pool_address{};
  AddressBytes token0_address{};
  AddressBytes token1_address{};
  std::optional<std::string> token0_symbol;
  std::optional<std::string> token1_symbol;
  double total_value_locked_usd = 0.0;
};

// A pool's information record. Only the columns the simulator reads.
struct PoolInfo {
  std::uint32_t fee_tier = 0;
  std::uint8_t token0_decimals = 0;
  std::uint8_t token1_decimals = 0;
};

// One exchange-rate row: the pool's price of token0 in token1 at a block.
struct ExchangeRateRow {
  records::DateTime timestamp;
  std::uint64_t block_number = 0;
  double exchange_rate = 0.0;
};

// The pools of two tokens, each named by its symbol text; token1 may be left open.
struct TokenPairPoolsQuery {
  static constexpr std::string_view kName = "uniswap_v3_token_pair_pools";
  std::string token0;
  std::optional<std::string> token1;
  // "token0 = WETH, token1 = Some(USDC)" / "token0 = WETH, token1 = None"
  [[nodiscard]] std::string args_text() const;
};

struct PoolInfoQuery {
  static constexpr std::string_view kName = "uniswap_v3_pool_info";
  AddressBytes contract{};
  // "contract = Asset { address: 0x… }"
  [[nodiscard]] std::string args_text() const;
};

// The arguments of a query of rows of one contract in blocks begin..end, both inclusive.
struct BlockRangeArgs {
  AddressBytes contract{};
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  std::optional<std::uint64_t> limit;
  std::optional<std::uint64_t> offset;
  // "contract = Asset { address: 0x… }, begin = BlockNumber(1), end = Some(BlockNumber(9)),
  //  limit = None, offset = None"
  [[nodiscard]] std::string args_text() const;
};

// The exchange rates of a pool, a row per block.
struct ExchangeRateQuery : BlockRangeArgs {
  static constexpr std::string_view kName = "uniswap_v3_pool_exchange_rate";
};

// One recorded call of a pool contract, as decoded by the service: the call's name ("mint",
// "burn", "swap", "collect") and its arguments as a JSON object keyed by the contract function's
// parameter names. Only the columns the replay reads.
struct PoolCallRow {
  std::string call_name;
  records::Content data;
  std::uint64_t block_number = 0;
  std::uint32_t trace_index = 0;
};

// The recorded calls of a pool in blocks begin..end, both inclusive, in the service's order.
struct PoolCallsQuery : BlockRangeArgs {
  static constexpr std::string_view kName = "uniswap_v3_pool_calls";
};

// One block as the service lists it; a block may come without its date-time.
struct BlockRow {
  std::uint64_t number = 0;
  std::optional<records::DateTime> timestamp;
};

// Text of a client that does not serve the block queries.
inline constexpr std::string_view kBlocksUnsupported = "block queries are not served by this client";

// Text of a client that does not serve the pool-call query.
inline constexpr std::string_view kPoolCallsUnsupported = "uniswap_v3_pool_calls is not served by this client";

// The market-data service as the simulator uses it. Implementations are called from the
// engine's thread and from the runtime's worker threads at the same time, so they must be
// thread-safe. Errors are the query's own (service, transport or cache failures).
class MarketDataClient {
 public:
  virtual ~MarketDataClient() = default;
  // Nothing when the client can serve queries, else the text of why it cannot (the service
  // client's data context could not be made). Clients that need no set-up keep the default.
  virtual tl::expected<void, std::string> ready() { return {}; }
  virtual tl::expected<std::vector<TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const TokenPairPoolsQuery& query) = 0;
  // Nothing when the pool is unknown.
  virtual tl::expected<std::optional<PoolInfo>, errors::ChainedError> pool_info(const PoolInfoQuery& query) = 0;
  // Nothing when the pool is unknown.
  virtual tl::expected<std::optional<std::vector<ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const ExchangeRateQuery& query) = 0;
  // The pool's recorded calls (an empty list when there are none). Clients that serve no replay
  // data keep the default, which fails with `kPoolCallsUnsupported`.
  virtual tl::expected<std::vector<PoolCallRow>, errors::ChainedError> pool_calls(const PoolCallsQuery& query) {
    (void)query;
    return tl::make_unexpected(errors::ChainedError(std::string(kPoolCallsUnsupported)));
  }
  // The blocks from `begin` to `end` (both inclusive; open-ended without `end`), by number or by
  // date-time, in the service's order. Clients without block data keep the defaults, which fail
  // with `kBlocksUnsupported`.
  virtual tl::expected<std::vector<BlockRow>, errors::ChainedError> blocks_by_number(std::uint64_t begin,
                                                                                     std::optional<std::uint64_t> end) {
    (void)begin;
    (void)end;
    return tl::make_unexpected(errors::ChainedError(std::string(kBlocksUnsupported)));
  }
  virtual tl::expected<std::vector<BlockRow>, errors::ChainedError> blocks_by_timestamp(
      records::DateTime begin, std::optional<records::DateTime> end) {
    (void)begin;
    (void)end;
    return tl::make_unexpected(errors::ChainedError(std::string(kBlocksUnsupported)));
  }
};

using ClientHandle = std::shared_ptr<MarketDataClient>;

// Text given to every caller when no market-data client is available in this process.
inline constexpr std::string_view kNoClient = "The market-data client is not available";

// The process-wide client shared by every market-data user. The running module installs the
// cached-query client at import (`market::client::install_module_client`); a unit test installs a
// fake with `install_shared_client`. Until then `shared_client` fails with `kNoClient`.
tl::expected<ClientHandle, std::string> shared_client();
void install_shared_client(ClientHandle client);

// The engine keeps the market-data context as an opaque handle (`std::shared_ptr<const void>`):
// this record is the only thing such a handle holds, so make handles with `context_handle` and
// open them with `client_of` only.
struct MarketDataContext {
  ClientHandle client;
};
std::shared_ptr<const void> context_handle(ClientHandle client);
// The client of a handle made by `context_handle`; null for an empty handle.
ClientHandle client_of(const std::shared_ptr<const void>& handle);

}  // namespace corvane::market::data
