/*
 * Pins the stored forms of every market-data record to the byte and the character: MessagePack
 * output is compared as lower-case hex against hex assembled by hand, JSON output against literal
 * text, and failed reads against their exact messages. The helpers at the top build the expected
 * hex without the codecs, while mp, js, from_mp and from_js wrap the entry points of records.h.
 * The tests run from the written bytes of each record, through round trips over every layout, mode
 * and style, to reading reordered, incomplete, malformed and oversized input.
 */
#include "market/data/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "records/json.h"
#include "records/msgpack.h"
#include "market/data/test_payloads.h"

namespace corvane::market::data {
namespace {

using records::Content;
using records::JsonStyle;
using records::MsgpackLayout;
using records::MsgpackMode;
using namespace test_payloads;

// ---- hexadecimal helpers (independent of the code under test) --------------------------------

std::string squeeze(std::string_view spaced) {
  // Drops the spaces, so expected hex can be grouped by field in the source and still compare
  // against the unbroken output.
  std::string out;
  for (char c : spaced)
    if (c != ' ') out += c;
  return out;
}
// Two lower-case digits per byte, high nibble first: the byte 0x2c gives "2c", the same spelling
// the expected strings use.
std::string hex(const std::vector<std::uint8_t>& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto x : b) {
    out += kHex[x >> 4];
    out += kHex[x & 15];
  }
  return out;
}
std::string bytes_of(std::string_view spaced) {
  // The spaced hex is squeezed first; the loop needs i + 1 < size, so a lone trailing digit is
  // ignored, and std::stoi throws on a non-hex pair.
  const std::string h = squeeze(spaced);
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}
std::string ascii(std::string_view s) {
  // The hex of a text's own bytes, used for the payload of a string or binary key.
  std::vector<std::uint8_t> b(s.begin(), s.end());
  return hex(b);
}
// A fixstr (texts under 32 bytes).
std::string fstr(std::string_view s) {
  // The marker is 0xa0 OR the length: "burn" (4 bytes) gives a4 and the whole fragment
  // "a46275726e".
  static constexpr char kHex[] = "0123456789abcdef";
  const auto h = static_cast<unsigned>(0xa0 | s.size());
  return std::string{kHex[h >> 4], kHex[h & 15]} + ascii(s);
}
std::string times(std::string_view h, int n) {
  // Repeats a hex fragment, as in times("00", 19) for nineteen zero bytes.
  std::string out;
  for (int i = 0; i < n; ++i) out += h;
  return out;
}

template <class T>
std::string mp(const T& v, MsgpackLayout layout = MsgpackLayout::Positional, MsgpackMode mode = MsgpackMode::Binary) {
  std::vector<std::uint8_t> out;
  write_msgpack(out, v, layout, mode);
  return hex(out);
}
// Compact by default; the pretty style indents by two spaces.
template <class T>
std::string js(const T& v, JsonStyle style = JsonStyle::Compact) {
  std::string out;
  write_json(out, v, style);
  return out;
}
// Reads from spaced hex and turns the Status into a Result, so a test can dereference the value or
// ask for the error.
template <class T>
records::Result<T> from_mp(std::string_view spaced_hex) {
  T out;
  auto st = read_msgpack(bytes_of(spaced_hex), out);
  if (!st) return records::fail(std::move(st.error()));
  return out;
}
template <class T>
records::Result<T> from_js(std::string_view text) {
  T out;
  auto st = read_json(text, out);
  if (!st) return records::fail(std::move(st.error()));
  return out;
}
// The error message (without the JSON position) of a read, or "ok".
template <class T>
std::string mp_err(std::string_view spaced_hex) {
  // message() leaves out the JSON position, so the same expected text serves both readers.
  auto r = from_mp<T>(spaced_hex);
  return r ? std::string("ok") : r.error().message();
}
template <class T>
std::string js_err(std::string_view text) {
  auto r = from_js<T>(text);
  return r ? std::string("ok") : r.error().message();
}

// Twenty bytes counting up from 01; it is the address of token_info() and the pool address of
// token_pair_row().
constexpr std::string_view kA = "0102030405060708090a0b0c0d0e0f1011121314";
// A DateTime{} in MessagePack: times are written as RFC 3339 text in a fixstr, not as integers, so
// every default row starts with this fragment.
const std::string kEpochText = fstr("1970-01-01T00:00:00Z");

struct Case {
  std::string got;
  std::string want;
};
void check(const std::vector<Case>& cases) {
  // The index in the failure message points at the table row, since the cases carry no names.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// ---- written bytes ----------------------------------------------------------------------------

TEST(MarketDataRecords, TokenInfoBytes) {
  auto t = token_info();
  auto no_texts = t;
  no_texts.name.reset();
  no_texts.symbol.reset();
  auto empty_name = t;
  empty_name.name = "";
  auto with_decimals = [&](std::uint8_t d) {
    auto v = t;
    v.decimals = d;
    // Cuts off the array marker (2 digits), the address c414 plus 20 bytes (44), the name a4 plus
    // 4 bytes (10) and the symbol a3 plus 3 bytes (8), leaving decimals and then verified.
    return mp(v).substr(2 + 44 + 10 + 8, std::string::npos);
  };
  // Decimals 127 fit a positive fixint, 128 to 255 take the cc prefix, and on reading a 256 or a
  // -1 is refused as out of range for u8 rather than cut down.
  check({
      {mp(t), squeeze("95 c4 14 0102030405060708090a0b0c0d0e0f1011121314 a4 54657374 a3 545354 12 c3")},
      {std::to_string(mp(t).size() / 2), "34"},
      {mp(no_texts), squeeze("95 c414") + std::string(kA) + "c0c012c3"},
      {js(no_texts),
       R"({"address":"0x0102030405060708090a0b0c0d0e0f1011121314","name":null,"symbol":null,"decimals":18,"verified":true})"},
      {mp(empty_name).substr(2 + 44, 2), "a0"},
      {js(empty_name).substr(56, 9), R"("name":"")"},
      {with_decimals(127), "7fc3"},
      {with_decimals(128), "cc80c3"},
      {with_decimals(255), "ccffc3"},
      {mp_err<TokenInfo>("95 c414" + std::string(kA) + "c0 c0 cd0100 c3"), "invalid value: integer `256`, expected u8"},
      {mp_err<TokenInfo>("95 c414" + std::string(kA) + "c0 c0 ff c3"), "invalid value: integer `-1`, expected u8"},
      {mp(t, MsgpackLayout::Named).substr(0, 2 + 16), "85" + fstr("address")},
      {mp(t, MsgpackLayout::Positional, MsgpackMode::Text).substr(0, 8), "95d92a30"},
  });
  EXPECT_EQ(*from_mp<TokenInfo>(mp(no_texts)), no_texts);
  EXPECT_EQ(*from_js<TokenInfo>(js(empty_name)), empty_name);
}

TEST(MarketDataRecords, BlockInfoBytes) {
  // Every block here has the epoch time, so the expected bytes end in kEpochText.
  auto block = [](std::uint64_t n) { return BlockInfo{n, DateTime{}}; };
  check({
      {mp(block(300)), "92cd012c" + kEpochText},
      {js(block(300)), R"({"number":300,"timestamp":"1970-01-01T00:00:00Z"})"},
      {js(std::vector<BlockInfo>{block(1)}, JsonStyle::Pretty),
       "[\n  {\n    \"number\": 1,\n    \"timestamp\": \"1970-01-01T00:00:00Z\"\n  }\n]"},
      {mp(block(300), MsgpackLayout::Named), "82" + fstr("number") + "cd012c" + fstr("timestamp") + kEpochText},
  });
  // Each MessagePack width boundary for an unsigned integer: the writer takes the shortest form,
  // so 255 is two bytes and 256 three.
  const struct {
    std::uint64_t n;
    std::string_view bytes;
  } numbers[] = {
      {0, "00"},
      {127, "7f"},
      {128, "cc80"},
      {255, "ccff"},
      {256, "cd0100"},
      {65535, "cdffff"},
      {65536, "ce00010000"},
      {4294967295, "ceffffffff"},
      {4294967296, "cf0000000100000000"},
      {std::numeric_limits<std::uint64_t>::max(), "cfffffffffffffffff"},
  };
  for (const auto& c : numbers) {
    const std::string want = "92" + std::string(c.bytes) + kEpochText;
    EXPECT_EQ(mp(block(c.n)), want) << c.n;
    // Each boundary encoding must also read back to the same number, not only be written.
    auto back = from_mp<BlockInfo>(want);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->number, c.n);
  }
}

TEST(MarketDataRecords, PoolInfoBytes) {
  const auto p = pool_info();
  // The expected 80 bytes, grouped by field; token1_symbol is absent, so it is the nil c0.
  const std::string bytes = squeeze(
      "9a c414 0102030405060708090a0b0c0d0e0f1011121314 c414 15161718191a1b1c1d1e1f202122232425262728 a3 545354 c0 "
      "12 06") +
      fstr("2021-05-05T21:42:11Z") + "cd012ccd0bb83c";
  // Copies the sample, applies one change and returns the hex, so each row states only the field
  // that differs.
  auto with = [&](auto change) {
    auto v = p;
    change(v);
    return mp(v);
  };
  // Drops the last seven bytes, cd012c (block 300), cd0bb8 (fee 3000) and 3c (tick spacing 60), so
  // each case spells out its own tail.
  const std::string head = bytes.substr(0, bytes.size() - 14);
  // A signed field that is zero or positive is written in the unsigned forms: tick spacing 200
  // becomes cc c8, while -1 is the negative fixint ff and -33 needs the int8 prefix d0.
  check({
      {mp(p), bytes},
      {std::to_string(bytes.size() / 2), "80"},
      {with([](auto& v) { v.fee_tier = 127; }), head + "cd012c7f3c"},
      {with([](auto& v) { v.fee_tier = 128; }), head + "cd012ccc803c"},
      {with([](auto& v) { v.fee_tier = 4294967295u; }), head + "cd012cceffffffff3c"},
      {with([](auto& v) { v.tick_spacing = -1; }), head + "cd012ccd0bb8ff"},
      {with([](auto& v) { v.tick_spacing = -33; }), head + "cd012ccd0bb8d0df"},
      {with([](auto& v) { v.tick_spacing = 200; }), head + "cd012ccd0bb8ccc8"},
      {js(p),
       R"({"token0":"0x0102030405060708090a0b0c0d0e0f1011121314","token1":"0x15161718191a1b1c1d1e1f202122232425262728",)"
       R"("token0_symbol":"TST","token1_symbol":null,"token0_decimals":18,"token1_decimals":6,)"
       R"("created_at_timestamp":"2021-05-05T21:42:11Z","created_at_block":300,"fee_tier":3000,"tick_spacing":60})"},
      {js(std::optional<UniswapV3PoolInfo>()), "null"},
      {mp(std::optional<UniswapV3PoolInfo>()), "c0"},
  });
}

TEST(MarketDataRecords, ExchangeRateRowBytes) {
  // Rate 2.5 is written as the eight-byte float cb even though a shorter form could hold it; the
  // named layout adds the key texts, 71 bytes against 34.
  const UniswapV3PoolExchangeRateRowData row{DateTime{}, 300, 2.5};
  auto neg_zero = row;
  // The sign of zero is kept in both forms: the float bytes begin with 80 and JSON writes -0.0.
  neg_zero.exchange_rate = -0.0;
  check({
      {mp(row), "93" + kEpochText + "cd012ccb4004000000000000"},
      {std::to_string(mp(row).size() / 2), "34"},
      {std::to_string(mp(row, MsgpackLayout::Named).size() / 2), "71"},
      {mp(row, MsgpackLayout::Named).substr(0, 22), "83" + fstr("timestamp")},
      {mp(neg_zero).substr(mp(neg_zero).size() - 18), "cb8000000000000000"},
      {js(neg_zero), R"({"timestamp":"1970-01-01T00:00:00Z","block_number":300,"exchange_rate":-0.0})"},
      {js(row), R"({"timestamp":"1970-01-01T00:00:00Z","block_number":300,"exchange_rate":2.5})"},
  });
  // A NaN with a payload comes back bit for bit.
  const std::uint64_t bits = 0xfff8000000000123ULL;
  auto nan = row;
  // The payload bits are copied in with memcpy, because building such a NaN by arithmetic would
  // not fix its bits.
  std::memcpy(&nan.exchange_rate, &bits, 8);
  auto back = from_mp<UniswapV3PoolExchangeRateRowData>(mp(nan));
  ASSERT_TRUE(back);
  std::uint64_t got = 0;
  std::memcpy(&got, &back->exchange_rate, 8);
  EXPECT_EQ(got, bits);
}

TEST(MarketDataRecords, PoolCallRowBytes) {
  const auto row = burn_row();
  // The data map keeps its insertion order and its text values as fixstrs; 92 bytes in the array
  // form.
  const std::string array = "96" + kEpochText + "cd012c05" + fstr("burn") + "c414" + times("11", 20) + "83" +
                            fstr("tickLower") + fstr("-60") + fstr("tickUpper") + fstr("60") + fstr("amount") +
                            fstr("500");
  const std::string compact = js(row);
  const std::string pretty = js(std::vector<UniswapV3PoolCallsRowData>{row}, JsonStyle::Pretty);
  auto empty = row;
  // A row with an empty argument map still writes the map, as 80 and {}, never as nil.
  empty.data = Content(Content::Map{});
  auto max_index = row;
  // The largest u32 needs the ce form; the cut skips the marker (2), the timestamp fixstr of 21
  // bytes (42) and block cd012c (6).
  max_index.trace_index = 4294967295u;
  check({
      {mp(row), array},
      {std::to_string(array.size() / 2), "92"},
      {std::to_string(mp(row, MsgpackLayout::Named).size() / 2), "147"},
      {compact,
       R"({"timestamp":"1970-01-01T00:00:00Z","block_number":300,"trace_index":5,"call_name":"burn",)"
       R"("from":"0x1111111111111111111111111111111111111111","data":{"tickLower":"-60","tickUpper":"60","amount":"500"}})"},
      {std::to_string(compact.size()), "201"},
      {std::to_string(std::count(pretty.begin(), pretty.end(), '\n') + 1), "14"},
      {mp(empty).substr(mp(empty).size() - 2), "80"},
      {js(empty).substr(js(empty).size() - 10), R"("data":{}})"},
      {js(std::vector<UniswapV3PoolCallsRowData>{empty}, JsonStyle::Pretty).substr(
           js(std::vector<UniswapV3PoolCallsRowData>{empty}, JsonStyle::Pretty).size() - 20),
       "    \"data\": {}\n  }\n]"},
      {mp(max_index).substr(2 + 42 + 6, 10), "ceffffffff"},
  });
  // In the pretty form a nested map indents two spaces per level, and the closing bracket of the
  // list sits at column 0 with no trailing newline.
  EXPECT_EQ(pretty,
            "[\n  {\n    \"timestamp\": \"1970-01-01T00:00:00Z\",\n    \"block_number\": 300,\n"
            "    \"trace_index\": 5,\n    \"call_name\": \"burn\",\n"
            "    \"from\": \"0x1111111111111111111111111111111111111111\",\n    \"data\": {\n"
            "      \"tickLower\": \"-60\",\n      \"tickUpper\": \"60\",\n      \"amount\": \"500\"\n    }\n  }\n]");
}

TEST(MarketDataRecords, LiquidityRowBytes) {
  // The sample has no token id (c0), owner 0x…01, ticks -10 and 10 as the fixints f6 and 0a, and
  // lp_amount 1 as 16 bytes behind c410.
  const auto row = liquidity_row();
  auto with = [&](auto change) {
    auto v = row;
    change(v);
    return v;
  };
  // All 128 bits set: the largest lp_amount, 32 f digits in JSON and sixteen ff bytes in
  // MessagePack.
  const auto max = ~static_cast<unsigned __int128>(0);
  // Tick offsets skip the array marker, the nil token id and the owner (2+2+44); ±887272 need four
  // bytes, -200 two, and lp_amount 0 is still sixteen zero bytes in MessagePack but "0x0" in JSON.
  check({
      {mp(row), "95c0c414" + times("00", 19) + "01f60ac410" + times("00", 15) + "01"},
      {std::to_string(mp(row).size() / 2), "44"},
      {mp(with([](auto& v) { v.tick_lower = -887272; })).substr(2 + 2 + 44, 10), "d2fff27618"},
      {mp(with([](auto& v) { v.tick_lower = 887272; })).substr(2 + 2 + 44, 10), "ce000d89e8"},
      {mp(with([](auto& v) { v.tick_lower = -200; })).substr(2 + 2 + 44, 6), "d1ff38"},
      {js(with([](auto& v) { v.lp_amount = 0; })),
       R"({"token_id":null,"owner":"0x0000000000000000000000000000000000000001","tick_lower":-10,"tick_upper":10,"lp_amount":"0x0"})"},
      {mp(with([](auto& v) { v.lp_amount = 0; })).substr(2 + 2 + 44 + 4), "c410" + times("00", 16)},
      {js(with([&](auto& v) { v.lp_amount = max; })).substr(103), R"("lp_amount":"0x)" + std::string(32, 'f') + "\"}"},
      {mp(with([&](auto& v) { v.lp_amount = max; })).substr(2 + 2 + 44 + 4), "c410" + times("ff", 16)},
      {mp(with([](auto& v) { v.token_id = 300; })).substr(0, 8), "95cd012c"},
  });
}

