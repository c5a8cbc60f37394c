/*
 * Unit tests of the two pure helpers behind the pool lookup. Every address in them is zero except
 * its last byte, so one small number names each pool or token. The first test checks which rows
 * the filter keeps and that it works in place; the second runs a table of TVL lists through
 * `choose_max_tvl`.
 */
#include "market/queries/pool_lookup.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace corvane::market::queries {
namespace {

types::AddressBytes address(std::uint8_t last) {
  types::AddressBytes out{};
  out[19] = last;
  return out;
}

market::data::UniswapV3TokenPairPoolsRowData row(std::uint8_t pool, std::uint8_t t0, const char* s0, std::uint8_t t1,
                                                 const char* s1, double tvl) {
  market::data::UniswapV3TokenPairPoolsRowData r;
  r.pool_address = address(pool);
  r.token0_address = address(t0);
  r.token0_symbol = s0;
  r.token1_address = address(t1);
  r.token1_symbol = s1;
  r.total_value_locked_usd = tvl;
  return r;
}

std::vector<std::uint8_t> pools(const PairRows& rows) {
  std::vector<std::uint8_t> out;
  for (const auto& r : rows) out.push_back(r.pool_address[19]);
  return out;
}

TEST(PoolLookup, KeepsThePairInEitherOrientationInPlace) {
  PairRows rows{row(1, 1, "USDC", 2, "WETH", 5.0), row(2, 2, "WETH", 1, "USDC", 7.0), row(3, 1, "USDC", 3, "DAI", 9.0),
                row(4, 1, "usdc", 2, "WETH", 9.0), row(5, 1, "USDC", 2, "WETH", 1.0)};
  const auto* storage = rows.data();
  retain_pair_rows(rows, "USDC", "WETH", address(1), address(2));
  EXPECT_EQ(pools(rows), (std::vector<std::uint8_t>{1, 2, 5}));
  // An unchanged data pointer shows that filtering reused the vector's own buffer.
  EXPECT_EQ(rows.data(), storage);
}

TEST(PoolLookup, ChoosesTheLargestTvlTheLaterOfEqualsAndSkipsNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> tvl;
    std::optional<std::size_t> want;
  };
  for (const auto& c : {Case{{1.0, 3.0, 3.0, 2.0}, 2}, Case{{nan, 1.0, nan}, 1}, Case{{nan, nan}, std::nullopt},
                        Case{{}, std::nullopt}, Case{{5.0, inf, 7.0}, 1}, Case{{nan, 4.0, 4.0}, 2}}) {
    PairRows rows;
    for (double t : c.tvl) rows.push_back(row(1, 1, "A", 2, "B", t));
    EXPECT_EQ(choose_max_tvl(rows), c.want) << ::testing::PrintToString(c.tvl);
  }
}

}  // namespace
}  // namespace corvane::market::queries
