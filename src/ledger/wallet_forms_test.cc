/*
 * Tests that fix the exact MessagePack and JSON forms of Wallet, LPTokenUniv3 and TokenMetadata,
 * the lenient inputs the readers accept, the reader's error texts and the debug texts. Inputs are
 * written as hex specs through bytes(), and the fixtures come from example_token and full_wallet.
 * Most tests write a value, read it back and compare with operator==; several also compare exact
 * bytes, so any change to a field list or codec in wallet_forms.h shows up here as a byte
 * mismatch. The error tables match the messages word for word, so a change in the reader's wording
 * must be carried into them.
 */
#include "ledger/wallet_forms.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ledger/simulator_test_support.h"

namespace corvane::ledger {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::ident;
using testing::sym;

// "86 a8 'holdings'" style: hex bytes, and quoted texts as their bytes.
Bytes bytes(std::string_view spec) {
  Bytes out;
  // Spaces are skipped, a quoted run is copied byte for byte, and anything else is read as one hex
  // byte of exactly two characters; for example "a1 'x'" gives 0xa1 then the byte of x.
  for (std::size_t i = 0; i < spec.size();) {
    const char c = spec[i];
    if (c == ' ') {
      ++i;
    } else if (c == '\'') {
      const auto end = spec.find('\'', i + 1);
      for (std::size_t j = i + 1; j < end; ++j) out.push_back(static_cast<std::uint8_t>(spec[j]));
      i = end + 1;
    } else {
      // Base 16 on the two characters, so "cb" gives 203.
      out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(spec.substr(i, 2)), nullptr, 16)));
      i += 2;
    }
  }
  return out;
}

// The view aliases the vector's storage, so the vector must outlive every use; each call here
// passes a named vector or a temporary that lasts to the end of the full expression.
std::string_view view(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

Bytes write(const Wallet& w, MsgpackLayout layout) {
  Bytes out;
  serialize_msgpack(w, layout, out);
  return out;
}

// The example position token: id 7, ticks -60/60, liquidity 1000, pool P, fee growths 0 and 0.5,
// owed 0 and 5.
LPTokenUniv3 example_token() {
  // tokens_owed_0 keeps its default, an empty BigUint, which is written as an empty list (90).
  LPTokenUniv3 t;
  t.token_id = "7";
  t.tick_lower = -60;
  t.tick_upper = 60;
  t.liquidity = BigUint::from_u64(1000);
  t.pool_name = "P";
  t.fee_growth_inside_0_last_x128 = 0.0;
  t.fee_growth_inside_1_last_x128 = 0.5;
  t.tokens_owed_1 = BigUint::from_u64(5);
  return t;
}

// A six-entry fixmap (86) of the fields in declared order. Each name is a fixstr whose low bits
// give its length (a8 for the eight letters of holdings), empty maps are 80, the empty list is 90,
// and the actor "a" is a1 61.
const Bytes kEmptyNamed = bytes(
    "86 a8 'holdings' 80 af 'tokens_metadata' 80 ad 'erc721_tokens' 90 aa 'actor_name' a1 61 "
    "b1 'mapping_token_ids' 80 b3 'user_metadata_store' 80");
// The positional layout is a six-element fixarray (96) holding the same values without their
// names.
const Bytes kEmptyPositional = bytes("96 80 80 90 a1 61 80 80");

TEST(WalletMsgpack, EmptyWalletInBothLayouts) {
  const Wallet w({}, {}, {}, ident("a"));
  EXPECT_EQ(write(w, MsgpackLayout::Named), kEmptyNamed);
  EXPECT_EQ(write(w, MsgpackLayout::Positional), kEmptyPositional);
  // Both byte forms go through the same reader, which tells the layouts apart by map versus array.
  for (const auto& b : {kEmptyNamed, kEmptyPositional}) {
    const auto back = wallet_from_msgpack(view(b));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, w);
  }
}

