#pragma once

// A Uniswap V3 pool's slot0 at a block, read from a JSON-RPC node: the `slot0()` call, its strict
// decoding, the block's own time, and the errors a caller sees.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "engine/engine_error.h"
#include "errors/chained_error.h"
#include "market/node/provider.h"
#include "market/data/values.h"
#include "market/cache/kestrix_context.h"
#include "records/datetime.h"
#include "types/eth_address.h"
#include "wide_int/uint.h"

namespace corvane::market::node {

// The selector of `slot0()`: the first four bytes of Keccak-256("slot0()").
inline constexpr std::uint8_t kSlot0Selector[4] = {0x38, 0x50, 0xC7, 0xBD};
inline constexpr std::string_view kSlot0Type = "(uint160,int24,uint16,uint16,uint16,uint8,bool)";
// Seven static words.
inline constexpr std::size_t kSlot0Bytes = 7 * 32;

struct Slot0Words {
  wide_int::U160 sqrt_price_x96;
  std::int32_t tick = 0;  // an int24
  std::uint16_t observation_index = 0;
  std::uint16_t observation_cardinality = 0;
  std::uint16_t observation_cardinality_next = 0;
  std::uint8_t fee_protocol = 0;
  bool unlocked = false;
};

struct Slot0DecodeError {
  enum class Kind : std::uint8_t { TooShort, Reserialization, TypeCheck };
  Kind kind = Kind::TooShort;
  std::string text;
};

// Exactly one encoding of the seven words: shorter data is `TooShort` ("ABI decoding failed:
// buffer overrun while deserializing"), longer `Reserialization`, a word outside its type
// `TypeCheck` ("type check failed for (…) with data: <448 hex digits>").
tl::expected<Slot0Words, Slot0DecodeError> decode_slot0(std::span<const std::uint8_t> data);

struct UniswapV3PoolSlot0Data {
  records::DateTime timestamp;  // the block's own time, whole seconds
  std::uint64_t block_number = 0;
  std::int32_t tick = 0;
  wide_int::U160 sqrt_price_ratio_x96;
  friend bool operator==(const UniswapV3PoolSlot0Data&, const UniswapV3PoolSlot0Data&) = default;
};

// The `eth_call` of `slot0()` at a block (never a tag), decoded and classified: "block not found"
// or "-32001" in the error → BlockNotFound; data too short or "execution reverted" →
// ContractNotFoundAtBlock; anything else Generic.
tl::expected<Slot0Words, engine::EngineError> read_slot0(const EthRpcProvider& provider,
                                                          const types::AddressBytes& pool, std::uint64_t block);

// The block header's time through `eth_getBlockByNumber`: "Block not found" when the node has no
// such block; a time past 9999-12-31 is refused ("Block timestamp N is out of range").
tl::expected<records::DateTime, engine::EngineError> read_block_timestamp(const EthRpcProvider& provider,
                                                                          std::uint64_t block);

// Why a slot0 read failed: the client could not be set up (nothing was asked of anyone), or
// a step after it failed.
struct Slot0ReadError {
  std::variant<errors::ChainedError, engine::EngineError> error;
  [[nodiscard]] std::string display() const;
};

// The whole read, strictly in order: the client, the block (`date` as a block number, or the
// cached `block_before_timestamp` of the context), the slot0 call, the block's time.
tl::expected<UniswapV3PoolSlot0Data, Slot0ReadError> uniswap_v3_pool_slot0_data(
    const market::cache::KestrixContext& context, const types::AddressBytes& pool,
    const market::data::BlockNumberOrTimestamp& date);

// "0x" and the lower-case hexadecimal digits of n without leading zeros ("0x0" for zero).
std::string hex_quantity(std::uint64_t n);

}  // namespace corvane::market::node
