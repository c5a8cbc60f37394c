/*
 * Tests the pool-call decoder on hand-built call data. The helpers assemble a selector followed by
 * 32-byte words, optionally padded or cut short, and decoded() turns each result into one string,
 * either the function name plus the arguments' JSON or "error: " plus the message. Other tests pin
 * the embedded ABI's function count, the walk order of the four supported selectors and how parsed
 * functions are grouped by name.
 */
#include "market/tables/decoder.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "records/records.h"

namespace corvane::market::tables {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The published selectors of the pool functions (first four bytes of Keccak-256 of the
// canonical signature).
const Selector kBurn = {0xa3, 0x41, 0x23, 0xa7};
const Selector kCollect = {0x4f, 0x1e, 0xb3, 0xd8};
const Selector kMint = {0x3c, 0x8a, 0x7d, 0x8d};
const Selector kSwap = {0x12, 0x8a, 0xcb, 0x08};
const Selector kFlash = {0x49, 0x0e, 0x6c, 0xbc};
const Selector kFactory = {0xc4, 0x5a, 0x01, 0x55};

// A 32-byte word: `fill` in every byte, then `low` at its end.
Bytes word(const Bytes& low, std::uint8_t fill = 0) {
  // low is copied right-aligned over the fill. With fill 0xFF and low {0xF2, 0x76, 0x4C} the word
  // reads as a negative number at any width. Any other fill puts bytes above the part that a
  // narrow type reads.
  Bytes w(32, fill);
  std::copy(low.begin(), low.end(), w.end() - static_cast<std::ptrdiff_t>(low.size()));
  return w;
}

Bytes call(const Selector& selector, const std::vector<Bytes>& words, std::size_t extra = 0) {
  Bytes data(selector.begin(), selector.end());
  for (const auto& w : words) data.insert(data.end(), w.begin(), w.end());
  // The extra bytes, each 0x5a, go after the words to show that data beyond the decoded head words
  // is never read.
  data.resize(data.size() + extra, 0x5a);
  return data;
}

Bytes truncated(Bytes data, std::size_t size) {
  // Cuts the data to an exact size, so a call one byte short of its head words can be tested.
  data.resize(size);
  return data;
}

const Bytes kRecipient(20, 0x11);

// Uses the once-per-process ABI, so the AbiFunction that each DecodedCall points to stays valid
// across all cases.
const PoolAbi& abi() { return **decoder::shared_pool_abi(); }

std::string decoded(const Bytes& data) {
  auto d = decoder::decode_pool_call(abi(), data);
  if (!d) return "error: " + d.error();
  return d->function->name + " " + records::to_json(d->arguments);
}

TEST(Decoder, PoolFunctionsAreBurnCollectMintSwap) {
  auto pool = decoder::pool_abi();
  ASSERT_TRUE(pool) << pool.error();
  // The embedded ABI has 26 function entries, and pool_functions must pick exactly burn, collect,
  // mint and swap from them, in that order.
  EXPECT_EQ(pool->functions().size(), 26u);
  EXPECT_EQ(decoder::pool_functions(*pool), (std::vector<Selector>{kBurn, kCollect, kMint, kSwap}));
  auto shared = decoder::shared_pool_abi();
  ASSERT_TRUE(shared) << shared.error();
  // The shared ABI must hold the same functions as a fresh parse.
  EXPECT_EQ((*shared)->functions(), pool->functions());
  // A second call yields the same pointer, so the ABI is read only once.
  EXPECT_EQ(*decoder::shared_pool_abi(), *shared);
}

TEST(Decoder, FunctionsAreGroupedByNameInTextOrder) {
  // The constructor and the event are dropped. Both "a" functions move before "b" but keep their
  // text order, so "a(uint256)" comes before "a()".
  auto parsed = PoolAbi::parse(R"([
    {"type": "constructor", "inputs": []},
    {"type": "function", "name": "b", "inputs": []},
    {"type": "event", "name": "a", "inputs": [{"name": "x", "type": "uint8", "indexed": true}], "anonymous": false},
    {"type": "function", "name": "a", "inputs": [{"name": "x", "type": "uint256"}], "outputs": []},
    {"type": "function", "name": "a", "inputs": [], "stateMutability": "view"}])");
  ASSERT_TRUE(parsed) << parsed.error();
  std::vector<std::string> signatures;
  for (const auto& f : parsed->functions()) signatures.push_back(f.signature);
  EXPECT_EQ(signatures, (std::vector<std::string>{"a(uint256)", "a()", "b()"}));
  // None of these three functions is one of the four pool functions, so pool_functions' invariant
  // breaks.
  EXPECT_THROW(decoder::pool_functions(*parsed), std::logic_error);

  auto bad = PoolAbi::parse(R"([{"name": "a"}])");
  ASSERT_FALSE(bad);
  // rfind at position 0 is a prefix test, because the JSON reader's own text follows the prefix.
  EXPECT_EQ(bad.error().rfind("cannot read the pool ABI: missing field `type`", 0), 0u) << bad.error();
}

TEST(Decoder, Calls) {
  struct Case {
    std::string what;
    Bytes data;
    std::string want;
  };
  const Bytes tick_lower = word({0xF2, 0x76, 0x4C}, 0xFF);  // -887220, sign-extended
  const Bytes tick_upper = word({0x0D, 0x89, 0xB4});        // 887220
  const Bytes amount = word({0x0F, 0x42, 0x40});            // 1000000
  const std::string mint = R"(mint {"recipient":"0x1111111111111111111111111111111111111111","tickLower":"-887220","tickUpper":"887220","amount":"1000000"})";
  const std::string burn = R"(burn {"tickLower":"-887220","tickUpper":"887220","amount":"1000000"})";
  // Lengths follow from the head words: mint and swap read four (4 + 4*32 = 132 bytes, fail at
  // 131), burn reads three (100, fail at 99) and collect five (164, fail at 163). In swap, an
  // all-0xFF word is amountSpecified -1 and {0x01, 0x00} is 256. In collect, the int24 ticks read
  // only the last three bytes, so the 0x12 fill is ignored and 0xFFFFFE gives -2. The uint128
  // reads the last 16 bytes, ignoring the 0x77 fill.
  const Case cases[] = {
      {"mint of 132 bytes", call(kMint, {word(kRecipient), tick_lower, tick_upper, amount}), mint},
      {"mint with its bytes argument",
       call(kMint, {word(kRecipient), tick_lower, tick_upper, amount, word({0xa0}), word({0x02})}, 2), mint},
      {"mint of 131 bytes", truncated(call(kMint, {word(kRecipient), tick_lower, tick_upper, word({})}), 131),
       "error: assertion failed: data.len() >= 4 + 4 * 32"},
      {"burn of 100 bytes", call(kBurn, {tick_lower, tick_upper, amount}), burn},
      {"burn of 99 bytes", truncated(call(kBurn, {tick_lower, tick_upper, amount}), 99),
       "error: assertion failed: data.len() >= 4 + 3 * 32"},
      {"swap", call(kSwap, {word(kRecipient), word({1}), word({0xFF, 0xFF}, 0xFF), word({0x01, 0x00})}, 64),
       R"(swap {"recipient":"0x1111111111111111111111111111111111111111","zeroForOne":true,"amountSpecified":"-1","sqrtPriceLimitX96":"256"})"},
      {"swap with zeroForOne set only in its first byte",
       call(kSwap, {word(kRecipient), [] { Bytes w(32, 0); w[0] = 1; return w; }(), word({}), word({})}),
       R"(swap {"recipient":"0x1111111111111111111111111111111111111111","zeroForOne":true,"amountSpecified":"0","sqrtPriceLimitX96":"0"})"},
      {"swap with zeroForOne clear", call(kSwap, {word(kRecipient), word({}), word({}), word({})}),
       R"(swap {"recipient":"0x1111111111111111111111111111111111111111","zeroForOne":false,"amountSpecified":"0","sqrtPriceLimitX96":"0"})"},
      {"swap of 131 bytes", truncated(call(kSwap, {word({}), word({}), word({}), word({})}), 131),
       "error: assertion failed: data.len() >= 4 + 4 * 32"},
      {"collect", call(kCollect, {word(kRecipient, 0xEE), word({0xFF, 0xFF, 0xFE}, 0x12), word({0x80, 0x00, 0x00}),
                                  word(Bytes(16, 0xFF), 0x77), word({0x2a})}),
       R"(collect {"recipient":"0x1111111111111111111111111111111111111111","tickLower":"-2","tickUpper":"-8388608","amount0Requested":"340282366920938463463374607431768211455","amount1Requested":"42"})"},
      {"collect of 163 bytes", truncated(call(kCollect, {word({}), word({}), word({}), word({}), word({})}), 163),
       "error: assertion failed: data.len() >= 4 + 5 * 32"},
      {"no selector", Bytes{0x3c, 0x8a, 0x7d}, "error: call data of 3 bytes is shorter than a function selector"},
      {"no data", Bytes{}, "error: call data of 0 bytes is shorter than a function selector"},
      {"unknown selector", Bytes(4, 0), "error: Cannot match function selector 0x00000000"},
      {"unknown selector with data", call({0xde, 0xad, 0xbe, 0xef}, {word({})}),
       "error: Cannot match function selector 0xdeadbeef"},
      {"flash", call(kFlash, {word({}), word({}), word({}), word({})}), "error: Function flash not supported"},
      {"factory", call(kFactory, {}), "error: Function factory not supported"},
  };
  // Each case prints its label when it fails. Two trailing words plus two bytes after mint's head
  // must give the same result as the 132-byte call. A word whose only nonzero byte is its first
  // still decodes zeroForOne as true.
  for (const auto& c : cases) EXPECT_EQ(decoded(c.data), c.want) << c.what;
}

}  // namespace
}  // namespace corvane::market::tables