TEST(WalletMsgpack, PositionTokenExampleByteForByte) {
  // 99 is a nine-element array; a1 37 is "7"; d0 c4 is int8 -60; 3c is 60; 91 cd 03 e8 is one
  // limb, 1000, as uint16; a1 50 is "P"; each fee growth is a float64 (cb plus 8 bytes), even 0.0;
  // 90 is the empty tokens_owed_0; 91 05 is [5]. That makes 1+2+2+1+4+2+9+9+1+2 = 33 bytes.
  const Bytes expected = bytes(
      "99 a1 37 d0 c4 3c 91 cd 03 e8 a1 50 cb 00 00 00 00 00 00 00 00 cb 3f e0 00 00 00 00 00 00 90 91 05");
  Bytes out;
  serialize_msgpack(example_token(), MsgpackLayout::Positional, out);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(out.size(), 33u);
  const auto back = lp_token_from_msgpack(view(out));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, example_token());

  Bytes named;
  serialize_msgpack(example_token(), MsgpackLayout::Named, named);
  // 0x89 is a fixmap of nine entries: the named layout writes the record as a map.
  EXPECT_EQ(named[0], 0x89);
  EXPECT_EQ(*lp_token_from_msgpack(view(named)), example_token());
}

TEST(WalletMsgpack, TicksAndBigIntegers) {
  struct TickCase {
    std::int32_t tick;
    std::string_view bytes;
  };
  // Each tick takes the smallest MessagePack integer form: fixint up to 127 (7f), negative fixint
  // down to -32 (e0), int8 for -33, an unsigned uint8 marker for 128, int16 for -129 and int32 for
  // the i32 minimum.
  const TickCase ticks[] = {{-1, "ff"},        {-33, "d0 df"}, {127, "7f"},
                            {128, "cc 80"},    {-32, "e0"},    {-129, "d1 ff 7f"},
                            {-2147483648, "d2 80 00 00 00"}};
  for (const auto& c : ticks) {
    LPTokenUniv3 t;
    t.tick_lower = c.tick;
    Bytes out;
    serialize_msgpack(t, MsgpackLayout::Positional, out);
    const Bytes tick_bytes = bytes(c.bytes);
    // The tick starts at offset 2, after the array marker 99 and a0, the empty default token_id.
    ASSERT_GT(out.size(), 2 + tick_bytes.size());
    EXPECT_EQ(Bytes(out.begin() + 2, out.begin() + 2 + static_cast<std::ptrdiff_t>(tick_bytes.size())), tick_bytes)
        << c.tick;
    EXPECT_EQ(lp_token_from_msgpack(view(out))->tick_lower, c.tick);
  }

  struct BigCase {
    BigUint value;
    std::string_view bytes;
  };
  // Limbs are 32 bits, least significant first, each in its smallest unsigned form. Zero has no
  // limbs; 2^32 is the limbs 0 and 1; three limbs {0,0,1} stand for 2^64.
  const BigCase bigs[] = {{BigUint(), "90"},
                          {BigUint::from_u64(1000), "91 cd 03 e8"},
                          {BigUint::from_u64(1ULL << 32), "92 00 01"},
                          {BigUint::from_limbs({0, 0, 1}), "93 00 00 01"}};
  for (const auto& c : bigs) {
    Bytes out;
    records::MsgpackWriter w(out);
    records::write_value(w, c.value);
    EXPECT_EQ(out, bytes(c.bytes)) << c.value.to_string();
  }
  // High zero limbs are allowed on reading and dropped.
  EXPECT_EQ(*records::from_msgpack<BigUint>(view(bytes("93 05 00 00"))), BigUint::from_u64(5));
}

TEST(WalletMsgpack, NonFiniteFeeGrowthKeepsItsBits) {
  LPTokenUniv3 t = example_token();
  // A float64 keeps all 64 bits, so NaN and -inf pass through MessagePack unchanged. NaN is
  // checked with isnan because NaN never compares equal as a double.
  t.fee_growth_inside_0_last_x128 = std::numeric_limits<double>::quiet_NaN();
  t.fee_growth_inside_1_last_x128 = -std::numeric_limits<double>::infinity();
  Bytes out;
  serialize_msgpack(t, MsgpackLayout::Positional, out);
  const auto back = lp_token_from_msgpack(view(out));
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(back->fee_growth_inside_0_last_x128));
  EXPECT_EQ(back->fee_growth_inside_1_last_x128, -std::numeric_limits<double>::infinity());
}

