// Writes the stored forms of the test records into a directory, one MessagePack file and one
// pretty JSON file per payload, for decode_payloads.py to read with independent decoders.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>

#include "market/data/records.h"
#include "market/data/test_payloads.h"
#include "records/json.h"
#include "records/msgpack.h"

namespace md = corvane::market::data;
using namespace corvane::market::data::test_payloads;

namespace {

// Output directory that main sets once before any call to emit.
std::filesystem::path g_dir;

// Writes each value twice under one base name: MessagePack bytes to name.msgpack and pretty JSON
// to name.json.
template <class T>
void emit(const std::string& name, const T& value) {
  std::vector<std::uint8_t> bytes;
  md::write_msgpack(bytes, value);
  // The temporary stream closes at the end of this statement, so the MessagePack file is complete
  // before the JSON file is opened.
  std::ofstream(g_dir / (name + ".msgpack"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  std::string text;
  md::write_json(text, value, corvane::records::JsonStyle::Pretty);
  std::ofstream(g_dir / (name + ".json"), std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: market_data_payloads <directory>\n";
    // Wrong usage exits with 2, keeping it distinct from success.
    return 2;
  }
  g_dir = argv[1];
  // Accepts a directory that already exists. This overload throws when the directories cannot be
  // made.
  std::filesystem::create_directories(g_dir);

  // A copy with an empty name and no symbol, so the absent-text encodings are emitted next to the
  // full record.
  auto no_texts = token_info();
  no_texts.name = "";
  no_texts.symbol.reset();
  emit("token_info", token_info());
  emit("token_infos", std::vector<md::TokenInfo>{token_info(), no_texts});
  emit("token_info_absent", std::optional<md::TokenInfo>());
  // Covers a default DateTime and the largest 64-bit block number paired with a date-time that has
  // a fractional second.
  emit("block_infos", std::vector<md::BlockInfo>{{300, md::DateTime{}},
                                                  {std::numeric_limits<std::uint64_t>::max(),
                                                   md::DateTime::from_civil(2015, 7, 30, 15, 26, 13, 500000000)}});
  emit("pool_info", std::optional<md::UniswapV3PoolInfo>(pool_info()));
  // Includes negative zero alongside an ordinary rate.
  emit("exchange_rates", std::vector<md::UniswapV3PoolExchangeRateRowData>{{md::DateTime{}, 300, 2.5},
                                                                          {md::DateTime{}, 1, -0.0}});
  emit("pool_calls", std::vector<md::UniswapV3PoolCallsRowData>{burn_row()});
  auto wide = liquidity_row();
  wide.token_id = 77;
  wide.tick_lower = -887272;
  wide.tick_upper = 887272;
  // Sets all 128 bits, the largest lp_amount, together with wide tick bounds of opposite sign.
  wide.lp_amount = ~static_cast<unsigned __int128>(0);
  emit("liquidity_positions", std::vector<md::UniswapV3PoolLiquidityPositionsRowData>{liquidity_row(), wide});
  emit("token_pair_pools", std::vector<md::UniswapV3TokenPairPoolsRowData>{token_pair_row()});
  // An empty list, so the readers also meet a zero-length array.
  emit("empty_list", std::vector<md::UniswapV3PoolCallsRowData>{});
  return 0;
}
