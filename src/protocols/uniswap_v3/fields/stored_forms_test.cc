/*
 * Tests the stored forms of pool fields and pool parsers once they are registered. It covers JSON
 * and msgpack round trips, the rules and exact messages for reading malformed bodies, variants
 * named by number in msgpack, and the parser's own stored form. A fixture registers the forms once
 * per suite before any test runs. Helpers read fields through the field family directly, and count
 * tags in the family's unknown-tag message to show that each tag was registered once.
 */
#include "protocols/uniswap_v3/fields/stored_forms.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/tagged_forms.h"
#include "records/records.h"
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"

namespace corvane::uniswap_v3::fields {
namespace {

using F = FieldUniswapV3;
using corvane::fields::DynField;
using corvane::fields::Field;
using corvane::fields::FieldParser;
using ::testing::HasSubstr;

class StoredForms : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, meeting the rule that registration comes before
  // any read or write.
  static void SetUpTestSuite() { ASSERT_TRUE(register_stored_forms()); }
};

// The message of reading a tag no family member has: it lists every registered tag.
template <class Value, class Base>
std::string tags_listed_by(records::TaggedFamily<Value, Base>& family) {
  // Reads a tag that no type registers, so the family fails with a message listing every tag it
  // knows.
  records::JsonReader r(R"({"NoSuchType":null})");
  auto t = r.next();
  Value out{};
  auto st = family.read(r, *t, out);
  // Returns an empty string in the case where the read unexpectedly succeeds.
  return st ? std::string() : st.error().message();
}

// How often `tag` appears, as a whole tag in backquotes, in `text`.
int tag_count(const std::string& text, const std::string& tag) {
  const std::string quoted = "`" + tag + "`";
  int n = 0;
  // The search resumes one character past each match. Because the backquotes are part of the
  // search text, a tag that is only a prefix of a longer tag is not counted.
  for (auto pos = text.find(quoted); pos != std::string::npos; pos = text.find(quoted, pos + 1)) ++n;
  return n;
}

// Reads the first token, lets the family read the tagged value from it, then uses finish to reject
// any input left after the value.
records::Result<DynField> field_from_json(std::string_view text) {
  records::JsonReader r(text);
  auto t = r.next();
  if (!t) return records::fail(std::move(t.error()));
  std::shared_ptr<const Field> field;
  if (auto st = corvane::fields::field_family().read(r, *t, field); !st) return records::fail(std::move(st.error()));
  if (auto st = r.finish(); !st) return records::fail(std::move(st.error()));
  return DynField(std::move(field));
}

// This has no finish step, so trailing bytes after the value go unchecked.
records::Result<DynField> field_from_msgpack(const std::vector<std::uint8_t>& bytes) {
  records::MsgpackReader r(bytes);
  auto t = r.next();
  if (!t) return records::fail(std::move(t.error()));
  std::shared_ptr<const Field> field;
  if (auto st = corvane::fields::field_family().read(r, *t, field); !st) return records::fail(std::move(st.error()));
  return DynField(std::move(field));
}

TEST_F(StoredForms, RegistrationHappensOnce) {
  EXPECT_TRUE(register_stored_forms());  // a repeated call adds nothing and keeps the answer
  // Each tag is in its family exactly once: a second registration would make it ambiguous (and
  // listed twice), a missing one unknown.
  EXPECT_EQ(tag_count(tags_listed_by(corvane::fields::field_family()), "FieldUniswapV3"), 1);
  EXPECT_EQ(tag_count(tags_listed_by(corvane::fields::field_parser_family()), "UniswapV3Parser"), 1);
  auto field = field_from_json(R"({"FieldUniswapV3":"DexSpot"})");
  ASSERT_TRUE(field) << field.error().to_string();
  // as<F>() gives access to the concrete field behind the wrapper.
  EXPECT_EQ(field->as<F>()->kind(), F::Kind::DexSpot);
  records::JsonReader r(R"({"UniswapV3Parser":{"whitelist":["USDC","WETH"]}})");
  auto t = r.next();
  std::unique_ptr<FieldParser> parser;
  auto st = corvane::fields::field_parser_family().read(r, *t, parser);
  ASSERT_TRUE(st) << st.error().to_string();
  // The cast confirms that the tag produced the pool parser type and not some other parser.
  EXPECT_NE(dynamic_cast<const UniswapV3Parser*>(parser.get()), nullptr);
}

TEST_F(StoredForms, FieldsWriteAndReadBack) {
  // A parser over [USDC, WETH], used to turn the read-back fields into text so that stored indices
  // can be checked against symbols.
  const auto parser = *UniswapV3Parser::for_pool("USDC", "WETH");
  struct Case {
    F field;
    std::string_view json;
    std::string_view text;  // written by a parser over [USDC, WETH]
  };
  // Tokens are stored as index pairs such as [0,null]. total_fees without a token is stored as
  // null. The tick keeps its plus sign in both the stored form and the text.
  const std::vector<Case> cases{
      {F::dex_spot(), R"({"FieldUniswapV3":"DexSpot"})", "dex_spot"},
      {F::liquidity(), R"({"FieldUniswapV3":"Liquidity"})", "liquidity"},
      {F::total_volume_numeraire(), R"({"FieldUniswapV3":"TotalVolumeNumeraire"})", "total_volume_numeraire"},
      {F::total_volume(WhitelistIndex{0}), R"({"FieldUniswapV3":{"TotalVolume":{"token":[0,null]}}})",
       R"(total_volume:{token="USDC"})"},
      {F::total_holdings(WhitelistIndex{1}), R"({"FieldUniswapV3":{"TotalHoldings":{"token":[1,null]}}})",
       R"(total_holdings:{token="WETH"})"},
      {F::total_fees(std::nullopt), R"({"FieldUniswapV3":{"TotalFees":{"token":null}}})", "total_fees"},
      {F::total_fees(WhitelistIndex{1}), R"({"FieldUniswapV3":{"TotalFees":{"token":[1,null]}}})",
       R"(total_fees:{token="WETH"})"},
      {F::total_value_locked(), R"({"FieldUniswapV3":"TotalValueLocked"})", "total_value_locked"},
      {F::current_tick(), R"({"FieldUniswapV3":"CurrentTick"})", "current_tick"},
      {F::tick_liquidity_net(types::SharedStr("+100")), R"({"FieldUniswapV3":{"TickLiquidityNet":{"tick":"+100"}}})",
       R"(tick_liquidity_net:{tick="+100"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const DynField field = DynField::make<F>(c.field);
    EXPECT_EQ(records::to_json(field), c.json);
    const auto back = field_from_json(c.json);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, field);
    // Equal hashes after reading back matter because fields are used as hashed keys through
    // DynField.
    EXPECT_EQ(back->hash(), field.hash());
    // Naming the field resolves the stored index against the whitelist, so index 1 gives WETH.
    EXPECT_EQ(parser.field_text(*back), c.text);
    // Repeats the round trip in msgpack, which must give the same field as the JSON path.
    const auto packed = field_from_msgpack(records::to_msgpack(field));
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(*packed, field);
  }
}

TEST_F(StoredForms, FieldReadingRules) {
  struct Case {
    std::string_view json;
    std::optional<F> field;   // when read
    std::string_view error;   // else: the message
  };
  // Reading is lenient about form. A missing optional token reads as none, unknown keys such as
  // "x" are ignored, a body may be an array of its fields in order, and a unit variant may appear
  // as a map to null. It is strict about missing required fields, duplicate keys, wrong types and
  // wrong lengths. Variant names are case-sensitive, so "dexSpot" fails, and the message lists all
  // nine names in position order.
  const std::vector<Case> cases{
      {R"({"FieldUniswapV3":{"TotalFees":{}}})", F::total_fees(std::nullopt), ""},
      {R"({"FieldUniswapV3":{"TotalVolume":{"token":[0,null],"x":1}}})", F::total_volume(WhitelistIndex{0}), ""},
      {R"({"FieldUniswapV3":{"TotalHoldings":[[1,null]]}})", F::total_holdings(WhitelistIndex{1}), ""},
      {R"({"FieldUniswapV3":{"TickLiquidityNet":["60"]}})", F::tick_liquidity_net(types::SharedStr("60")), ""},
      {R"({"FieldUniswapV3":{"DexSpot":null}})", F::dex_spot(), ""},
      {R"({"FieldUniswapV3":{"TotalVolume":{}}})", std::nullopt, "missing field `token`"},
      {R"({"FieldUniswapV3":{"TickLiquidityNet":{}}})", std::nullopt, "missing field `tick`"},
      {R"({"FieldUniswapV3":{"TotalFees":{"token":[0,null],"token":[1,null]}}})", std::nullopt,
       "duplicate field `token`"},
      {R"({"FieldUniswapV3":{"TickLiquidityNet":{"tick":100}}})", std::nullopt,
       "invalid type: integer `100`, expected a string"},
      {R"({"FieldUniswapV3":{"TotalVolume":{"token":[0]}}})", std::nullopt,
       "invalid length 1, expected tuple struct WhitelistIndex with 2 elements"},
      {R"({"FieldUniswapV3":{"TotalVolume":[]}})", std::nullopt,
       "invalid length 0, expected struct variant FieldUniswapV3::TotalVolume with 1 element"},
      {R"({"FieldUniswapV3":"dexSpot"})", std::nullopt,
       "unknown variant `dexSpot`, expected one of `DexSpot`, `Liquidity`, `TotalVolumeNumeraire`, `TotalVolume`, "
       "`TotalHoldings`, `TotalFees`, `TotalValueLocked`, `CurrentTick`, `TickLiquidityNet`"},
      {R"({"FieldUniswapV3":7})", std::nullopt, "invalid type: integer `7`, expected enum FieldUniswapV3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const auto read = field_from_json(c.json);
    if (c.field) {
      ASSERT_TRUE(read) << read.error().to_string();
      EXPECT_EQ(*read, DynField::make<F>(*c.field));
    } else {
      ASSERT_FALSE(read) << read->debug();
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

TEST_F(StoredForms, BinaryFormatsMayNameVariantsByNumber) {
  // Writes a one-entry map keyed by the tag and lets body write the value, so the test can build
  // inputs that the writer itself never produces.
  const auto pack = [](auto body) {
    std::vector<std::uint8_t> bytes;
    records::MsgpackWriter w(bytes);
    w.begin_map(1);
    w.key("FieldUniswapV3");
    body(w);
    return bytes;
  };
  // A bare 7 names position 7, which reads as CurrentTick.
  const auto tick = field_from_msgpack(pack([](auto& w) { w.u64(7); }));
  ASSERT_TRUE(tick) << tick.error().to_string();
  EXPECT_EQ(*tick, DynField::make<F>(F::current_tick()));

  // A map keyed by position 5 reads as TotalFees, here with token [1,null].
  const auto fees = field_from_msgpack(pack([](auto& w) {
    w.begin_map(1);
    w.u64(5);
    w.begin_map(1);
    w.key("token");
    w.begin_seq(2);
    w.u64(1);
    w.null();
    w.end_seq();
    w.end_map();
    w.end_map();
  }));
  ASSERT_TRUE(fees) << fees.error().to_string();
  EXPECT_EQ(*fees, DynField::make<F>(F::total_fees(WhitelistIndex{1})));

  // Positions run from 0 to 8, so 9 is rejected and the message states that range.
  const auto beyond = field_from_msgpack(pack([](auto& w) { w.u64(9); }));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "invalid value: integer `9`, expected variant index 0 <= i < 9");
}

TEST_F(StoredForms, ParserWritesAndReadsBack) {
  // The parser is held through the base pointer so that writing goes through the tagged parser
  // family.
  const std::unique_ptr<FieldParser> parser = std::make_unique<UniswapV3Parser>(*UniswapV3Parser::for_pool("USDC", "WETH"));
  const std::string json = records::to_json(parser);
  EXPECT_EQ(json, R"({"UniswapV3Parser":{"whitelist":["USDC","WETH"]}})");
  const auto back = records::from_json<std::unique_ptr<FieldParser>>(json);
  ASSERT_TRUE(back) << back.error().to_string();
  const auto* pool = corvane::fields::parser_cast<UniswapV3Parser>(**back);
  ASSERT_NE(pool, nullptr);
  // parser_cast recovers the concrete type so the two whitelists can be compared through the
  // parser's equality.
  EXPECT_EQ(*pool, *corvane::fields::parser_cast<UniswapV3Parser>(*parser));
  const auto packed = records::from_msgpack<std::unique_ptr<FieldParser>>(records::to_msgpack(parser));
  ASSERT_TRUE(packed) << packed.error().to_string();
  // The msgpack result is compared by its debug text, which includes the whitelist.
  EXPECT_EQ((*packed)->debug(), parser->debug());

  // An empty body fails on the required whitelist, and a body that is not a map fails with the
  // struct's name.
  const auto missing = records::from_json<std::unique_ptr<FieldParser>>(R"({"UniswapV3Parser":{}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "missing field `whitelist`");
  const auto wrong = records::from_json<std::unique_ptr<FieldParser>>(R"({"UniswapV3Parser":5})");
  ASSERT_FALSE(wrong);
  EXPECT_THAT(wrong.error().message(), HasSubstr("expected struct UniswapV3Parser"));
}

}  // namespace
}  // namespace corvane::uniswap_v3::fields