TEST(MarketDataRecords, TokenPairRowBytes) {
  // Thirteen fields under 9d, 150 bytes; the fraction .500 stays in the evaluated_at text, and the
  // zero figures are written as floats, 0.0, not as the integer 0.
  const auto row = token_pair_row();
  const std::string bytes = "9dc414" + std::string(kA) + fstr("2021-05-05T21:42:11Z") + "c414" + times("aa", 20) +
                            fstr("TKA") + "06c414" + times("bb", 20) + "c012cd01f4" +
                            fstr("2024-01-02T03:04:05.500Z") + "cb40934a0000000000" + "cb" + times("00", 8) + "cb" +
                            times("00", 8);
  check({
      {mp(row), bytes},
      {std::to_string(bytes.size() / 2), "150"},
      {js(row),
       R"({"pool_address":"0x0102030405060708090a0b0c0d0e0f1011121314","created_at":"2021-05-05T21:42:11Z",)"
       R"("token0_address":"0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","token0_symbol":"TKA","token0_decimals":6,)"
       R"("token1_address":"0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","token1_symbol":null,"token1_decimals":18,)"
       R"("fee_tier":500,"evaluated_at":"2024-01-02T03:04:05.500Z","total_value_locked_usd":1234.5,)"
       R"("volume_usd":0.0,"fees_usd":0.0})"},
  });
}

