// Type-tagged stored forms of field parsers and field objects.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/actor_any_protocol_field.h"
#include "fields/actor_variable.h"
#include "fields/common_field.h"
#include "fields/config_field.h"
#include "fields/global_field.h"
#include "fields/tagged_forms.h"
#include "records/json.h"
#include "records/msgpack.h"
#include "fields/fields_test_support.h"

namespace corvane::fields {
namespace {

using ::testing::HasSubstr;

// Stand-ins for the native pool's parsers and fields, registered at start-up the way their own
// component registers them, so that the tag lists hold every tag of the families.
template <int N>
class PoolParserStandIn final : public FieldParser {
 public:
  // The whitelist is moved in, and it defaults to empty; `StandInAdapter::make` passes a read
  // body's whitelist through here.
  explicit PoolParserStandIn(Whitelist w = {}) : whitelist(std::move(w)) {}
  Whitelist whitelist;
  // The clone copies the whole object, whitelist included, so the copy writes the same stored form
  // as the original.
  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<PoolParserStandIn>(*this); }
  std::string debug() const override { return "PoolParserStandIn"; }
  // Every name is rejected with `UnknownField` carrying that name, so this parser never yields a
  // field; the tests use only its tag and stored form.
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier&) const override {
    return tl::unexpected(ErrorReport(UnknownField{std::string(name)}));
  }
  void write_field(std::string&, const DynField& field) const override { throw_parser_switched("stand-in", field); }
  // The tag depends on N and must equal the adapter's `tag` for the same N; otherwise a written
  // value would come back under a different concrete type, or would not read at all.
  std::string_view type_tag() const override { return N == 0 ? "UniswapV3Parser" : "ActorUniswapV3Parser"; }
};

// Both adapters share this body, so both parser tags are stored as
// `{"<tag>":{"whitelist":[...]}}`. The read-error test checks this: the first parser tag with a
// two-name whitelist reads.
struct StandInBody {
  Whitelist whitelist;
  static constexpr auto describe() {
    return records::record<StandInBody>("UniswapV3Parser", records::field("whitelist", &StandInBody::whitelist));
  }
};

// The adapter ties a tag to a concrete type and a body. `make` turns a body that has been read
// into a parser, and `body` pulls the body out of a parser for writing.
template <int N>
struct StandInAdapter {
  static constexpr std::string_view tag = N == 0 ? "UniswapV3Parser" : "ActorUniswapV3Parser";
  using Concrete = PoolParserStandIn<N>;
  using Body = StandInBody;
  static std::unique_ptr<FieldParser> make(Body&& body) { return std::make_unique<Concrete>(std::move(body.whitelist)); }
  static Body body(const Concrete& parser) { return Body{parser.whitelist}; }
};

// Equality and hashing depend only on `value`, so two fields of the same N holding the same number
// compare equal after a round trip.
template <int N>
class PoolFieldStandIn final : public FieldBase<PoolFieldStandIn<N>> {
 public:
  // `value` is the whole state and the whole stored body: `{"FieldUniswapV3":7}` reads as N == 0
  // with value 7.
  std::uint64_t value = 0;
  std::string debug() const override { return "PoolFieldStandIn"; }
  std::string_view type_tag() const override { return N == 0 ? "FieldUniswapV3" : "FieldActorUniswapV3"; }
  // Only `value` is hashed, which keeps the hash consistent with `operator==`.
  void hash_words(FieldHasher& h) const { h.write_u64(value); }
  friend bool operator==(const PoolFieldStandIn& a, const PoolFieldStandIn& b) { return a.value == b.value; }
};

// Because the body is a bare `std::uint64_t`, the stored form of these fields is a plain integer
// under the tag.
template <int N>
struct FieldStandInAdapter {
  static constexpr std::string_view tag = N == 0 ? "FieldUniswapV3" : "FieldActorUniswapV3";
  using Concrete = PoolFieldStandIn<N>;
  using Body = std::uint64_t;
  // The object is built mutable so that `value` can be set after default construction, and is then
  // returned as a pointer to const.
  static std::shared_ptr<const Field> make(Body&& v) {
    auto f = std::make_shared<Concrete>();
    f->value = v;
    return f;
  }
  static Body body(const Concrete& f) { return f.value; }
};

