// The argument texts of the queries: they name the cache files, so each is fixed to the character.

#include "market/data/query_args.h"

#include <gtest/gtest.h>

namespace corvane::market::data {
namespace {

DateTime at(std::string_view text) { return *records::parse_datetime(text); }

const AddressBytes kWeth = *parse_eth_address("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2");
const std::string kAsset = "contract = Asset { address: 0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2 }";

TEST(QueryArgs, TextsOfEveryQuery) {
  const auto chain = Blockchain::Ethereum;
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {token_info_args(chain, *TokenDescriptor::parse("WETH")), "blockchain = Ethereum, descriptor = WETH"},
      {all_token_info_args(chain), "blockchain = Ethereum"},
      {blocks_by_number_args(chain, 100, 200), "blockchain = Ethereum, begin = 100, end = Some(200)"},
      {blocks_by_number_args(chain, 100, std::nullopt), "blockchain = Ethereum, begin = 100, end = None"},
      {blocks_by_timestamp_args(chain, at("2023-05-01T00:00:00Z"), at("2023-05-02T00:00:00Z")),
       "blockchain = Ethereum, begin = Timestamp(2023-05-01T00:00:00Z), end = Some(2023-05-02 00:00:00 UTC)"},
      {block_before_timestamp_args(chain, at("2023-05-01T12:30:00Z")),
       "blockchain = Ethereum, at = Timestamp(2023-05-01T12:30:00Z)"},
      {pool_info_args(kWeth), kAsset},
      {pool_info_args(*parse_eth_address("0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2")), kAsset},
      {token_pair_pools_args("WETH", std::nullopt), "token0 = WETH, token1 = None"},
      {token_pair_pools_args("WETH", "USDC"), "token0 = WETH, token1 = Some(USDC)"},
      {block_range_args(kWeth, BlockNumberOrTimestamp::block(100), std::nullopt, std::nullopt, 10),
       kAsset + ", begin = BlockNumber(100), end = None, limit = None, offset = Some(10)"},
      {block_range_args(kWeth, BlockNumberOrTimestamp::block(1000), BlockNumberOrTimestamp::block(50999),
                        std::nullopt, std::nullopt),
       kAsset + ", begin = BlockNumber(1000), end = Some(BlockNumber(50999)), limit = None, offset = None"},
      {positions_by_number_args(kWeth, 999), kAsset + ", at = 999"},
      {positions_by_timestamp_args(kWeth, at("2024-03-01T12:00:00Z")), kAsset + ", at = 2024-03-01 12:00:00 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

TEST(QueryArgs, DateForms) {
  struct Case {
    DateTime time;
    std::string utc;
    std::string wrapped;
  };
  const Case cases[] = {
      {at("2023-05-01T00:00:00.500Z"), "2023-05-01 00:00:00.500 UTC", "Timestamp(2023-05-01T00:00:00.500Z)"},
      {DateTime{1483228799, 1'000'000'000}, "2016-12-31 23:59:60 UTC", "Timestamp(2016-12-31T23:59:60Z)"},
      {DateTime{253402300800, 0}, "+10000-01-01 00:00:00 UTC", "Timestamp(+10000-01-01T00:00:00Z)"},
      // The fewest of 3, 6 or 9 digits that hold the fraction exactly, zero-padded on the left.
      {DateTime{1682899200, 1'500'000}, "2023-05-01 00:00:00.001500 UTC", "Timestamp(2023-05-01T00:00:00.001500Z)"},
      {DateTime{1682899200, 7'000}, "2023-05-01 00:00:00.000007 UTC", "Timestamp(2023-05-01T00:00:00.000007Z)"},
      {DateTime{1682899200, 1'000'001}, "2023-05-01 00:00:00.001000001 UTC",
       "Timestamp(2023-05-01T00:00:00.001000001Z)"},
      {DateTime{1682899200, 5}, "2023-05-01 00:00:00.000000005 UTC", "Timestamp(2023-05-01T00:00:00.000000005Z)"},
      // Years outside 0..9999 carry a sign and at least four digits; years inside exactly four.
      {DateTime{-62198755200, 0}, "-0001-01-01 00:00:00 UTC", "Timestamp(-0001-01-01T00:00:00Z)"},
      {DateTime{-60841756800, 0}, "0042-01-01 00:00:00 UTC", "Timestamp(0042-01-01T00:00:00Z)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utc_text(c.time), c.utc) << c.time.seconds << " s " << c.time.nanos << " ns";
    EXPECT_EQ(timestamp_text(c.time), c.wrapped) << c.time.seconds << " s " << c.time.nanos << " ns";
  }
}

}  // namespace
}  // namespace corvane::market::data
