/*
 * Formats addresses and the argument texts of market-data queries, wraps a client in a type-erased
 * context handle, and keeps one process-wide shared client. The argument texts spell optional
 * values as Some(...) or None. The shared client sits in a function-local slot guarded by its own
 * mutex, so installing and reading it may happen from different threads.
 */
#include "market_data/client.h"

#include <mutex>

namespace corvane::market_data {

// Writes two lowercase hex digits per byte after "0x": byte 0xAB gives "ab", so a 20-byte address
// gives 42 characters.
std::string address_hex(const AddressBytes& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(42);
  for (std::uint8_t b : address) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

std::string asset_debug(const AddressBytes& address) { return "Asset { address: " + address_hex(address) + " }"; }

std::string TokenPairPoolsQuery::args_text() const {
  std::string out = "token0 = " + token0 + ", token1 = ";
  out += token1 ? "Some(" + *token1 + ")" : std::string("None");
  return out;
}

std::string PoolInfoQuery::args_text() const { return "contract = " + asset_debug(contract); }

namespace {
std::string optional_text(const std::optional<std::uint64_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : std::string("None");
}
}  // namespace

std::string BlockRangeArgs::args_text() const {
  return "contract = " + asset_debug(contract) + ", begin = Some(BlockNumber(" + std::to_string(begin) +
         ")), end = Some(BlockNumber(" + std::to_string(end) + ")), limit = " + optional_text(limit) +
         ", offset = " + optional_text(offset);
}

// An empty client gives an empty handle, which client_of maps back to an empty client.
std::shared_ptr<const void> context_handle(ClientHandle client) {
  if (!client) return {};
  return std::make_shared<const MarketDataContext>(MarketDataContext{std::move(client)});
}

ClientHandle client_of(const std::shared_ptr<const void>& handle) {
  if (!handle) return {};
  // The static_cast holds only for handles made by context_handle; a handle of another type must
  // never be passed here.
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

// Returns a copy of the handle taken under the lock, so a later install does not change what a
// caller already holds.
tl::expected<ClientHandle, std::string> shared_client() {
  std::lock_guard lock(slot_mutex());
  if (!slot()) return tl::make_unexpected(std::string(kNoClient));
  return slot();
}

// Installing nullptr empties the slot, after which shared_client reports kNoClient.
void install_shared_client(ClientHandle client) {
  std::lock_guard lock(slot_mutex());
  slot() = std::move(client);
}

}  // namespace corvane::market_data