// This namespace-scope constant is initialised before any test runs, so the four tags are in both
// tables before either family is first read or written. The `&&` chain stops at the first refusal
// and leaves the flag false. The first test asserts the flag, and the unknown-variant messages
// list these tags.
const bool kPoolTypesRegistered =
    register_field_parser_type(records::tagged_type<std::unique_ptr<FieldParser>, FieldParser, StandInAdapter<0>>()) &&
    register_field_parser_type(records::tagged_type<std::unique_ptr<FieldParser>, FieldParser, StandInAdapter<1>>()) &&
    register_field_type(records::tagged_type<std::shared_ptr<const Field>, Field, FieldStandInAdapter<0>>()) &&
    register_field_type(records::tagged_type<std::shared_ptr<const Field>, Field, FieldStandInAdapter<1>>());

// The read goes through the record codec for `std::unique_ptr<FieldParser>`, the same path a
// record member of that type takes.
records::Result<std::unique_ptr<FieldParser>> parser_from_json(std::string_view text) {
  return records::from_json<std::unique_ptr<FieldParser>>(text);
}

// `DynField` is read here by hand through the family. The first token is taken, the family reads
// the value, and `finish` rejects anything left over. The first error from any step is returned,
// and a success is wrapped in `DynField`.
records::Result<DynField> field_from_json(std::string_view text) {
  records::JsonReader r(text);
  auto t = r.next();
  if (!t) return records::fail(std::move(t.error()));
  std::shared_ptr<const Field> field;
  if (auto st = field_family().read(r, *t, field); !st) return records::fail(std::move(st.error()));
  if (auto st = r.finish(); !st) return records::fail(std::move(st.error()));
  return DynField(std::move(field));
}

using testing::id;
using testing::list;

// Each case must write to exactly the given JSON and read back with the same `debug()` and
// `type_id()`. It must also survive a msgpack round trip, which is checked through `debug()` only.
TEST(TaggedForms, ParsersWriteAndReadBack) {
  ASSERT_TRUE(kPoolTypesRegistered);
  using O = ConfigFieldParserOption;
  using T = ConfigFieldParameterType;
  std::vector<std::pair<std::unique_ptr<FieldParser>, std::string>> cases;
  cases.emplace_back(std::make_unique<CommonFieldParser>(list({"WETH", "USDC"})),
                     R"({"CommonFieldParser":{"whitelist":["WETH","USDC"]}})");
  cases.emplace_back(std::make_unique<ActorAnyProtocolFieldParser>(list({"A"})),
                     R"({"ActorAnyProtocolFieldParser":{"whitelist":["A"]}})");
  // A unit parser is stored with a null body. `GlobalFieldParser` is stored with an empty map
  // instead.
  cases.emplace_back(std::make_unique<EmptyFieldParser>(), R"({"EmptyFieldParser":null})");
  cases.emplace_back(std::make_unique<GlobalFieldParser>(), R"({"GlobalFieldParser":{}})");
  // With no declarations, the written form has no "fields" key. The next case, which has one
  // declaration, writes "fields" as a list of pairs of name and options.
  cases.emplace_back(std::make_unique<ConfigFieldParser>(std::vector<ConfigFieldComponent>{list({"A", "B"})},
                                                         std::vector<ConfigFieldDeclaration>{}),
                     R"({"ConfigFieldParser":{"components":[{"TokenWhitelist":["A","B"]}]}})");
  cases.emplace_back(
      std::make_unique<ConfigFieldParser>(
          std::vector<ConfigFieldComponent>{},
          std::vector<ConfigFieldDeclaration>{{id("f"), {O{T::OptionalToken, id("token"), true}}}}),
      R"({"ConfigFieldParser":{"components":[],"fields":[["f",[{"type":"Option<Token>","name":"token","positional":true}]]]}})");
  // The writer sorts variables by name and each list by value: bob's `x, a` is written as
  // `["a","x"]`, and alice comes first.
  cases.emplace_back(std::make_unique<ActorVariableParser>(
                         ActorVariableParser::Variables{{id("bob"), {id("x"), id("a")}}, {id("alice"), {}}}),
                     R"({"ActorVariableParser":{"variables":{"alice":[],"bob":["a","x"]}}})");
  for (const auto& [parser, json] : cases) {
    EXPECT_EQ(records::to_json(parser), json);
    auto back = parser_from_json(json);
    ASSERT_TRUE(back) << json << ": " << back.error().to_string();
    EXPECT_EQ((*back)->debug(), parser->debug()) << json;
    EXPECT_EQ((*back)->type_id(), parser->type_id()) << json;
    auto packed = records::from_msgpack<std::unique_ptr<FieldParser>>(records::to_msgpack(parser));
    ASSERT_TRUE(packed) << json << ": " << packed.error().to_string();
    EXPECT_EQ((*packed)->debug(), parser->debug()) << json;
  }
  // `parser_cast` recovers the concrete type, and the whitelist comes back in its written order,
  // not sorted.
  auto common = parser_from_json(R"({"CommonFieldParser":{"whitelist":["WETH","USDC"]}})");
  ASSERT_TRUE(common);
  EXPECT_EQ(parser_cast<CommonFieldParser>(**common)->whitelist(), list({"WETH", "USDC"}));
}

