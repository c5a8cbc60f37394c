/*
 * Tests the stored forms end to end. Registration must add each tag exactly once, and each listed
 * field must write its expected JSON and read back equal from JSON, from MessagePack in both
 * sequence and named layouts, and from YAML. JSON reading is checked for accepted and rejected map
 * and sequence shapes with exact messages, and MessagePack may name a variant by its index. The
 * parser must round-trip and reject malformed records, and a field and parser read back together
 * must reproduce the parsed text. read_field drives the field family the same way for every
 * reader, so each format is checked through one path.
 */
#include "protocols/uniswap_v3/actor_fields/stored_forms.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/tagged_forms.h"
#include "records/content_reader.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "records/yaml.h"
#include "protocols/uniswap_v3/actor_fields/actor_field.h"
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"

namespace corvane::uniswap_v3::actor_fields {
namespace {

using ::testing::HasSubstr;
using Field = FieldActorUniswapV3;
using Kind = Field::Kind;

// Module start-up registers the stored forms before anything is read or written.
const bool kRegistered = register_stored_forms();

// Reads the first token and lets the field family dispatch on its tag. Readers that have finish()
// must then find nothing left after the value; the requires-expression skips that step for readers
// without it.
template <class R>
records::Result<corvane::fields::DynField> read_field(R& r) {
  auto t = r.next();
  if (!t) return records::fail(std::move(t.error()));
  std::shared_ptr<const corvane::fields::Field> field;
  // A tag error, a shape error or any member error all return here with the family's message.
  if (auto st = corvane::fields::field_family().read(r, *t, field); !st) return records::fail(std::move(st.error()));
  if constexpr (requires { r.finish(); }) {
    if (auto st = r.finish(); !st) return records::fail(std::move(st.error()));
  }
  // Wraps the shared field so it compares equal to fields built with dyn.
  return corvane::fields::DynField(std::move(field));
}

records::Result<corvane::fields::DynField> field_from_json(std::string_view text) {
  records::JsonReader r(text);
  return read_field(r);
}

records::Result<corvane::fields::DynField> field_from_msgpack(const std::vector<std::uint8_t>& bytes) {
  // Views the byte vector as chars without copying. The vector outlives r, because r lives only
  // within this call.
  records::MsgpackReader r(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return read_field(r);
}

records::Result<corvane::fields::DynField> field_from_yaml(std::string_view text) {
  // YAML is first parsed into a content tree and then read through ContentReader. A YAML syntax
  // error returns before the field family is reached.
  auto content = records::parse_yaml(text);
  if (!content) return records::fail(std::move(content.error()));
  records::ContentReader r(*content);
  return read_field(r);
}

// The message of reading a tag no family member has: it lists every registered tag.
template <class Value, class Base>
std::string tags_listed_by(records::TaggedFamily<Value, Base>& family) {
  // NoSuchType is not registered, so the family's error message lists every registered tag.
  records::JsonReader r(R"({"NoSuchType":null})");
  auto t = r.next();
  Value out{};
  auto st = family.read(r, *t, out);
  // Returns an empty string if the read unexpectedly succeeds, which makes tag_count return 0.
  return st ? std::string() : st.error().message();
}

// How often `tag` appears, as a whole tag in backquotes, in `text`.
int tag_count(const std::string& text, const std::string& tag) {
  // The backquotes keep a tag from matching inside a longer tag.
  const std::string quoted = "`" + tag + "`";
  int n = 0;
  // The search resumes one character past each match, so "`A`, `A`" with tag A counts 2.
  for (auto pos = text.find(quoted); pos != std::string::npos; pos = text.find(quoted, pos + 1)) ++n;
  return n;
}

// Wraps a field held by value into a DynField so it can be compared with fields read back.
corvane::fields::DynField dyn(Field field) { return corvane::fields::DynField::make<Field>(std::move(field)); }

TEST(StoredForms, RegisteredOnce) {
  // kRegistered was set during static initialisation, before any test runs.
  EXPECT_TRUE(kRegistered);
  EXPECT_TRUE(register_stored_forms());  // a repeated call adds nothing and keeps the answer
  // Each tag is in its family exactly once: a second registration would make it ambiguous (and
  // listed twice), a missing one unknown.
  EXPECT_EQ(tag_count(tags_listed_by(corvane::fields::field_family()), "FieldActorUniswapV3"), 1);
  EXPECT_EQ(tag_count(tags_listed_by(corvane::fields::field_parser_family()), "ActorUniswapV3Parser"), 1);
  // Reading through the family shows the field tag is usable, not merely listed.
  auto field = field_from_json(R"({"FieldActorUniswapV3":{"InRange":{"position":null}}})");
  ASSERT_TRUE(field) << field.error().to_string();
  EXPECT_EQ(field->as<Field>()->kind(), Kind::InRange);
  records::JsonReader r(R"({"ActorUniswapV3Parser":{"whitelist":["USDC","WETH"]}})");
  auto t = r.next();
  std::unique_ptr<corvane::fields::FieldParser> parser;
  // The parser family dispatches on its own tag and yields a FieldParser pointer; dynamic_cast
  // then confirms the concrete type.
  auto st = corvane::fields::field_parser_family().read(r, *t, parser);
  ASSERT_TRUE(st) << st.error().to_string();
  EXPECT_NE(dynamic_cast<const ActorUniswapV3Parser*>(parser.get()), nullptr);
}

TEST(StoredForms, FieldsRoundTripInEveryFormat) {
  struct Case {
    Field field;
    std::string json;
  };
  // Covers every kind, plus an empty label (written as "", not null), an absent position (written
  // as null) and a quote inside a label, which JSON escapes. Tokens appear as a two-element array
  // whose first element is the index.
  const Case cases[] = {
      {Field::of_position(Kind::ActiveLiquidity, std::nullopt), R"({"FieldActorUniswapV3":{"ActiveLiquidity":{"position":null}}})"},
      {Field::liquidity(SharedStr("lp1")), R"({"FieldActorUniswapV3":{"Liquidity":{"position":"lp1"}}})"},
      {Field::liquidity(SharedStr("")), R"({"FieldActorUniswapV3":{"Liquidity":{"position":""}}})"},
      {Field::token_amount(WhitelistIndex{1}, SharedStr("lp1")),
       R"({"FieldActorUniswapV3":{"TokenAmount":{"token":[1,null],"position":"lp1"}}})"},
      {Field::token_amount(WhitelistIndex{0}, std::nullopt),
       R"({"FieldActorUniswapV3":{"TokenAmount":{"token":[0,null],"position":null}}})"},
      {Field::of_position(Kind::NetPosition, SharedStr("a\"b")), R"({"FieldActorUniswapV3":{"NetPosition":{"position":"a\"b"}}})"},
      {Field::of_position(Kind::TotalFees, std::nullopt), R"({"FieldActorUniswapV3":{"TotalFees":{"position":null}}})"},
      {Field::fees_not_collected(WhitelistIndex{1}, std::nullopt),
       R"({"FieldActorUniswapV3":{"FeesNotCollected":{"token":[1,null],"position":null}}})"},
      {Field::fees_collected(std::nullopt, SharedStr("x")),
       R"({"FieldActorUniswapV3":{"FeesCollected":{"token":null,"position":"x"}}})"},
      {Field::of_position(Kind::AbsImpermanentLoss, std::nullopt), R"({"FieldActorUniswapV3":{"AbsImpermanentLoss":{"position":null}}})"},
      {Field::of_position(Kind::PercImpermanentLoss, std::nullopt), R"({"FieldActorUniswapV3":{"PercImpermanentLoss":{"position":null}}})"},
      {Field::of_position(Kind::StaticPtfValue, std::nullopt), R"({"FieldActorUniswapV3":{"StaticPtfValue":{"position":null}}})"},
      {Field::of_position(Kind::PermanentLoss, std::nullopt), R"({"FieldActorUniswapV3":{"PermanentLoss":{"position":null}}})"},
      {Field::of_position(Kind::LossVersusRebalancing, SharedStr("p")),
       R"({"FieldActorUniswapV3":{"LossVersusRebalancing":{"position":"p"}}})"},
      {Field::of_position(Kind::LowerBoundPrice, std::nullopt), R"({"FieldActorUniswapV3":{"LowerBoundPrice":{"position":null}}})"},
      {Field::of_position(Kind::UpperBoundPrice, std::nullopt), R"({"FieldActorUniswapV3":{"UpperBoundPrice":{"position":null}}})"},
      {Field::of_position(Kind::InRange, SharedStr("lp1")), R"({"FieldActorUniswapV3":{"InRange":{"position":"lp1"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto field = dyn(c.field);
    // Compares exact JSON text, so member order and null for absent members are both fixed.
    EXPECT_EQ(records::to_json(field), c.json);
    auto back = field_from_json(c.json);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(*back, field);
    // MessagePack writes records as sequences: every member in declared order.
    auto packed = field_from_msgpack(records::to_msgpack(field));
    ASSERT_TRUE(packed) << packed.error().to_string();
    EXPECT_EQ(*packed, field);
    // The named layout writes members by name rather than by position; both layouts must read back
    // to the same field.
    auto named = field_from_msgpack(records::to_msgpack(field, records::MsgpackLayout::Named));
    ASSERT_TRUE(named) << named.error().to_string();
    EXPECT_EQ(*named, field);
    // JSON is YAML.
    auto yaml = field_from_yaml(c.json);
    ASSERT_TRUE(yaml) << yaml.error().to_string();
    EXPECT_EQ(*yaml, field);
  }
}

TEST(StoredForms, ReadingFields) {
  struct Case {
    std::string json;
    std::optional<Field> expected;  // nullopt: fails
    std::string error = {};         // the message without position
  };
  // Notable rows: an unknown key with a nested value is skipped, while a duplicate key is
  // rejected. The sequence form must list every member, optional ones included, so [[1,null]] is
  // one short for TokenAmount. Token index 7 is accepted with no whitelist to check it. A variant
  // map with two keys is rejected.
  const Case cases[] = {
      // Map shape.
      {R"({"FieldActorUniswapV3":{"Liquidity":{}}})", std::nullopt, "missing field `position`"},
      {R"({"FieldActorUniswapV3":{"InRange":{}}})", Field::of_position(Kind::InRange, std::nullopt)},
      {R"({"FieldActorUniswapV3":{"TokenAmount":{"position":"lp1"}}})", std::nullopt, "missing field `token`"},
      {R"({"FieldActorUniswapV3":{"FeesCollected":{}}})", Field::fees_collected(std::nullopt, std::nullopt)},
      {R"({"FieldActorUniswapV3":{"TokenAmount":{"position":"lp1","token":[1,null]}}})",
       Field::token_amount(WhitelistIndex{1}, SharedStr("lp1"))},
      {R"({"FieldActorUniswapV3":{"InRange":{"extra":[1,{"a":2}],"position":"lp1"}}})",
       Field::of_position(Kind::InRange, SharedStr("lp1"))},
      {R"({"FieldActorUniswapV3":{"InRange":{"position":"a","position":"b"}}})", std::nullopt,
       "duplicate field `position`"},
      {R"({"FieldActorUniswapV3":{"FeesCollected":{"token":null,"token":null}}})", std::nullopt, "duplicate field `token`"},
      // Sequence shape: every member, optional ones included.
      {R"({"FieldActorUniswapV3":{"TokenAmount":[[1,null]]}})", std::nullopt,
       "invalid length 1, expected struct variant FieldActorUniswapV3::TokenAmount with 2 elements"},
      {R"({"FieldActorUniswapV3":{"TokenAmount":[[1,null],null]}})", Field::token_amount(WhitelistIndex{1}, std::nullopt)},
      {R"({"FieldActorUniswapV3":{"InRange":[]}})", std::nullopt,
       "invalid length 0, expected struct variant FieldActorUniswapV3::InRange with 1 element"},
      {R"({"FieldActorUniswapV3":{"Liquidity":[["lp1"]]}})", Field::liquidity(SharedStr("lp1"))},
      {R"({"FieldActorUniswapV3":{"FeesNotCollected":[null,"lp2"]}})", Field::fees_not_collected(std::nullopt, SharedStr("lp2"))},
      // Members.
      {R"({"FieldActorUniswapV3":{"Liquidity":{"position":5}}})", std::nullopt,
       "invalid type: integer `5`, expected tuple struct ArcStr"},
      {R"({"FieldActorUniswapV3":{"Liquidity":{"position":[]}}})", std::nullopt,
       "invalid length 0, expected tuple struct ArcStr with 1 element"},
      {R"({"FieldActorUniswapV3":{"TokenAmount":{"token":[1]}}})", std::nullopt,
       "invalid length 1, expected tuple struct WhitelistIndex with 2 elements"},
      {R"({"FieldActorUniswapV3":{"TokenAmount":{"token":null}}})", std::nullopt,
       "invalid type: null, expected tuple struct WhitelistIndex"},
      // A token index is not checked against any whitelist when read.
      {R"({"FieldActorUniswapV3":{"TokenAmount":{"token":[7,null]}}})", Field::token_amount(WhitelistIndex{7}, std::nullopt)},
      // Variants.
      {R"({"FieldActorUniswapV3":{"inRange":{}}})", std::nullopt,
       "unknown variant `inRange`, expected one of `ActiveLiquidity`, `Liquidity`, `TokenAmount`, `NetPosition`, "
       "`TotalFees`, `FeesNotCollected`, `FeesCollected`, `AbsImpermanentLoss`, `PercImpermanentLoss`, "
       "`StaticPtfValue`, `PermanentLoss`, `LossVersusRebalancing`, `LowerBoundPrice`, `UpperBoundPrice`, `InRange`"},
      {R"({"FieldActorUniswapV3":"InRange"})", std::nullopt, "invalid type: unit variant, expected struct variant"},
      {R"({"FieldActorUniswapV3":{"InRange":{}, "Liquidity":{}}})", std::nullopt,
       "invalid value: map, expected map with a single key"},
      {R"({"FieldActorUniswapV3":5})", std::nullopt, "invalid type: integer `5`, expected enum FieldActorUniswapV3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = field_from_json(c.json);
    if (c.expected) {
      ASSERT_TRUE(read) << read.error().to_string();
      // Compared through dyn, so equality covers both the kind and every member.
      EXPECT_EQ(*read, dyn(*c.expected));
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// A binary format may name the variant by its index.
TEST(StoredForms, VariantIndexInMessagePack) {
  // Builds by hand the map {"FieldActorUniswapV3": {index: ["lp1"]}}. The variant is keyed by its
  // integer index, and its body is in sequence form with the position as a plain string.
  auto packed = [](std::uint64_t index) {
    std::vector<std::uint8_t> bytes;
    records::MsgpackWriter w(bytes);
    w.begin_map(1);
    w.key("FieldActorUniswapV3");
    w.begin_map(1);
    w.u64(index);
    w.begin_seq(1);
    w.str("lp1");
    w.end_seq();
    w.end_map();
    w.end_map();
    return bytes;
  };
  auto liquidity = field_from_msgpack(packed(1));
  ASSERT_TRUE(liquidity) << liquidity.error().to_string();
  EXPECT_EQ(*liquidity, dyn(Field::liquidity(SharedStr("lp1"))));
  auto in_range = field_from_msgpack(packed(14));
  ASSERT_TRUE(in_range) << in_range.error().to_string();
  EXPECT_EQ(*in_range, dyn(Field::of_position(Kind::InRange, SharedStr("lp1"))));
  // Index 15 is one past the last of the 15 variants.
  auto beyond = field_from_msgpack(packed(15));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "invalid value: integer `15`, expected variant index 0 <= i < 15");

  // A bare index names a struct variant as a unit variant.
  std::vector<std::uint8_t> bare;
  records::MsgpackWriter w(bare);
  w.begin_map(1);
  w.key("FieldActorUniswapV3");
  // A bare index in place of the variant map, which the FieldBody codec rejects before the base
  // reader runs.
  w.u64(14);
  w.end_map();
  auto unit = field_from_msgpack(bare);
  ASSERT_FALSE(unit);
  EXPECT_EQ(unit.error().message(), "invalid type: unit variant, expected struct variant");
}

TEST(StoredForms, Parsers) {
  const std::unique_ptr<corvane::fields::FieldParser> parser =
      std::make_unique<ActorUniswapV3Parser>(*corvane::fields::Whitelist::make({"USDC", "WETH"}));
  // The parser is boxed as a FieldParser, so writing goes through the parser family and gains the
  // tag.
  const std::string json = records::to_json(parser);
  EXPECT_EQ(json, R"({"ActorUniswapV3Parser":{"whitelist":["USDC","WETH"]}})");
  // Compares the parsers read back with the original by equality, which means comparing
  // whitelists.
  auto check_same = [&](const records::Result<std::unique_ptr<corvane::fields::FieldParser>>& back) {
    ASSERT_TRUE(back) << back.error().to_string();
    const auto* actor = corvane::fields::parser_cast<ActorUniswapV3Parser>(**back);
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(*actor, *corvane::fields::parser_cast<ActorUniswapV3Parser>(*parser));
  };
  check_same(records::from_json<std::unique_ptr<corvane::fields::FieldParser>>(json));
  check_same(records::from_msgpack<std::unique_ptr<corvane::fields::FieldParser>>(records::to_msgpack(parser)));
  // Sequence form of the parser record: the outer sequence is the record and the inner one is its
  // whitelist.
  check_same(records::from_json<std::unique_ptr<corvane::fields::FieldParser>>(R"({"ActorUniswapV3Parser":[["USDC","WETH"]]})"));

  struct Case {
    std::string json;
    std::string error;
  };
  const Case cases[] = {
      {R"({"ActorUniswapV3Parser":{}})", "missing field `whitelist`"},
      {R"({"ActorUniswapV3Parser":[]})", "invalid length 0, expected struct ActorUniswapV3Parser with 1 element"},
      {R"({"ActorUniswapV3Parser":{"whitelist":["A/B"]}})", "does not match pattern"},
      {R"({"ActorUniswapV3Parser":{"whitelist":["A"],"whitelist":["B"]}})", "duplicate field `whitelist`"},
      {R"({"ActorUniswapV3Parser":5})", "invalid type: integer `5`, expected struct ActorUniswapV3Parser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = records::from_json<std::unique_ptr<corvane::fields::FieldParser>>(c.json);
    ASSERT_FALSE(read);
    // Matched as substrings, because some messages, such as the whitelist's pattern error for
    // "A/B", carry more text than is checked here.
    EXPECT_THAT(read.error().message(), HasSubstr(c.error));
  }
}

// A field read back is written by the parser read back with it as the text it was parsed from.
TEST(StoredForms, StoredFieldAndParserGiveTheSameText) {
  const ActorUniswapV3Parser parser(*corvane::fields::Whitelist::make({"USDC", "WETH"}));
  // The named options come token first; the canonical text written at the end puts position first.
  const auto id = corvane::fields::ComposedIdentifier{{"token_amount"}, {}, {{"token", "WETH"}, {"position", "lp1"}}};
  auto field = parser.parse_field("token_amount", id);
  ASSERT_TRUE(field);
  const std::unique_ptr<corvane::fields::FieldParser> boxed = parser.clone();
  // The parser and the field are each written to JSON and read back separately.
  auto parser_back = records::from_json<std::unique_ptr<corvane::fields::FieldParser>>(records::to_json(boxed));
  auto field_back = field_from_json(records::to_json(*field));
  ASSERT_TRUE(parser_back);
  ASSERT_TRUE(field_back);
  // The parser read back writes the field read back, and the result must equal the text the
  // original parser would write.
  EXPECT_EQ((*parser_back)->field_text(*field_back), "token_amount:{position=\"lp1\", token=\"WETH\"}");
}

}  // namespace
}  // namespace corvane::uniswap_v3::actor_fields