TEST(MarketDataRecords, ListsAndAbsentValues) {
  // A 16-element list passes the fixarray limit of 15, so its header is dc with a two-byte count;
  // an empty list is [] in the pretty style too.
  check({
      {mp(std::vector<TokenInfo>{}), "90"},
      {js(std::vector<TokenInfo>{}), "[]"},
      {js(std::vector<TokenInfo>{}, JsonStyle::Pretty), "[]"},
      {mp(std::vector<UniswapV3PoolExchangeRateRowData>{}), "90"},
      {js(std::vector<UniswapV3PoolLiquidityPositionsRowData>{}), "[]"},
      {mp(std::optional<TokenInfo>()), "c0"},
      {js(std::optional<TokenInfo>()), "null"},
      {mp(std::optional<BlockInfo>()), "c0"},
      {js(std::optional<BlockInfo>()), "null"},
      {mp(std::vector<BlockInfo>(16, BlockInfo{})).substr(0, 6), "dc0010"},
  });
  // The readers of the empty and absent forms, JSON with the spaces around it.
  EXPECT_TRUE(from_mp<std::vector<UniswapV3PoolCallsRowData>>("90")->empty());
  EXPECT_TRUE(from_js<std::vector<UniswapV3TokenPairPoolsRowData>>(" [ ] ")->empty());
  EXPECT_FALSE(from_mp<std::optional<UniswapV3PoolInfo>>("c0")->has_value());
  EXPECT_FALSE(from_js<std::optional<TokenInfo>>(" null")->has_value());
}

// Every form and setting reads back the record that was written. The MessagePack reader runs in
// binary mode: a 128-bit integer written as text in the text mode does not read back.
template <class T>
void round_trips(const T& v, bool text_mode = true) {
  // An ASSERT inside this helper ends only the current call, so the test goes on with the next
  // record after a failure.
  for (auto layout : {MsgpackLayout::Positional, MsgpackLayout::Named}) {
    for (auto mode : {MsgpackMode::Binary, MsgpackMode::Text}) {
      if (mode == MsgpackMode::Text && !text_mode) continue;
      auto back = from_mp<T>(mp(v, layout, mode));
      ASSERT_TRUE(back) << back.error().to_string() << " layout " << static_cast<int>(layout) << " mode "
                        << static_cast<int>(mode);
      EXPECT_EQ(*back, v);
    }
  }
  // The JSON reader gets no layout or mode: one reader takes both styles.
  for (auto style : {JsonStyle::Compact, JsonStyle::Pretty}) {
    auto back = from_js<T>(js(v, style));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, v);
  }
}