// An empty `error` means the text must read. Otherwise the read must fail with a message
// containing `error` as a substring.
TEST(TaggedForms, ParserReadErrors) {
  struct Case {
    std::string text;
    std::string error;  // the message without position; empty: reads
  };
  // Notable cases: the unknown-tag message lists every registered tag in sorted order. Duplicate
  // whitelist names and duplicate variable values are accepted. Extra keys in a
  // `GlobalFieldParser` body are ignored. A one-element sequence is accepted as a
  // `ConfigFieldParser` body, but "components" is required. A second tag in the outer map is an
  // error.
  const std::vector<Case> cases = {
      {"{}", "expected externally tagged dyn FieldParser"},
      {"[]", "invalid type: sequence, expected dyn FieldParser"},
      {R"({"CommonFieldParserX":{}})",
       "unknown variant `CommonFieldParserX`, expected one of `ActorAnyProtocolFieldParser`, `ActorUniswapV3Parser`, "
       "`ActorVariableParser`, `CommonFieldParser`, `ConfigFieldParser`, `EmptyFieldParser`, `GlobalFieldParser`, "
       "`UniswapV3Parser`"},
      {R"({"UniswapV3Parser":{"whitelist":["A","B"]}})", ""},
      {R"({"ConfigFieldParser":{"components":[]}})", ""},
      {R"({"ConfigFieldParser":{"fields":[]}})", "missing field `components`"},
      {R"({"ConfigFieldParser":[[]]})", ""},
      {R"({"ConfigFieldParser":[]})", "invalid length 0, expected struct ConfigFieldParser with 2 elements"},
      {R"({"ConfigFieldParser":{"components":[{"Whitelist":[]}]}})",
       "unknown variant `Whitelist`, expected `TokenWhitelist`"},
      {R"({"ConfigFieldParser":{"components":[],"fields":[["f",[{"type":"token","name":"t","positional":true}]]]}})",
       "unknown variant `token`"},
      {R"({"ConfigFieldParser":{"components":[],"fields":[["f",[{"type":"Token","name":"t"}]]]}})",
       "missing field `positional`"},
      {R"({"CommonFieldParser":{"whitelist":["A/B"]}})", "does not match pattern"},
      {R"({"CommonFieldParser":{"whitelist":["A","A"]}})", ""},
      {R"({"CommonFieldParser":[]})", "invalid length 0, expected struct CommonFieldParser with 1 element"},
      {R"({"CommonFieldParser":{"whitelist":5}})", "invalid type: integer `5`, expected tuple struct Whitelist"},
      {R"({"CommonFieldParser":"x"})", "invalid type: string \"x\", expected struct CommonFieldParser"},
      {R"({"EmptyFieldParser":{}})", "invalid type: map, expected unit struct EmptyFieldParser"},
      {R"({"GlobalFieldParser":{"x":1}})", ""},
      {R"({"GlobalFieldParser":5})", "invalid type: integer `5`, expected struct GlobalFieldParser"},
      {R"({"ActorVariableParser":{"variables":{"alice":["b","b"]}}})", ""},
      {R"({"ActorVariableParser":{"variables":{"1a":["b"]}}})", "does not match pattern"},
      {R"({"ActorVariableParser":[]})", "invalid length 0, expected struct ActorVariableParser with 1 element"},
      {R"({"GlobalFieldParser":{},"EmptyFieldParser":null})", "trailing comma"},
  };
  for (const auto& c : cases) {
    auto read = parser_from_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.text << ": " << (read ? "" : read.error().to_string());
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_THAT(read.error().message(), HasSubstr(c.error)) << c.text;
    }
  }
  // The message of `"{}"` is checked whole here, not as a substring, so it carries no position or
  // other text.
  auto exact = parser_from_json("{}");
  EXPECT_EQ(exact.error().message(), "expected externally tagged dyn FieldParser");
}

