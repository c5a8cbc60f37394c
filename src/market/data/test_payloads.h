#pragma once

// The example records of the tests, shared by the unit tests and the payload writer whose
// output Python decodes.

#include "market/data/records.h"

namespace corvane::market::data::test_payloads {

inline AddressBytes counting_address(std::uint8_t first) {
  AddressBytes a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(first + i);
  return a;
}
inline AddressBytes filled_address(std::uint8_t b) {
  AddressBytes a{};
  a.fill(b);
  return a;
}

// Address 01..14, "Test", "TST", 18 decimals, verified.
inline TokenInfo token_info() { return TokenInfo{counting_address(1), "Test", "TST", 18, true}; }

// token0 01..14, token1 15..28, "TST" and no symbol, decimals 18 and 6, created 2021-05-05T21:42:11Z
// in block 300, fee tier 3000, tick spacing 60.
inline UniswapV3PoolInfo pool_info() {
  return UniswapV3PoolInfo{counting_address(1), counting_address(0x15), "TST",        std::nullopt, 18, 6,
                           DateTime::from_civil(2021, 5, 5, 21, 42, 11), BlockNumber{300}, 3000, 60};
}

// A burn at block 300, trace index 5, from twenty 0x11 bytes, ticks -60..60, amount 500.
inline UniswapV3PoolCallsRowData burn_row() {
  using records::Content;
  return UniswapV3PoolCallsRowData{
      DateTime{}, 300, 5, "burn", filled_address(0x11),
      Content(Content::Map{{Content("tickLower"), Content("-60")},
                           {Content("tickUpper"), Content("60")},
                           {Content("amount"), Content("500")}})};
}

// No token id, owner ...01, ticks -10..10, liquidity 1.
inline UniswapV3PoolLiquidityPositionsRowData liquidity_row() {
  AddressBytes owner{};
  owner[19] = 1;
  return UniswapV3PoolLiquidityPositionsRowData{std::nullopt, owner, -10, 10, 1};
}

// Pool 01..14 created 2021-05-05T21:42:11Z; token0 aa.. "TKA" 6 decimals; token1 bb.. without
// symbol, 18 decimals; fee tier 500; evaluated 2024-01-02T03:04:05.5Z; 1234.5, 0, 0.
inline UniswapV3TokenPairPoolsRowData token_pair_row() {
  return UniswapV3TokenPairPoolsRowData{counting_address(1),
                                        DateTime::from_civil(2021, 5, 5, 21, 42, 11),
                                        filled_address(0xaa),
                                        "TKA",
                                        6,
                                        filled_address(0xbb),
                                        std::nullopt,
                                        18,
                                        500,
                                        DateTime::from_civil(2024, 1, 2, 3, 4, 5, 500000000),
                                        1234.5,
                                        0.0,
                                        0.0};
}

}  // namespace corvane::market::data::test_payloads