TEST(MarketDataRecords, EveryFormReadsBackWhatWasWritten) {
  round_trips(token_info());
  round_trips(std::optional<TokenInfo>(token_info()));
  round_trips(std::vector<TokenInfo>{token_info(), TokenInfo{}});
  // The largest block number, and year 10000 with 5 nanoseconds, which needs nine fraction digits.
  round_trips(BlockInfo{std::numeric_limits<std::uint64_t>::max(), DateTime{253402300800, 5}});
  round_trips(pool_info());
  auto neg = pool_info();
  // The most negative tick spacing and the largest created_at_block exercise the widest signed and
  // unsigned forms.
  neg.tick_spacing = std::numeric_limits<std::int64_t>::min();
  neg.created_at_block = BlockNumber{std::numeric_limits<std::uint64_t>::max()};
  round_trips(std::optional<UniswapV3PoolInfo>(neg));
  // 152.95001210876939 is written in its shortest exact form; -0.0 checks that the sign of zero
  // survives each form.
  round_trips(std::vector<UniswapV3PoolExchangeRateRowData>{{DateTime{1, 500000000}, 1, 152.95001210876939},
                                                            {DateTime{}, 0, -0.0}});
  round_trips(burn_row());
  auto nested = burn_row();
  // A quote and a newline in call_name must be escaped in JSON and kept raw in MessagePack.
  nested.call_name = "Mint \"quoted\"\n";
  nested.data = Content(Content::Map{{Content("a"), Content(Content::Seq{Content(std::int64_t{-5}), Content(1.5),
                                                                          Content(true), Content()})},
                                     {Content("b"), Content(Content::Map{{Content("c"), Content(std::uint64_t{7})}})}});
  round_trips(std::vector<UniswapV3PoolCallsRowData>{nested});
  auto lp = liquidity_row();
  lp.token_id = 77;
  lp.lp_amount = ~static_cast<unsigned __int128>(0);
  // Passed false because the largest lp_amount does not read back from the MessagePack text mode.
  round_trips(std::vector<UniswapV3PoolLiquidityPositionsRowData>{liquidity_row(), lp}, false);
  round_trips(std::vector<UniswapV3TokenPairPoolsRowData>{token_pair_row()});
}

// ---- reading ------------------------------------------------------------------------------

// Pool info in MessagePack, field by field, so that tables can swap single values.
struct PoolFields {
  // The ten pool-info fields in declared order, each with its value already encoded, matching
  // pool_info().
  std::vector<std::pair<std::string, std::string>> entries = {
      {"token0", "c414" + std::string(kA)},
      {"token1", "c414" + std::string("15161718191a1b1c1d1e1f202122232425262728")},
      {"token0_symbol", fstr("TST")},
      {"token1_symbol", "c0"},
      {"token0_decimals", "12"},
      {"token1_decimals", "06"},
      {"created_at_timestamp", fstr("2021-05-05T21:42:11Z")},
      {"created_at_block", "cd012c"},
      {"fee_tier", "cd0bb8"},
      {"tick_spacing", "3c"},
  };
  // Replaces the value of each entry with that key; an unknown key changes nothing.
  PoolFields& set(std::string_view key, std::string value) {
    for (auto& [k, v] : entries)
      if (k == key) v = std::move(value);
    return *this;
  }
  PoolFields& drop(std::string_view key) {
    std::erase_if(entries, [&](const auto& e) { return e.first == key; });
    return *this;
  }
  std::string array() const {
    // One hex digit after 9 gives the fixarray marker, so the count must stay at 15 or below;
    // tests that need 11 entries write 9b or 8b by hand.
    std::string out = std::string("9") + "0123456789abcdef"[entries.size()];
    for (const auto& e : entries) out += e.second;
    return out;
  }
  // Keys given as `key_hex(name)`; by default the name as a fixstr.
  template <class KeyHex>
  std::string map(KeyHex key_hex) const {
    // The fixmap marker is built the same way, with the same limit of 15 entries.
    std::string out = std::string("8") + "0123456789abcdef"[entries.size()];
    for (const auto& e : entries) out += key_hex(e.first) + e.second;
    return out;
  }
  std::string map() const {
    return map([](const std::string& k) { return fstr(k); });
  }
};

