#pragma once

// The arbitrager's pool entry and its stored form:
//
//   UniswapV3Pool {"address": "0x…", "fee_tier": 500, "token0": "WETH", "token1": "USDC",
//                  "decimals0": 18, "decimals1": 6, "block_number": null, "initial_balance": null}
//
// `address` (an `Asset`) and `fee_tier` (a `UniswapV3FeeTier`, fee in millionths) stand as their
// bare values. `block_number` and `initial_balance` are written as null when none and may be left
// out of a map; the sequence shape needs all eight values.

#include <cstdint>
#include <optional>
#include <string>

#include "protocols/uniswap_v3/actions/balance_forms.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "records/byte_leaves.h"
#include "records/record.h"
#include "spot/validation_error.h"
#include "type_records/codecs.h"
#include "types/identifier.h"
#include "types/token_symbol.h"

namespace corvane::uniswap_v3::arbitrager {

// A pool fee in millionths (500 stands for 0.0005).
struct UniswapV3FeeTier {
  std::uint32_t value = 0;
  friend bool operator==(const UniswapV3FeeTier&, const UniswapV3FeeTier&) = default;
};

struct UniswapV3Pool {
  spot::Asset address;
  UniswapV3FeeTier fee_tier;
  types::TokenSymbol token0;
  types::TokenSymbol token1;
  std::uint8_t decimals0 = 0;
  std::uint8_t decimals1 = 0;
  std::optional<std::uint64_t> block_number;
  std::optional<uniswap_v3::actions::UniswapV3InitialBalance> initial_balance;

  // UniswapV3Pool { address: Asset { address: 0x… }, fee_tier: UniswapV3FeeTier(500), token0: TokenSymbol(..),
  // token1: .., decimals0: 18, decimals1: 6, block_number: None, initial_balance: None }
  std::string debug() const;

  static constexpr auto describe();
};

// "univ3_" + lower-cased token0 + "_" + lower-cased token1 + "_" + fee tier: the protocol id the
// simulated pool must carry. Not always an identifier (a symbol may hold any character but "/").
std::string pool_protocol_text(const UniswapV3Pool& pool);
// The same as an identifier, or the identifier's error naming the pool:
// "pool WETH/USDC at fee tier 500: <the identifier's error>".
tl::expected<types::Identifier, std::string> pool_protocol_identifier(const UniswapV3Pool& pool);

// "UniswapV3InitialBalance { amount: Normal(1000), unit: token1 }".
std::string initial_balance_debug(const uniswap_v3::actions::UniswapV3InitialBalance& balance);

// Codecs of the two bare members.
struct FeeTierCodec {
  template <class W>
  static void write(W& w, const UniswapV3FeeTier& v) {
    w.u64(v.value);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, UniswapV3FeeTier& out) {
    return records::Codec<std::uint32_t>::read(r, t, out.value);
  }
};
struct AssetCodec {
  template <class W>
  static void write(W& w, const spot::Asset& v) {
    records::write_address(w, v.address);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, spot::Asset& out) {
    return records::read_address(r, t, out.address);
  }
};

constexpr auto UniswapV3Pool::describe() {
  using namespace corvane::records;
  using P = UniswapV3Pool;
  return record<P>("UniswapV3Pool", field_with<AssetCodec>("address", &P::address),
                   field_with<FeeTierCodec>("fee_tier", &P::fee_tier), field("token0", &P::token0),
                   field("token1", &P::token1), field("decimals0", &P::decimals0), field("decimals1", &P::decimals1),
                   field("block_number", &P::block_number), field("initial_balance", &P::initial_balance));
}

}  // namespace corvane::uniswap_v3::arbitrager
