/*
 * Turns 20-byte addresses into "0x" hex and debug text, and gives each query type its argument
 * text by passing its fields to the query_args formatters. It also wraps a client in the opaque
 * context handle and unwraps it again. It keeps one process-wide client slot behind a mutex:
 * install_shared_client replaces the slot and shared_client copies it out. shared_client fails
 * until a non-null client has been installed.
 */
#include "market/data/client.h"

#include <mutex>

#include "market/data/query_args.h"

namespace corvane::market::data {

std::string address_hex(const AddressBytes& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  // Two prefix characters plus two digits for each of the 20 bytes.
  out.reserve(42);
  for (std::uint8_t b : address) {
    // The high nibble comes first, so byte 0xAB appends "ab".
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string asset_debug(const AddressBytes& address) { return "Asset { address: " + address_hex(address) + " }"; }

std::string TokenPairPoolsQuery::args_text() const { return token_pair_pools_args(token0, token1); }

std::string PoolInfoQuery::args_text() const { return pool_info_args(contract); }

// begin is no option: the text is that of the queries, so both find the same cache files.
std::string BlockRangeArgs::args_text() const {
  return block_range_args(contract, BlockNumberOrTimestamp::block(begin), BlockNumberOrTimestamp::block(end), limit,
                          offset);
}

std::shared_ptr<const void> context_handle(ClientHandle client) {
  // A null client gives an empty handle, so client_of also returns null for it.
  if (!client) return {};
  return std::make_shared<const MarketDataContext>(MarketDataContext{std::move(client)});
}

ClientHandle client_of(const std::shared_ptr<const void>& handle) {
  if (!handle) return {};
  // This cast is valid only for handles that context_handle made.
  return static_cast<const MarketDataContext*>(handle.get())->client;
}

namespace {
std::mutex& slot_mutex() {
  static std::mutex m;
  return m;
}
ClientHandle& slot() {
  static ClientHandle client;
  return client;
}
}  // namespace

tl::expected<ClientHandle, std::string> shared_client() {
  std::lock_guard lock(slot_mutex());
  if (!slot()) return tl::make_unexpected(std::string(kNoClient));
  // Returns a copy of the shared pointer, so the caller keeps its client alive even if another one
  // is installed later.
  return slot();
}

void install_shared_client(ClientHandle client) {
  std::lock_guard lock(slot_mutex());
  slot() = std::move(client);
}

}  // namespace corvane::market::data