TEST(MarketDataRecords, AddressesReadFromEveryForm) {
  // A JSON address may be upper case and may leave out 0x, but 0X, odd or short digit strings and
  // non-hex characters are refused; the error gives the position of the bad digit.
  const std::string digits(kA);
  std::string upper = digits;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // Only address, decimals and verified are given, so the result reflects the address alone: name
  // and symbol may be missing.
  auto token_json = [](std::string address) {
    return js_err<TokenInfo>(R"({"address":")" + address + R"(","decimals":1,"verified":false})");
  };
  // A positional row with nil name and symbol, decimals 1 and verified false (c2), around the
  // address under test.
  auto token_mp = [](std::string address_hex) { return mp_err<TokenInfo>("95" + address_hex + "c0c001c2"); };
  // In MessagePack a string of exactly 20 bytes is the raw address even when it is not UTF-8,
  // while a 19-byte string is read as text and fails the UTF-8 check; a 42-character text with 0x
  // and upper-case digits reads.
  check({
      {token_json("0x" + digits.substr(0, 39)), "Odd number of digits"},
      {token_json("0x" + digits.substr(0, 38)), "Invalid string length"},
      {token_json("0X" + digits), "Invalid string length"},
      {token_json("0x010g" + digits.substr(4)), "Invalid character 'g' at position 3"},
      {token_json("0x" + upper), "ok"},
      {token_json(digits), "ok"},
      {token_mp("c413" + digits.substr(0, 38)), "could not convert slice to array"},
      {token_mp("b4" + times("ff", 20)), "ok"},
      {token_mp("b3" + times("ff", 19)), "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {token_mp("d92a" + ascii("0x" + upper)), "ok"},
      {token_mp("c3"), "invalid type: boolean `true`, expected 20 bytes, represented as a hex string of length 40, an array "
                       "of u8, or raw bytes"},
      {token_mp("94 01020304"), "invalid length 4, expected exactly 20 bytes"},
  });
  EXPECT_EQ(from_js<TokenInfo>(R"({"address":")" + upper + R"(","decimals":1,"verified":false})")->address,
            token_info().address);
  // Whatever spelling was read, the address is written back with 0x and lower-case digits.
  EXPECT_EQ(js(*from_js<TokenInfo>(R"({"address":"0x)" + upper + R"(","decimals":1,"verified":false})")).substr(0, 55),
            R"({"address":"0x0102030405060708090a0b0c0d0e0f1011121314")");
  AddressBytes all_ff{};
  all_ff.fill(0xff);
  // Twenty ff bytes under a str header read as the raw address, without any UTF-8 check.
  EXPECT_EQ(from_mp<TokenInfo>("95b4" + times("ff", 20) + "c0c001c2")->address, all_ff);
}

TEST(MarketDataRecords, RecordShapes) {
  const PoolFields pool;
  auto reordered = pool;
  std::reverse(reordered.entries.begin(), reordered.entries.end());
  // Eleven elements, the ten fields plus an extra 00: a longer array fails with its own message,
  // unlike a shorter one, which names the expected count.
  const std::string eleven = "9b" + pool.array().substr(2) + "00";
  const std::string pool_json = js(pool_info());
  // Leaves out owner and lp_amount; the message names owner, so only the first missing field is
  // reported.
  const std::string liquidity_json = R"({"tick_lower":1,"tick_upper":2,"token_id":null})";
  // In map form the key order does not matter, as the reversed entries show.
  check({
      {mp_err<TokenInfo>("94c414" + std::string(kA) + "c0c001"), "invalid length 4, expected struct TokenInfo with 5 elements"},
      {js_err<TokenInfo>(R"(["0x0102030405060708090a0b0c0d0e0f1011121314",null,null,1])"),
       "invalid length 4, expected struct TokenInfo with 5 elements"},
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).drop("tick_spacing").array()),
       "invalid length 9, expected struct UniswapV3PoolInfo with 10 elements"},
      {mp_err<UniswapV3PoolInfo>(eleven), "array had incorrect length, expected 10"},
      {js_err<UniswapV3PoolInfo>(R"(["0x0102030405060708090a0b0c0d0e0f1011121314","0x1515151515151515151515151515151515151515",)"
                                 R"(null,null,1,2,"2021-05-05T21:42:11Z",1,2,3,4])"),
       "trailing characters"},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>("c403010203"), "invalid type: integer `1`, expected option"},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>("c400"),
       "invalid length 0, expected struct UniswapV3PoolLiquidityPositionsRowData with 5 elements"},
      {mp_err<TokenInfo>("c403010203"),
       "invalid type: integer `1`, expected 20 bytes, represented as a hex string of length 40, an array of u8, or raw bytes"},
      {mp_err<UniswapV3PoolInfo>(reordered.map()), "ok"},
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).map([](const std::string& k) {
         const int i = UniswapV3PoolInfo::field_from_str(k);
         // Each key is the field's position as a positive fixint, 00 to 09, and the map reads.
         return std::string("0123456789abcdef").substr(static_cast<size_t>(i), 1).insert(0, "0");
       })),
       "ok"},
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).map([](const std::string& k) {
         // The key d000 is the value 0 in the int8 form; unlike the fixint 00 it is refused as a
         // field identifier.
         return k == "token0" ? std::string("d000") : fstr(k);
       })),
       "invalid type: integer `0`, expected field identifier"},
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).drop("token0").drop("tick_spacing").map()), "missing field `token0`"},
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).drop("fee_tier").map()), "missing field `fee_tier`"},
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).map([](const std::string& k) {
         // Keys are case-sensitive: Fee_Tier is skipped as unknown, so fee_tier counts as missing.
         return k == "fee_tier" ? fstr("Fee_Tier") : fstr(k);
       })),
       "missing field `fee_tier`"},
      {mp_err<UniswapV3PoolInfo>("8b" + pool.map().substr(2) + fstr("fee_tier") + "01"), "duplicate field `fee_tier`"},
      {js_err<UniswapV3PoolInfo>(pool_json.substr(0, pool_json.size() - 1) + R"(,"fee_tier":1})"),
       "duplicate field `fee_tier`"},
      {js_err<UniswapV3PoolLiquidityPositionsRowData>(liquidity_json), "missing field `owner`"},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>("83" + fstr("tick_lower") + "01" + fstr("tick_upper") + "02" +
                                                      fstr("token_id") + "c0"),
       "missing field `owner`"},
      {js_err<UniswapV3PoolInfo>("5"), "invalid type: integer `5`, expected struct UniswapV3PoolInfo"},
      {mp_err<UniswapV3PoolExchangeRateRowData>("c3"), "invalid type: boolean `true`, expected struct UniswapV3PoolExchangeRateRowData"},
      {mp_err<UniswapV3PoolCallsRowData>("d40100"), "invalid type: newtype struct, expected struct UniswapV3PoolCallsRowData"},
      {mp_err<std::vector<BlockInfo>>("80"), "invalid type: map, expected a sequence"},
      {mp_err<BlockInfo>("c1"), "wrong msgpack marker Reserved"},
  });
  // A binary key names a field like a text key; the integer key 8 is fee_tier; 10 and "pool" are skipped.
  std::string bin_keys = "8a";
  // Builds an 8a map with every key as bin8 (c4, one length byte, the text's bytes).
  for (const auto& [k, v] : pool.entries) {
    // Two hex digits and the terminating NUL, for lengths up to 255.
    char len[3];
    std::snprintf(len, sizeof len, "%02x", static_cast<unsigned>(k.size()));
    bin_keys += "c4" + std::string(len) + ascii(k) + v;
  }
  auto read_bin_keys = from_mp<UniswapV3PoolInfo>(bin_keys);
  ASSERT_TRUE(read_bin_keys) << read_bin_keys.error().to_string();
  EXPECT_EQ(read_bin_keys->fee_tier, 3000u);
  // Key 8 sets fee_tier to 500, and key 10, kSkip, carries an array that is read past without
  // complaint.
  auto skipped = from_mp<UniswapV3PoolInfo>("8b" + PoolFields(pool).drop("fee_tier").map().substr(2) + "08cd01f4" +
                                            "0a" + "93010203");
  ASSERT_TRUE(skipped) << skipped.error().to_string();
  EXPECT_EQ(skipped->fee_tier, 500u);
  // An unknown text key is skipped even when its value is a nested map.
  auto pool_key = from_mp<UniswapV3PoolInfo>("8b" + pool.map().substr(2) + fstr("pool") + "81a1610c");
  ASSERT_TRUE(pool_key) << pool_key.error().to_string();
  // Optional fields may be left out of the map form; they read as absent, while a missing required
  // field fails.
  auto no_symbols = from_mp<UniswapV3PoolInfo>(PoolFields(pool).drop("token0_symbol").drop("token1_symbol").map());
  ASSERT_TRUE(no_symbols);
  EXPECT_FALSE(no_symbols->token0_symbol);
  EXPECT_FALSE(no_symbols->token1_symbol);
  auto token_no_texts = from_js<TokenInfo>(R"({"verified":true,"decimals":3,"address":")" + std::string(kA) + "\"}");
  ASSERT_TRUE(token_no_texts);
  EXPECT_FALSE(token_no_texts->name);
  EXPECT_FALSE(token_no_texts->symbol);
  // Removes the 22 characters of "token0_symbol":"TKA", including the comma, so the rest stays
  // valid JSON.
  auto pair_no_symbols = from_js<UniswapV3TokenPairPoolsRowData>(
      js(token_pair_row()).replace(js(token_pair_row()).find(R"("token0_symbol":"TKA",)"), 22, ""));
  ASSERT_TRUE(pair_no_symbols) << pair_no_symbols.error().to_string();
  EXPECT_FALSE(pair_no_symbols->token0_symbol);
  auto lp_no_token = from_js<UniswapV3PoolLiquidityPositionsRowData>(
      R"({"owner":"0x0000000000000000000000000000000000000001","tick_lower":-10,"tick_upper":10,"lp_amount":"0x1"})");
  ASSERT_TRUE(lp_no_token);
  // With token_id missing the row equals the sample, whose token_id is absent.
  EXPECT_EQ(*lp_no_token, liquidity_row());
}