// Every case that reads must write back to exactly its text. It must also read back from its
// msgpack form to an equal `DynField`, which exercises the field families' `operator==`.
TEST(TaggedForms, FieldsWriteReadAndErrors) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads, and writes back as `text`
  };
  // `ConfigField` options may mix kinds in one list, and a negative index is rejected because the
  // index is read as a u64.
  const std::vector<Case> cases = {
      {R"({"GlobalField":"CurrentTime"})", ""},
      {R"({"GlobalField":"LastUpdate"})", ""},
      {R"({"GlobalField":"currenttime"})", "unknown variant `currenttime`, expected `CurrentTime` or `LastUpdate`"},
      {R"({"GlobalField":1})", "invalid type: integer `1`, expected enum GlobalField"},
      {R"({"ActorAnyProtocolField":{"WalletHoldings":{"token":[1,null]}}})", ""},
      {R"({"ActorAnyProtocolField":"Pnl"})", ""},
      {R"({"ActorAnyProtocolField":"TotalFees"})", ""},
      {R"({"ActorAnyProtocolField":{"WalletHoldings":[]}})",
       "invalid length 0, expected struct variant ActorAnyProtocolField::WalletHoldings with 1 element"},
      {R"({"ActorAnyProtocolField":{"WalletHoldings":{"token":[1]}}})",
       "invalid length 1, expected tuple struct WhitelistIndex with 2 elements"},
      {R"({"CommonField":{"MarketSpot":{"pair":{"base":[0,null],"quote":[1,null]}}}})", ""},
      {R"({"CommonField":{"MarketSpot":{"pair":{"base":[0,null],"base":[1,null]}}}})", "duplicate field `base`"},
      {R"({"CommonField":{"MarketSpot":{"pair":{"quote":[1,null]}}}})", "missing field `base`"},
      {R"({"ConfigField":{"index":2,"options":["None",{"TokenId":[1,null]},{"String":"x"},{"Token":"A"}]}})", ""},
      {R"({"ConfigField":{"index":2,"options":[{"Token":"A/B"}]}})", "does not match pattern"},
      {R"({"ConfigField":{"index":-1,"options":[]}})", "invalid value: integer `-1`, expected u64"},
      {R"({"ActorVariable":"budget"})", ""},
      {R"({"ActorVariable":5})", "invalid type: integer `5`, expected tuple struct ActorVariable"},
      {R"({"FieldUniswapV3":7})", ""},
      {R"({"Nope":null})",
       "unknown variant `Nope`, expected one of `ActorAnyProtocolField`, `ActorVariable`, `CommonField`, "
       "`ConfigField`, `FieldActorUniswapV3`, `FieldUniswapV3`, `GlobalField`"},
      {"{}", "expected externally tagged dyn Field"},
      {"null", "invalid type: null, expected dyn Field"},
  };
  for (const auto& c : cases) {
    auto read = field_from_json(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
      EXPECT_EQ(records::to_json(*read), c.text);
      auto packed = records::to_msgpack(*read);
      // The byte buffer is viewed as characters for the reader, with no copy.
      records::MsgpackReader r(std::string_view(reinterpret_cast<const char*>(packed.data()), packed.size()));
      auto t = r.next();
      std::shared_ptr<const Field> back;
      // The family is read directly here because the msgpack reader starts from a token, as in
      // `field_from_json`.
      ASSERT_TRUE(field_family().read(r, *t, back)) << c.text;
      EXPECT_EQ(DynField(back), *read) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_THAT(read.error().message(), HasSubstr(c.error)) << c.text;
    }
  }
  // A binary format may name a unit variant by its position.
  std::vector<std::uint8_t> packed;
  // This hand-built map `{"GlobalField": 1}` names a unit variant by its position: 1 is
  // `LastUpdate`, the second of the two variants the error message lists.
  records::MsgpackWriter w(packed);
  w.begin_map(1);
  w.key("GlobalField");
  w.u64(1);
  records::MsgpackReader r(packed);
  auto t = r.next();
  std::shared_ptr<const Field> by_position;
  ASSERT_TRUE(field_family().read(r, *t, by_position));
  EXPECT_EQ(DynField(by_position), DynField::make<GlobalField>(GlobalField::Kind::LastUpdate));
  // So may a variant of a field enumeration, as a key or, for a unit variant, alone.
  const auto read_packed = [](const std::vector<std::uint8_t>& bytes) -> records::Result<DynField> {
    records::MsgpackReader pr(bytes);
    auto pt = pr.next();
    std::shared_ptr<const Field> out;
    if (auto st = field_family().read(pr, *pt, out); !st) return records::fail(std::move(st.error()));
    return DynField(std::move(out));
  };
  // This helper builds a one-entry map with the tag as key, and the callback writes the body.
  const auto pack = [](std::string_view tag, auto body) {
    std::vector<std::uint8_t> bytes;
    records::MsgpackWriter pw(bytes);
    pw.begin_map(1);
    pw.key(tag);
    body(pw);
    return bytes;
  };
  // Position 4 reads as `TotalFees`; the out-of-range message below shows that this enumeration
  // has five variants, 0 to 4.
  auto total_fees = read_packed(pack("ActorAnyProtocolField", [](auto& pw) { pw.u64(4); }));
  ASSERT_TRUE(total_fees) << total_fees.error().to_string();
  EXPECT_EQ(*total_fees, DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::Kind::TotalFees));
  // The body is a one-entry map whose key is variant 0 and whose value is a bare 7. This is
  // rejected because that variant's body is a record.
  auto spot = read_packed(pack("CommonField", [](auto& pw) {
    pw.begin_map(1);
    pw.u64(0);
    pw.u64(7);
  }));
  EXPECT_FALSE(spot);  // the body of MarketSpot is a record, not a number
  // Variant 0 is named by position as the key, and its body is a one-element sequence holding a
  // `WhitelistIndex`. It reads as wallet holdings of index 3.
  auto holdings = read_packed(pack("ActorAnyProtocolField", [](auto& pw) {
    pw.begin_map(1);
    pw.u64(0);
    pw.begin_seq(1);
    records::write_value(pw, WhitelistIndex{3});
  }));
  ASSERT_TRUE(holdings) << holdings.error().to_string();
  EXPECT_EQ(*holdings, DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(WhitelistIndex{3})));
  // Position 5 is one past the last variant, and the message states the valid range 0 <= i < 5.
  auto beyond = read_packed(pack("ActorAnyProtocolField", [](auto& pw) { pw.u64(5); }));
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message(), "invalid value: integer `5`, expected variant index 0 <= i < 5");
  // A `ConfigField` written as the sequence `[0, [8]]` is expected to read as index 0 with a
  // single `std::monostate` option.
  auto option = read_packed(pack("ConfigField", [](auto& pw) {
    pw.begin_seq(2);
    pw.u64(0);
    pw.begin_seq(1);
    pw.u64(8);
  }));
  ASSERT_TRUE(option) << option.error().to_string();
  EXPECT_EQ(*option, DynField::make<ConfigField>(0, std::vector<ConfigFieldParameterValue>{std::monostate{}}));
  // Both forms of a unit variant read alike.
  EXPECT_EQ(*field_from_json(R"({"GlobalField":{"CurrentTime":null}})"),
            DynField::make<GlobalField>(GlobalField::Kind::CurrentTime));
}

// Two threads each read a parser and record the address of the parser family's table. Both reads
// must succeed, and both addresses must be equal, so the table is built once and shared.
TEST(TaggedForms, OneTablePerFamilyAcrossThreads) {
  // Each thread writes only its own slot, so the vectors need no lock; `join` orders those writes
  // before the checks.
  std::vector<const FieldParserFamily::Registry*> seen(2, nullptr);
  std::vector<bool> ok(2, false);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([i, &seen, &ok] {
      auto parser = parser_from_json(R"({"CommonFieldParser":{"whitelist":["A"]}})");
      ok[static_cast<std::size_t>(i)] = parser.has_value();
      seen[static_cast<std::size_t>(i)] = &field_parser_family().registry();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(ok[0] && ok[1]);
  EXPECT_EQ(seen[0], seen[1]);
  // The table is in use: a late registration is refused.
  EXPECT_FALSE(register_field_parser_type(records::tagged_type<std::unique_ptr<FieldParser>, FieldParser, StandInAdapter<0>>()));
}

}  // namespace
}  // namespace corvane::fields