Wallet full_wallet() {
  // USDC has 6 decimals, so 1.5 becomes 1500000 smallest units; DAI with 18 decimals becomes
  // 2×10^18.
  Wallet w({{sym("USDC"), *Decimal::parse("1.5")}, {sym("DAI"), *Decimal::parse("2")}},
           {{sym("USDC"), TokenMetadata{SharedStr("USD Coin"), sym("USDC"), 6}},
            {sym("DAI"), TokenMetadata{SharedStr("Dai"), sym("DAI"), 18}}},
           {example_token()}, ident("alice"));
  // Set after construction because the constructor drops tokens without metadata; this NaN
  // holding, with no metadata, must still reach the codecs.
  w.holdings[sym("NANCOIN")] = unscaled(Decimal::nan());
  (void)w.get_next_token_id("7", "P");
  (void)w.get_next_token_id("7", "P");
  // 255 needs the uint8 marker (cc) in MessagePack, while 0 and 1 are fixints.
  w.user_metadata_store["note"] = {0, 1, 255};
  return w;
}

TEST(WalletMsgpack, FullWalletRoundTripsInBothLayouts) {
  const Wallet w = full_wallet();
  for (auto layout : {MsgpackLayout::Named, MsgpackLayout::Positional}) {
    const Bytes out = write(w, layout);
    auto back = wallet_from_msgpack(view(out));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, w);
    // The NaN holding is checked on its own through is_nan, beside the equality of the whole
    // wallet.
    EXPECT_TRUE(back->holdings.at(sym("NANCOIN")).inner.is_nan());
    // 1.5 × 10^6 as the Decimal text of the stored smallest-unit amount.
    EXPECT_EQ(back->holdings.at(sym("USDC")).inner.to_string(), "1500000.0");
  }
}

TEST(WalletMsgpack, HoldingAndPositionFormsPerLayout) {
  Wallet w({}, {}, {}, ident("a"));
  w.holdings[sym("ETH")] = unscaled(Decimal::from_u64(5));
  const Bytes named = write(w, MsgpackLayout::Named);
  const Bytes holding_named = bytes("81 a3 'ETH' 82 a4 'type' a8 'Unscaled' a5 'value' a1 '5'");
  // Offset 10 skips 86, a8 and the eight letters of holdings. In the named layout a holding is a
  // {type, value} map, with its amount as text.
  EXPECT_EQ(Bytes(named.begin() + 10, named.begin() + 10 + static_cast<std::ptrdiff_t>(holding_named.size())),
            holding_named);
  const Bytes positional = write(w, MsgpackLayout::Positional);
  // In the positional layout the holding becomes a two-element list [type, value].
  EXPECT_EQ(positional, bytes("96 81 a3 'ETH' 92 a8 'Unscaled' a1 '5' 80 90 a1 61 80 80"));

  // Position tokens inside a named wallet are named records.
  Wallet with_token({}, {}, {example_token()}, ident("a"));
  const Bytes named_token = write(with_token, MsgpackLayout::Named);
  // The field name, followed by a one-element list whose element is a nine-entry fixmap (89),
  // shows that the token is written as a named record.
  const Bytes marker = bytes("ad 'erc721_tokens' 91 89");
  EXPECT_NE(std::search(named_token.begin(), named_token.end(), marker.begin(), marker.end()), named_token.end());
}

TEST(WalletMsgpack, ReaderAcceptsTheLenientForms) {
  struct Case {
    std::string name;
    Bytes input;
  };
  // Every input should read as the empty wallet of actor "a". Field indices 0 to 5 stand in for
  // names; an index past the six fields (9) is skipped along with its nil value; bytes after the
  // value (a reserved marker) are never read; an empty bin (c4 00) reads as an empty list; and a
  // bin holding "a" reads as the actor name.
  const std::vector<Case> cases = {
      {"integer keys",
       bytes("86 00 80 01 80 02 90 03 a1 61 04 80 05 80")},
      {"unknown key ignored",
       bytes("87 a8 'holdings' 80 af 'tokens_metadata' 80 a5 'extra' 01 ad 'erc721_tokens' 90 aa 'actor_name' a1 61 "
             "b1 'mapping_token_ids' 80 b3 'user_metadata_store' 80")},
      {"index beyond the fields ignored", bytes("87 09 c0 00 80 01 80 02 90 03 a1 61 04 80 05 80")},
      {"trailing bytes", [] {
         Bytes b = kEmptyNamed;
         b.push_back(0xc1);
         b.push_back(0x00);
         return b;
       }()},
      {"bin erc721 list", bytes("96 80 80 c4 00 a1 61 80 80")},
      {"bin actor name", bytes("96 80 80 90 c4 01 61 80 80")},
  };
  const Wallet expected({}, {}, {}, ident("a"));
  for (const auto& c : cases) {
    const auto got = wallet_from_msgpack(view(c.input));
    ASSERT_TRUE(got) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, expected) << c.name;
  }

  // A user metadata value given as a bin value reads as its bytes; written back it is a list.
  const auto bin = wallet_from_msgpack(view(bytes("96 80 80 90 a1 61 80 81 a1 'k' c4 02 07 ff")));
  ASSERT_TRUE(bin) << bin.error().to_string();
  EXPECT_THAT(bin->user_metadata_store.at("k"), ::testing::ElementsAre(7, 255));
  EXPECT_EQ(write(*bin, MsgpackLayout::Positional), bytes("96 80 80 90 a1 61 80 81 a1 'k' 92 07 cc ff"));

  // A holding may be given in the list form and its value as a number.
  const auto numeric = wallet_from_msgpack(view(bytes("96 81 a1 'X' 92 a8 'Unscaled' 07 80 90 a1 61 80 80")));
  ASSERT_TRUE(numeric) << numeric.error().to_string();
  EXPECT_EQ(numeric->holdings.at(sym("X")).inner.to_string(), "7");
}