TEST(MarketDataRecords, BlockNumbersReadWithSaturation) {
  const PoolFields pool;
  auto block_mp = [&](std::string value) -> std::string {
    // Sets created_at_block to a hand-encoded value and returns the number read, or the error
    // message.
    auto r = from_mp<UniswapV3PoolInfo>(PoolFields(pool).set("created_at_block", std::move(value)).array());
    return r ? std::to_string(r->created_at_block.value) : r.error().message();
  };
  const std::string json = js(pool_info());
  auto block_js = [&](std::string value) -> std::string {
    std::string text = json;
    // Skips the 19 characters of "created_at_block": and replaces the three digits of 300 with the
    // value under test.
    text.replace(text.find("\"created_at_block\":300") + 19, 3, value);
    auto r = from_js<UniswapV3PoolInfo>(text);
    return r ? std::to_string(r->created_at_block.value) : r.error().message();
  };
  const std::string expected = ", expected integer with support for saturating semantics";
  // A negative integer of any width reads as 0, and any u64 reads as is; nil, floats and strings
  // are refused by kind. A JSON integer outside the i64 and u64 ranges is taken as a float and
  // refused, and so is -0, while a MessagePack string stops at its marker.
  check({
      {block_mp("ff"), "0"},
      {block_mp("d080"), "0"},
      {block_mp("d3000000000000012c"), "300"},
      {block_mp("d38000000000000000"), "0"},
      {block_mp("cfffffffffffffffff"), "18446744073709551615"},
      {block_mp("c0"), "invalid type: unit value" + expected},
      {block_mp("ca3fc00000"), "invalid type: floating point `1.5`" + expected},
      {block_mp("a131"), "wrong msgpack marker FixStr(1)"},
      {block_js("-5"), "0"},
      {block_js("-9223372036854775808"), "0"},
      {block_js("18446744073709551615"), "18446744073709551615"},
      {block_js("12.5"), "invalid type: floating point `12.5`" + expected},
      {block_js("1e3"), "invalid type: floating point `1000.0`" + expected},
      {block_js("-0"), "invalid type: floating point `-0.0`" + expected},
      {block_js("-9223372036854775809"), "invalid type: floating point `-9.223372036854776e18`" + expected},
      {block_js("18446744073709551616"), "invalid type: floating point `1.8446744073709552e19`" + expected},
      {block_js("null"), "invalid type: null" + expected},
      {block_js("\"5\""), "invalid type: string \"5\"" + expected},
  });
}

