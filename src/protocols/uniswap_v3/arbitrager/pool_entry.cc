/*
 * Turns a pool entry into text in two ways: a debug form that mirrors the struct member by member,
 * and the protocol id the simulated pool must carry. pool_protocol_identifier parses that id text
 * as an Identifier. When the text is not a valid identifier, it prefixes the error with the pool's
 * tokens and fee tier.
 */
#include "protocols/uniswap_v3/arbitrager/pool_entry.h"

namespace corvane::uniswap_v3::arbitrager {

std::string initial_balance_debug(const uniswap_v3::actions::UniswapV3InitialBalance& balance) {
  return "UniswapV3InitialBalance { amount: " + balance.amount.debug_string() +
         ", unit: " + (balance.unit == uniswap_v3::actions::BalanceUnit::Token0 ? "token0" : "token1") + " }";
}

std::string UniswapV3Pool::debug() const {
  std::string out = "UniswapV3Pool { address: " + address.debug() + ", fee_tier: UniswapV3FeeTier(" +
                    std::to_string(fee_tier.value) + "), token0: " + token0.debug() + ", token1: " + token1.debug() +
                    ", decimals0: " + std::to_string(decimals0) + ", decimals1: " + std::to_string(decimals1) +
                    ", block_number: ";
  // Optional members print as Some(...) or None; the block number is wrapped as BlockNumber(n).
  out += block_number ? "Some(BlockNumber(" + std::to_string(*block_number) + "))" : std::string("None");
  out += ", initial_balance: ";
  out += initial_balance ? "Some(" + initial_balance_debug(*initial_balance) + ")" : std::string("None");
  return out + " }";
}

std::string pool_protocol_text(const UniswapV3Pool& pool) {
  // Only ASCII A to Z are lowered and every other byte is kept. Token0 "W.ETH" at fee 500
  // therefore gives univ3_w.eth_usdc_500, which the identifier check can reject.
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  };
  return "univ3_" + lower(pool.token0.as_str()) + "_" + lower(pool.token1.as_str()) + "_" +
         std::to_string(pool.fee_tier.value);
}

tl::expected<types::Identifier, std::string> pool_protocol_identifier(const UniswapV3Pool& pool) {
  auto id = types::Identifier::make(pool_protocol_text(pool));
  // Failure is reported in the pool's own spelling, e.g. "pool W.ETH/USDC", not the lower-cased
  // id.
  if (!id) {
    return tl::make_unexpected("pool " + std::string(pool.token0.as_str()) + "/" + std::string(pool.token1.as_str()) +
                               " at fee tier " + std::to_string(pool.fee_tier.value) + ": " + id.error().display());
  }
  return std::move(*id);
}

}  // namespace corvane::uniswap_v3::arbitrager