TEST(WalletMsgpack, ReaderErrors) {
  struct Case {
    std::string name;
    Bytes input;
    std::string message;
  };
  // Too many positional elements give "array had incorrect length" while too few give "invalid
  // length N", and the two-text mapping key follows the same pattern. The "bad actor" message is
  // taken from Identifier::make itself, so the rules for identifiers are stated in one place. ce
  // 80 00 00 00 is 2^31, one past the i32 maximum; cf is a uint64 limb of 2^32; cd 01 00 is 256
  // for a u8.
  const std::vector<Case> cases = {
      {"lone integer", bytes("05"), "invalid type: integer `5`, expected struct Wallet"},
      {"empty map", bytes("80"), "missing field `holdings`"},
      {"only holdings", bytes("81 a8 'holdings' 80"), "missing field `tokens_metadata`"},
      {"holdings twice", bytes("82 a8 'holdings' 80 a8 'holdings' 80"), "duplicate field `holdings`"},
      {"seven elements", bytes("97 80 80 90 a1 61 80 80 80"), "array had incorrect length, expected 6"},
      {"five elements", bytes("95 80 80 90 a1 61 80"), "invalid length 5, expected struct Wallet with 6 elements"},
      {"scaled holding", bytes("96 81 a1 'X' 82 a4 'type' a6 'Scaled' a5 'value' 01 80 90 a1 61 80 80"),
       "expected Unscaled, found Scaled"},
      {"boolean key", bytes("81 c3 80"), "invalid type: boolean `true`, expected field identifier"},
      {"reserved marker", bytes("c1"), "wrong msgpack marker Reserved"},
      {"empty input", bytes(""), "IO error while reading marker: failed to fill whole buffer"},
      {"cut text", bytes("96 80 80 90 a5 61"), "IO error while reading data: unexpected end of file"},
      {"holdings as list", bytes("96 90 80 90 a1 61 80 80"), "invalid type: sequence, expected a map"},
      {"erc721 as map", bytes("96 80 80 80 a1 61 80 80"), "invalid type: map, expected a sequence"},
      {"bad actor", bytes("96 80 80 90 a2 '1a' 80 80"),
       Identifier::make(std::string_view("1a")).error().display()},
      {"mapping key too short", bytes("96 80 80 90 a1 61 81 91 a1 'x' 90 80"),
       "invalid length 1, expected a tuple of size 2"},
      {"mapping key too long", bytes("96 80 80 90 a1 61 81 93 a1 'x' a1 'y' a1 'z' 90 80"),
       "array had incorrect length, expected 2"},
      {"mapping key text", bytes("96 80 80 90 a1 61 81 a1 'x' 90 80"),
       "invalid type: string \"x\", expected a tuple of size 2"},
      {"tick out of range", bytes("99 a1 37 ce 80 00 00 00 3c 90 a1 50 cb 00 00 00 00 00 00 00 00 "
                                  "cb 00 00 00 00 00 00 00 00 90 90"),
       "invalid value: integer `2147483648`, expected i32"},
      {"limb out of range", bytes("99 a1 37 00 00 91 cf 00 00 00 01 00 00 00 00 a1 50 00 00 90 90"),
       "invalid value: integer `4294967296`, expected u32"},
      {"liquidity as text", bytes("99 a1 37 00 00 a1 'x' a1 50 00 00 90 90"),
       "invalid type: string \"x\", expected a sequence of unsigned 32-bit numbers"},
      {"token: cut number", bytes("99 a1 37 cd 01"), "IO error while reading data: failed to fill whole buffer"},
      {"token: eight elements", bytes("98 a1 37 00 00 90 a1 50 00 00 90"),
       "invalid length 8, expected struct LPTokenUniv3 with 9 elements"},
      {"nil key", bytes("81 c0 80"), "invalid type: unit value, expected field identifier"},
      {"negative key", bytes("81 ff 80"), "invalid type: integer `-1`, expected field identifier"},
      {"empty bin wallet", bytes("c4 00"), "invalid length 0, expected struct Wallet with 6 elements"},
      {"decimals out of range", bytes("96 80 81 a1 'X' 93 a1 'n' a1 'X' cd 01 00 90 a1 61 80 80"),
       "invalid value: integer `256`, expected u8"},
      {"short token metadata", bytes("96 80 81 a1 'X' 92 a1 'n' a1 'X' 90 a1 61 80 80"),
       "invalid length 2, expected struct TokenMetadata with 3 elements"},
  };
  for (const auto& c : cases) {
    // The case name picks the reader, so token cases must keep one of these prefixes or they are
    // sent to the wallet reader.
    const bool token = c.name.starts_with("tick") || c.name.starts_with("limb") || c.name.starts_with("liquidity") ||
                       c.name.starts_with("token:");
    const std::string got = token ? lp_token_from_msgpack(view(c.input)).error().to_string()
                                  : wallet_from_msgpack(view(c.input)).error().to_string();
    EXPECT_EQ(got, c.message) << c.name;
  }
}