TEST(MarketDataRecords, DateTimesAreReadAsUtcAndWrittenWithZ) {
  const PoolFields pool;
  auto at = [&](std::string text) {
    return from_mp<UniswapV3PoolInfo>(PoolFields(pool).set("created_at_timestamp", fstr(text)).array());
  };
  // +02:00 moves the clock two hours ahead, so this is the same instant as pool_info(); it reads
  // equal and is written again with Z.
  auto offset = at("2021-05-05T23:42:11+02:00");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, pool_info());
  EXPECT_EQ(mp(*offset), mp(pool_info()));
  auto with_nanos = [&](std::uint32_t nanos) {
    auto p = pool_info();
    p.created_at_timestamp.nanos = nanos;
    const std::string m = mp(p);
    const std::string j = js(p);
    // 23 skips the field name (20 characters) and the three characters that follow it, landing on
    // the first digit of the time text.
    const size_t start = j.find("created_at_timestamp") + 23;
    // The offset skips marker, token0, token1, symbol, nil and both decimals to reach the time's
    // fixstr marker, whose low bits give its length: 24, 30 or 27 bytes for 3, 9 or 6 fraction
    // digits.
    return m.substr(2 + 44 + 44 + 8 + 2 + 4, 2) + ":" + j.substr(start, j.find('"', start) - start);
  };
  // A time must be a string; a local time without an offset ends the text before a zone and is
  // refused.
  check({
      {mp_err<UniswapV3PoolInfo>(PoolFields(pool).set("created_at_timestamp", "05").array()),
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {js_err<BlockInfo>(R"({"number":1,"timestamp":5})"),
       "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {with_nanos(123000000), "b8:2021-05-05T21:42:11.123Z"},
      {with_nanos(123456), "be:2021-05-05T21:42:11.000123456Z"},
      {with_nanos(5000), "bb:2021-05-05T21:42:11.000005Z"},
      {js_err<BlockInfo>(R"({"number":1,"timestamp":"2024-01-01T00:00:00"})"), "premature end of input"},
  });
}

TEST(MarketDataRecords, RowFieldValues) {
  const std::string rate_head = "93" + kEpochText;
  auto rate = [](std::string_view json) { return from_js<UniswapV3PoolExchangeRateRowData>(json); };
  auto call_json = [](std::string trace_index, std::string block) {
    return js_err<UniswapV3PoolCallsRowData>(R"({"timestamp":"1970-01-01T00:00:00Z","block_number":)" + block +
                                             R"(,"trace_index":)" + trace_index +
                                             R"(,"call_name":"x","from":"0x1111111111111111111111111111111111111111","data":{}})");
  };
  // An integer reads as a float rate, but a float never reads as an integer; trace_index is u32,
  // so 2^32 is refused there and accepted as a block number.
  check({
      {std::to_string(from_mp<UniswapV3PoolExchangeRateRowData>(rate_head + "0103")->exchange_rate), "3.000000"},
      {std::to_string(rate(R"(["1970-01-01T00:00:00Z",1,3])")->exchange_rate), "3.000000"},
      {mp_err<UniswapV3PoolExchangeRateRowData>(rate_head + "cb4004000000000000cb4004000000000000"),
       "invalid type: floating point `2.5`, expected u64"},
      {mp_err<UniswapV3PoolExchangeRateRowData>(rate_head + "ff03"), "invalid value: integer `-1`, expected u64"},
      {js_err<UniswapV3PoolExchangeRateRowData>(R"(["1970-01-01T00:00:00Z",-1,3])"),
       "invalid value: integer `-1`, expected u64"},
      {mp_err<UniswapV3PoolExchangeRateRowData>(rate_head + "01c0"), "invalid type: unit value, expected f64"},
      {call_json("4294967296", "1"), "invalid value: integer `4294967296`, expected u32"},
      {call_json("1", "4294967296"), "ok"},
      {call_json("1.5", "1"), "invalid type: floating point `1.5`, expected u32"},
  });
}

TEST(MarketDataRecords, PoolCallArguments) {
  auto data_of = [](std::string data_json) {
    return from_js<UniswapV3PoolCallsRowData>(
        R"({"timestamp":"1970-01-01T00:00:00Z","block_number":1,"trace_index":1,"call_name":"Mint",)"
        R"("from":"0x1111111111111111111111111111111111111111","data":)" +
        data_json + "}");
  };
  const std::string head = "96" + kEpochText + "0101" + fstr("burn") + "c414" + times("11", 20);
  // The arguments keep the order of the input, not a sorted order.
  auto order = data_of(R"({"amount":"5","tickUpper":"60","tickLower":"-60"})");
  ASSERT_TRUE(order);
  EXPECT_EQ(records::to_json(order->data), R"({"amount":"5","tickUpper":"60","tickLower":"-60"})");
  EXPECT_EQ(order->call_name, "Mint");
  // A repeated key keeps its first place and takes its last value: amount stays first with "2".
  auto twice = data_of(R"({"amount":"1","tickLower":"0","amount":"2"})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(records::to_json(twice->data), R"({"amount":"2","tickLower":"0"})");
  auto nested_twice = data_of(R"({"a":{"x":1,"y":2,"x":3}})");
  EXPECT_EQ(records::to_json(nested_twice->data), R"({"a":{"x":3,"y":2}})");
  // Many keys: the index of a large object keeps the same rule.
  std::string many = "{";
  for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  many += R"("k3":"again"})";
  auto large = data_of(many);
  ASSERT_TRUE(large);
  EXPECT_EQ(large->data.get<Content::Map>()->size(), 40u);
  EXPECT_EQ(*(*large->data.get<Content::Map>())[3].second.get<std::string>(), "again");

  // A float NaN in the arguments becomes nil, and a four-byte float 1.5 is written back as an
  // eight-byte one.
  auto nan = from_mp<UniswapV3PoolCallsRowData>(head + "82" + fstr("a") + "cb7ff8000000000000" + fstr("b") + "ca3fc00000");
  ASSERT_TRUE(nan) << nan.error().to_string();
  EXPECT_EQ(hex(records::to_msgpack(nan->data)), "82" + fstr("a") + "c0" + fstr("b") + "cb3ff8000000000000");
  EXPECT_EQ(records::to_json(nan->data), R"({"a":null,"b":1.5})");
  // Binary, non-UTF-8 strings and extensions have no JSON counterpart and are refused, and data
  // must itself be a map; a thousand nested arrays read, while 1100 in MessagePack and 200 in JSON
  // exceed the readers' nesting limits.
  check({
      {mp_err<UniswapV3PoolCallsRowData>(head + "81" + fstr("a") + "c40101"),
       "invalid type: byte array, expected any valid JSON value"},
      {mp_err<UniswapV3PoolCallsRowData>(head + "81" + fstr("a") + "a1ff"),
       "invalid type: byte array, expected any valid JSON value"},
      {mp_err<UniswapV3PoolCallsRowData>(head + "81" + fstr("a") + "d40100"),
       "invalid type: newtype struct, expected any valid JSON value"},
      {mp_err<UniswapV3PoolCallsRowData>(head + "81" + fstr("a") + "920102"), "ok"},
      {mp_err<UniswapV3PoolCallsRowData>(head + "c401ff"), "invalid type: byte array, expected a map"},
      // Nested arrays and maps inside the arguments spend the reader's nesting budget.
      {mp_err<UniswapV3PoolCallsRowData>(head + "81" + fstr("a") + times("91", 1100) + "c0"), "depth limit exceeded"},
      {mp_err<UniswapV3PoolCallsRowData>(head + "81" + fstr("a") + times("91", 1000) + "c0"), "ok"},
      {js_err<UniswapV3PoolCallsRowData>(
           R"({"timestamp":"1970-01-01T00:00:00Z","block_number":1,"trace_index":1,"call_name":"x",)"
           R"("from":"0x1111111111111111111111111111111111111111","data":{"a":)" +
           std::string(200, '[') + std::string(200, ']') + "}}"),
       "recursion limit exceeded"},
      {js_err<UniswapV3PoolCallsRowData>(
           R"({"timestamp":"1970-01-01T00:00:00Z","block_number":1,"trace_index":1,"call_name":"x","data":{}})"),
       "missing field `from`"},
  });
}

TEST(MarketDataRecords, LiquidityAmountsInJsonAndMessagePack) {
  // Reads a JSON row with the given lp_amount and returns the amount as written back, or the error
  // message.
  auto lp = [](std::string value) -> std::string {
    auto r = from_js<UniswapV3PoolLiquidityPositionsRowData>(
        R"({"token_id":null,"owner":"0x0000000000000000000000000000000000000001","tick_lower":-10,"tick_upper":10,"lp_amount":)" +
        value + "}");
    if (!r) return r.error().message();
    const std::string text = js(*r);
    // 12 skips lp_amount followed by a quote, colon and quote; the length drops those 12 and the
    // closing quote and brace.
    return text.substr(text.find("lp_amount") + 12, text.size() - text.find("lp_amount") - 14);
  };
  const std::string expected = ", expected a 16 byte hex string";
  // The positional row up to its lp_amount: nil token id, owner 0x…01, ticks -10 and 10.
  const std::string mp_head = "95c0c414" + times("00", 19) + "01f60a";
  // Every spelling of 500 is written back as 0x1f4; underscores vanish, an empty digit string is
  // zero, and a minus sign, a bad digit or a value past 128 bits is refused. In MessagePack only
  // exactly 16 bytes read, as bin or as str.
  check({
      {lp("500"), "0x1f4"},
      {lp("\"500\""), "0x1f4"},
      {lp("\"0x1F4\""), "0x1f4"},
      {lp("\"0X1f4\""), "0x1f4"},
      {lp("\"0o764\""), "0x1f4"},
      {lp("\"0b111110100\""), "0x1f4"},
      {lp("\"5_00\""), "0x1f4"},
      {lp("\"\""), "0x0"},
      {lp("\"0x\""), "0x0"},
      {lp("\"0x0\""), "0x0"},
      {lp("-1"), "invalid type: integer `-1`" + expected},
      {lp("1.5"), "invalid type: floating point `1.5`" + expected},
      {lp("null"), "invalid type: null" + expected},
      {lp("\"0x1g\""), "invalid value: string \"0x1g\"" + expected},
      {lp("\"-5\""), "invalid value: string \"-5\"" + expected},
      {lp("\"0x100000000000000000000000000000000\""),
       "invalid value: string \"0x100000000000000000000000000000000\"" + expected},
      {lp("\"340282366920938463463374607431768211455\""), "0x" + std::string(32, 'f')},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>(mp_head + "c40f" + times("00", 15)),
       "invalid length 15, expected 128 bits of binary data in big endian order"},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>(mp_head + "c411" + times("00", 17)),
       "invalid length 17, expected 128 bits of binary data in big endian order"},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>(mp_head + fstr("0x1f4")),
       "invalid type: string \"0x1f4\", expected 128 bits of binary data in big endian order"},
      {mp_err<UniswapV3PoolLiquidityPositionsRowData>(mp_head + "b0" + times("ff", 16)), "ok"},
  });
}

// ---- faults mended ------------------------------------------------------------------------

// JSON has no text for NaN and the infinities: they are written as null. A file we wrote must
// read back, so the readers of these figures take null as NaN.
TEST(MarketDataRecords, NonFiniteFiguresReadBackFromJson) {
  std::vector<UniswapV3PoolExchangeRateRowData> rates = {
      {DateTime{}, 1, std::numeric_limits<double>::quiet_NaN()},
      {DateTime{}, 2, std::numeric_limits<double>::infinity()},
  };
  const std::string text = js(rates, JsonStyle::Pretty);
  auto back = from_js<std::vector<UniswapV3PoolExchangeRateRowData>>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  ASSERT_EQ(back->size(), 2u);
  // Infinity does not come back as itself: both non-finite values read back as NaN.
  EXPECT_TRUE(std::isnan((*back)[0].exchange_rate));
  EXPECT_TRUE(std::isnan((*back)[1].exchange_rate));

  auto pair = token_pair_row();
  pair.total_value_locked_usd = std::numeric_limits<double>::quiet_NaN();
  pair.volume_usd = -std::numeric_limits<double>::infinity();
  pair.fees_usd = std::numeric_limits<double>::quiet_NaN();
  const std::string pair_text = js(std::vector<UniswapV3TokenPairPoolsRowData>{pair});
  // All three figures, NaN and minus infinity alike, are written as null in JSON.
  EXPECT_NE(pair_text.find(R"("total_value_locked_usd":null,"volume_usd":null,"fees_usd":null)"), std::string::npos);
  auto pair_back = from_js<std::vector<UniswapV3TokenPairPoolsRowData>>(pair_text);
  ASSERT_TRUE(pair_back) << pair_back.error().to_string();
  EXPECT_TRUE(std::isnan((*pair_back)[0].volume_usd));
  // MessagePack never writes nil for a figure and keeps refusing it.
  EXPECT_EQ(mp_err<UniswapV3PoolExchangeRateRowData>("93" + kEpochText + "01c0"), "invalid type: unit value, expected f64");
}

// The JSON reader converts a number text correctly rounded: every rate written in its shortest
// form reads back as the same double.
TEST(MarketDataRecords, RatesReadBackExactlyFromJson) {
  const double rate = 152.95001210876939;
  const UniswapV3PoolExchangeRateRowData row{DateTime{}, 1, rate};
  const std::string text = js(row);
  // The shortest text that gives this double; the next test checks that the reader does not lose
  // its last digit.
  EXPECT_NE(text.find("152.95001210876939"), std::string::npos);
  auto back = from_js<UniswapV3PoolExchangeRateRowData>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->exchange_rate, rate);
  // A one-digit-shorter text that names a different double, so a reader that rounded wrongly would
  // be caught.
  EXPECT_NE(back->exchange_rate, 152.9500121087694);
}

// A list header may claim far more rows than the payload holds; reading reserves no more than
// the bytes present allow and fails at the end of the input.
TEST(MarketDataRecords, ForgedListHeadersFailAtTheEndOfTheInput) {
  // dd with count ffffffff claims 4,294,967,295 elements; each read must run out of input and
  // fail, not try to hold that many rows.
  const std::string header = "ddffffffff";
  const std::string eof = "IO error while reading marker: failed to fill whole buffer";
  // The last case puts a map32 header with the largest count in place of data, past the marker,
  // timestamp, block, trace index, call name and sender.
  check({
      {mp_err<std::vector<TokenInfo>>(header), eof},
      {mp_err<std::vector<BlockInfo>>(header + "92 01" + kEpochText), eof},
      {mp_err<std::vector<UniswapV3PoolInfo>>(header), eof},
      {mp_err<std::vector<UniswapV3PoolExchangeRateRowData>>(header + mp(UniswapV3PoolExchangeRateRowData{})), eof},
      {mp_err<std::vector<UniswapV3PoolCallsRowData>>(header + mp(burn_row())), eof},
      {mp_err<std::vector<UniswapV3PoolLiquidityPositionsRowData>>(header + mp(liquidity_row())), eof},
      {mp_err<std::vector<UniswapV3TokenPairPoolsRowData>>(header + mp(token_pair_row())), eof},
      {mp_err<UniswapV3PoolCallsRowData>(mp(burn_row()).substr(0, 2 + 42 + 6 + 2 + 10 + 44) + "dfffffffff"), eof},
  });
}

TEST(MarketDataRecords, JsonErrorsCarryTheirPosition) {
  // The type arrives as a std::type_identity tag, because a generic lambda cannot take an explicit
  // template argument here.
  auto err = [](auto tag, std::string_view text) {
    using T = typename decltype(tag)::type;
    auto r = from_js<T>(text);
    return r ? std::string("ok") : r.error().to_string();
  };
  // Line and column count from 1; a missing field is reported at the closing brace of its object.
  check({
      {err(std::type_identity<std::vector<UniswapV3PoolExchangeRateRowData>>{},
           "[\n  {\n    \"timestamp\": \"1970-01-01T00:00:00Z\",\n    \"block_number\": -1,\n"
           "    \"exchange_rate\": 1.0\n  }\n]"),
       "invalid value: integer `-1`, expected u64 at line 4 column 22"},
      {err(std::type_identity<std::optional<BlockInfo>>{}, "nul"), "EOF while parsing a value at line 1 column 3"},
      {err(std::type_identity<std::optional<BlockInfo>>{}, "nulx"), "expected ident at line 1 column 4"},
      {err(std::type_identity<BlockInfo>{}, R"({"number":1,"timestamp":"1970-01-01T00:00:00Z"} x)"),
       "trailing characters at line 1 column 49"},
      {err(std::type_identity<BlockInfo>{}, R"({"timestamp":"1970-01-01T00:00:00Z"})"),
       "missing field `number` at line 1 column 36"},
  });
}

TEST(MarketDataRecords, FieldMatchers) {
  // Both matchers return the position in field order and the record's kSkip for anything else, the
  // empty key included.
  check({
      {std::to_string(UniswapV3PoolInfo::field_from_str("token0")), "0"},
      {std::to_string(UniswapV3PoolInfo::field_from_str("tick_spacing")), "9"},
      {std::to_string(UniswapV3PoolInfo::field_from_str("Fee_tier")), "10"},
      {std::to_string(UniswapV3TokenPairPoolsRowData::field_from_str("pool_address")), "0"},
      {std::to_string(UniswapV3TokenPairPoolsRowData::field_from_str("fees_usd")), "12"},
      {std::to_string(UniswapV3TokenPairPoolsRowData::field_from_str("")), "13"},
      {std::to_string(UniswapV3TokenPairPoolsRowData::field_from_str("pool")), "13"},
  });
}

}  // namespace
}  // namespace corvane::market::data