TEST(WalletMsgpack, InvalidUtf8Text) {
  // a2 ff fe is a two-byte token_id that is not UTF-8; only the start of the message is fixed,
  // since the rest describes the bytes.
  const auto got = lp_token_from_msgpack(view(bytes("99 a2 ff fe 00 00 90 a1 50 00 00 90 90")));
  ASSERT_FALSE(got);
  EXPECT_THAT(got.error().to_string(), ::testing::StartsWith("string found to be invalid utf8: "));
}

TEST(WalletMsgpack, BinKeysNameFields) {
  // c4 08 'holdings' gives the field name as a bin value, and the reader still takes it as the
  // key.
  const auto got = wallet_from_msgpack(view(bytes(
      "86 c4 08 'holdings' 80 af 'tokens_metadata' 80 ad 'erc721_tokens' 90 aa 'actor_name' a1 61 "
      "b1 'mapping_token_ids' 80 b3 'user_metadata_store' 80")));
  ASSERT_TRUE(got) << got.error().to_string();
}

TEST(WalletMsgpack, DepthBudget) {
  // A wallet whose unknown entry nests lists 1100 deep.
  Bytes b = bytes("87 a1 'z'");
  b.insert(b.end(), 1100, 0x91);
  b.push_back(0x00);
  const Bytes rest = bytes(
      "a8 'holdings' 80 af 'tokens_metadata' 80 ad 'erc721_tokens' 90 aa 'actor_name' a1 61 "
      "b1 'mapping_token_ids' 80 b3 'user_metadata_store' 80");
  b.insert(b.end(), rest.begin(), rest.end());
  const auto got = wallet_from_msgpack(view(b));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "depth limit exceeded");
}

TEST(WalletJson, EmptyWallet) {
  const Wallet w({}, {}, {}, ident("a"));
  const std::string text = wallet_to_json(w);
  // In JSON, empty maps are written as {} and the position list as [].
  EXPECT_EQ(text,
            "{\"holdings\":{},\"tokens_metadata\":{},\"erc721_tokens\":[],\"actor_name\":\"a\","
            "\"mapping_token_ids\":{},\"user_metadata_store\":{}}");
  EXPECT_EQ(*wallet_from_json(text), w);
}

TEST(WalletJson, HoldingAndPositionToken) {
  Wallet w({}, {}, {}, ident("a"));
  w.holdings[sym("ETH")] = unscaled(Decimal::from_u64(5));
  EXPECT_THAT(wallet_to_json(w), ::testing::HasSubstr("\"holdings\":{\"ETH\":{\"type\":\"Unscaled\",\"value\":\"5\"}}"));
  // BigUint fields are written as their list of limbs, and a whole float keeps ".0".
  EXPECT_EQ(records::to_json(example_token()),
            "{\"token_id\":\"7\",\"tick_lower\":-60,\"tick_upper\":60,\"liquidity\":[1000],\"pool_name\":\"P\","
            "\"fee_growth_inside_0_last_x128\":0.0,\"fee_growth_inside_1_last_x128\":0.5,\"tokens_owed_0\":[],"
            "\"tokens_owed_1\":[5]}");
}

// Issued position-token ids have pairs of texts as keys, which a JSON member name cannot hold: the
// mapping is written as a list of entries and read back from it.
TEST(WalletJson, IssuedTokenIdsRoundTrip) {
  const Wallet w = full_wallet();
  const std::string text = wallet_to_json(w);
  // In JSON the mapping becomes a list of [[token id, pool name], [ids]] entries, and the two
  // calls in full_wallet issued "7_#1" and "7_#2".
  EXPECT_THAT(text, ::testing::HasSubstr("\"mapping_token_ids\":[[[\"7\",\"P\"],[\"7_#1\",\"7_#2\"]]]"));
  const auto back = wallet_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, w);
}

// A wallet filled in an order of its own writes its maps in key order, and what is read back writes
// the same bytes again (a hash map read back iterated, and so wrote, its entries in another order).
TEST(WalletForms, WriteReadWriteGivesTheSameBytes) {
  Wallet w = full_wallet();
  // Inserted out of alphabetical order so that the written text shows key order rather than
  // insertion order.
  for (const char* token : {"WETH", "ZRX", "AAVE", "LINK", "CRV", "MKR", "UNI", "BAL"}) {
    w.holdings[sym(token)] = unscaled(*Decimal::parse("3"));
    w.tokens_metadata[sym(token)] = TokenMetadata{SharedStr(token), sym(token), 18};
  }
  for (const char* key : {"zeta", "alpha", "mid", "beta"}) w.user_metadata_store[key] = {7};
  // Each of the two extra positions is minted and then issued one id, which gives the entries
  // ("9","Q") and ("1","R").
  for (const auto& [id, pool] : {std::pair{"9", "Q"}, std::pair{"1", "R"}}) {
    LPTokenUniv3 t = example_token();
    t.token_id = id;
    t.pool_name = pool;
    w.mint_erc721(t);
    ASSERT_TRUE(w.get_next_token_id(id, pool));
  }

  const std::string text = wallet_to_json(w);
  EXPECT_THAT(text, ::testing::StartsWith(
                        "{\"holdings\":{\"AAVE\":{\"type\":\"Unscaled\",\"value\":\"3\"},\"BAL\":{\"type\":\"Unscaled\","
                        "\"value\":\"3\"},\"CRV\":"));
  // The pair keys come out sorted ("1","R"), ("7","P"), ("9","Q"), and the user metadata keys come
  // out alphabetical.
  EXPECT_THAT(text, ::testing::HasSubstr("\"mapping_token_ids\":[[[\"1\",\"R\"],[\"1_#1\"]],[[\"7\",\"P\"],"
                                         "[\"7_#1\",\"7_#2\"]],[[\"9\",\"Q\"],[\"9_#1\"]]],"
                                         "\"user_metadata_store\":{\"alpha\":[7],\"beta\":[7],\"mid\":[7],"
                                         "\"note\":[0,1,255],\"zeta\":[7]}}"));
  // Write, read and write again, twice over: the same text each time shows that reading back keeps
  // the order.
  auto back = wallet_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(wallet_to_json(*back), text);
  auto again = wallet_from_json(wallet_to_json(*back));
  ASSERT_TRUE(again);
  EXPECT_EQ(wallet_to_json(*again), text);

  // The same byte-for-byte stability is checked in both MessagePack layouts.
  for (auto layout : {MsgpackLayout::Named, MsgpackLayout::Positional}) {
    const Bytes out = write(w, layout);
    auto read = wallet_from_msgpack(view(out));
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(write(*read, layout), out);
  }
}

TEST(WalletJson, ReaderForms) {
  const Wallet expected({}, {}, {}, ident("a"));
  // The JSON reader also takes the positional form, as an array of the six values.
  const auto array = wallet_from_json("[{},{},[],\"a\",{},{}]");
  ASSERT_TRUE(array) << array.error().to_string();
  EXPECT_EQ(*array, expected);
  const auto extra = wallet_from_json(
      "{\"x\":1,\"holdings\":{},\"tokens_metadata\":{},\"erc721_tokens\":[],\"actor_name\":\"a\","
      "\"mapping_token_ids\":{},\"user_metadata_store\":{}}");
  ASSERT_TRUE(extra) << extra.error().to_string();

  // The integer 1 is taken for an f64 field, while the error cases below refuse -60.0 for an i32
  // field.
  const auto fee_one = lp_token_from_json(
      "{\"token_id\":\"7\",\"tick_lower\":-60,\"tick_upper\":60,\"liquidity\":[1000],\"pool_name\":\"P\","
      "\"fee_growth_inside_0_last_x128\":1,\"fee_growth_inside_1_last_x128\":0.5,\"tokens_owed_0\":[],"
      "\"tokens_owed_1\":[5]}");
  ASSERT_TRUE(fee_one);
  EXPECT_EQ(fee_one->fee_growth_inside_0_last_x128, 1.0);
}

TEST(WalletJson, ReaderErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Each of these errors is expected to carry a position in the text, besides its message.
  const std::vector<Case> cases = {
      {"[{},{},[],\"a\",{},{},1]", "trailing characters"},
      {"[{},{},[],\"a\",{},{},]", "trailing comma"},
      {"[{},{},[],\"a\",{}]", "invalid length 5, expected struct Wallet with 6 elements"},
      {"5", "invalid type: integer `5`, expected struct Wallet"},
      {"[{},{},[],\"a\",{\"x\":[]},{}]", "invalid type: string \"x\", expected a tuple of size 2"},
  };
  for (const auto& c : cases) {
    const auto got = wallet_from_json(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
    EXPECT_TRUE(got.error().position().has_value()) << c.text;
  }

  struct TokenCase {
    std::string text;
    std::string message;
  };
  const std::vector<TokenCase> token_cases = {
      {"[\"7\",-60.0,60,[1000],\"P\",0.0,0.5,[],[5]]", "invalid type: floating point `-60.0`, expected i32"},
      {"[\"7\",-60,60,[1000],\"P\",null,0.5,[],[5]]", "invalid type: null, expected f64"},
  };
  for (const auto& c : token_cases) {
    const auto got = lp_token_from_json(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_THAT(got.error().to_string(), ::testing::StartsWith(c.message)) << c.text;
  }
}

// Non-finite fee growths are written as null; reading our own output back (null as NaN) restores
// them instead of failing.
TEST(WalletJson, NonFiniteFloatsComeBackThroughOurReader) {
  Wallet w({}, {}, {example_token()}, ident("a"));
  w.erc721_tokens[0].fee_growth_inside_0_last_x128 = std::numeric_limits<double>::quiet_NaN();
  // The writer turns a non-finite float into null, which the default reader refuses for an f64.
  // With null_float_as_nan the null reads back as NaN, and equality holds because LPTokenUniv3
  // compares its floats bitwise.
  const std::string text = wallet_to_json(w);
  EXPECT_THAT(text, ::testing::HasSubstr("\"fee_growth_inside_0_last_x128\":null"));
  EXPECT_FALSE(wallet_from_json(text));
  const auto back = wallet_from_json(text, records::ReadOptions{.null_float_as_nan = true});
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, w);
}

TEST(WalletDebug, Texts) {
  Wallet w({}, {}, {}, ident("a"));
  w.holdings[sym("ETH")] = unscaled(Decimal::from_u64(5));
  // The debug text writes the amount as Normal(5) inside its TypedDecimal wrapper.
  EXPECT_EQ(w.debug(),
            "Wallet { holdings: {TokenSymbol(SharedStr(\"ETH\")): TypedDecimal { inner: Normal(5), _marker: "
            "simulator::wallet::holdings_decimals::Unscaled }}, tokens_metadata: {}, erc721_tokens: [], actor_name: "
            "Identifier(SharedStr(\"a\")), mapping_token_ids: {}, user_metadata_store: {} }");
  // Unlike the stored forms, the debug text writes BigUint fields as decimal numbers rather than
  // limb lists, so the empty tokens_owed_0 is 0.
  EXPECT_EQ(example_token().debug(),
            "LPTokenUniv3 { token_id: \"7\", tick_lower: -60, tick_upper: 60, liquidity: 1000, pool_name: \"P\", "
            "fee_growth_inside_0_last_x128: 0.0, fee_growth_inside_1_last_x128: 0.5, tokens_owed_0: 0, "
            "tokens_owed_1: 5 }");
}

}  // namespace
}  // namespace corvane::ledger
