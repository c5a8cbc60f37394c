/*
 * Gives each field-parser and field type its stored form: a Body type describing the content, and
 * an Adapter naming the tag, building the concrete object from a Body and turning an object back
 * into a Body. parser_type and field_type make family entries from these adapters, and the two
 * families are function-local statics, built on first use, to which register_* can add further
 * types. FieldParserCodec and DynFieldCodec route std::unique_ptr<FieldParser> and DynField values
 * through those families. The explicit instantiations at the end compile their readers and writers
 * in this file. Stored objects are externally tagged, for example {"GlobalFieldParser":{}}.
 */
#include "fields/tagged_forms.h"

#include <set>
#include <stdexcept>
#include <variant>

#include "fields/actor_any_protocol_field.h"
#include "fields/actor_variable.h"
#include "fields/common_field.h"
#include "fields/config_field.h"
#include "fields/global_field.h"
#include "records/compiled_codec_impl.h"
#include "records/keyed_map.h"
#include "records/record.h"

namespace corvane::fields {
namespace {

// ---- bodies of the parsers ----

struct GlobalFieldParserBody {
  // A record with no members, which the registry test shows written as {} under its tag.
  static constexpr auto describe() { return records::record<GlobalFieldParserBody>("GlobalFieldParser"); }
};

// A unit record: written as the unit value and read only from it.
struct EmptyFieldParserBody {};

// components has to be given, while fields may be absent on reading and is left out when empty on
// writing.
struct ConfigFieldParserBody {
  std::vector<ConfigFieldComponent> components;
  std::vector<ConfigFieldDeclaration> fields;

  static constexpr auto describe() {
    using namespace corvane::records;
    using B = ConfigFieldParserBody;
    return record<B>("ConfigFieldParser", field("components", &B::components),
                     field("fields", &B::fields).defaulted().skip_serializing_if([](const std::vector<ConfigFieldDeclaration>& f) {
                       return f.empty();
                     }));
  }
};

// The set of an actor's variables: a sequence of names; repetitions are dropped.
struct NameSetCodec {
  template <class W>
  static void write(W& w, const std::set<types::Identifier>& names) {
    w.begin_seq(names.size());
    for (const auto& name : names) w.str(name.as_str());
    w.end_seq();
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, std::set<types::Identifier>& out) {
    using namespace corvane::records;
    // Only a sequence is accepted, even for an empty set.
    if (t.kind != Tok::Seq) return fail(r.invalid_type(t, "a sequence", Want::Other));
    for (;;) {
      auto element = r.seq_next(t);
      if (!element) return fail(std::move(element.error()));
      // A false element marks the end of the sequence, which ends the read with success.
      if (!*element) return {};
      types::Identifier name;
      if (auto st = read_value(r, name); !st) return st;
      out.insert(std::move(name));
    }
  }
};

// Actor name to the set of its variables: a map of sequences.
using VariablesCodec = records::KeyedMapCodec<ActorVariableParser::Variables, records::Codec<types::Identifier>, NameSetCodec>;

// field_with selects VariablesCodec for the map in place of the default codec.
struct ActorVariableParserBody {
  ActorVariableParser::Variables variables;

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<ActorVariableParserBody>(
        "ActorVariableParser", field_with<VariablesCodec>("variables", &ActorVariableParserBody::variables));
  }
};

// ---- bodies of the fields ----

struct WalletHoldingsBody {
  WhitelistIndex token;
  static constexpr auto describe() {
    using namespace corvane::records;
    // The record's text is "struct variant ActorAnyProtocolField::WalletHoldings".
    return record<WalletHoldingsBody>("variant ActorAnyProtocolField::WalletHoldings",
                                      field("token", &WalletHoldingsBody::token));
  }
};
using ActorAnyProtocolFieldBody =
    std::variant<WalletHoldingsBody, std::monostate, std::monostate, std::monostate, std::monostate>;

// The pair is stored as the record's only member, pair.
struct MarketSpotBody {
  TokenIdPair pair;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<MarketSpotBody>("variant CommonField::MarketSpot", field("pair", &MarketSpotBody::pair));
  }
};
using CommonFieldBody = std::variant<MarketSpotBody>;

// Neither member is marked defaulted, unlike fields in ConfigFieldParserBody.
struct ConfigFieldBody {
  std::uint64_t index = 0;
  std::vector<ConfigFieldParameterValue> options;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<ConfigFieldBody>("ConfigField", field("index", &ConfigFieldBody::index),
                                   field("options", &ConfigFieldBody::options));
  }
};

// A one-member tuple record, written as its member alone.
struct ActorVariableBody {
  types::Identifier name;
};

}  // namespace
}  // namespace corvane::fields

namespace corvane::records {

template <>
struct Codec<fields::EmptyFieldParserBody> {
  template <class W>
  static void write(W& w, const fields::EmptyFieldParserBody&) { w.null(); }
  template <class R>
  static Status read(R& r, Token& t, fields::EmptyFieldParserBody&) {
    // Only the unit value is accepted, and a text with bad UTF-8 is reported as a UTF-8 error
    // before the type error.
    if (t.kind == Tok::Null) return {};
    if (t.kind == Tok::Str && !t.utf8_ok) return fail(r.utf8_error(t));
    return fail(r.invalid_type(t, "unit struct EmptyFieldParser", Want::Other));
  }
};

template <>
struct Codec<fields::ActorVariableBody> {
  template <class W>
  static void write(W& w, const fields::ActorVariableBody& v) { w.str(v.name.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, fields::ActorVariableBody& out) {
    // Str and Bytes are both accepted, and the text must pass Identifier::make.
    if (t.kind != Tok::Str && t.kind != Tok::Bytes) {
      return fail(r.invalid_type(t, "tuple struct ActorVariable", Want::Other));
    }
    std::string_view text;
    if (auto st = read_text(r, t, text); !st) return st;
    auto name = types::Identifier::make(text);
    if (!name) return fail(r.error(Error::custom(name.error().display())));
    out.name = std::move(*name);
    return {};
  }
};

template <>
struct Describe<fields::GlobalField::Kind> {
  static constexpr auto describe() {
    using K = fields::GlobalField::Kind;
    // The names are the stored forms, as in the test's {"GlobalField":"LastUpdate"}.
    return named_enum<K>("GlobalField", {{K::CurrentTime, "CurrentTime"}, {K::LastUpdate, "LastUpdate"}});
  }
};

template <>
struct Codec<fields::GlobalField::Kind> : NameOnlyInTextCodec<fields::GlobalField::Kind> {};

template <>
struct Describe<fields::ActorAnyProtocolFieldBody> {
  static constexpr auto describe() {
    // Only alternative 0 carries a body. Positions 1 to 4 must keep matching the Kind values that
    // the adapter's make and body rely on.
    return externally_tagged<fields::ActorAnyProtocolFieldBody>(
        "ActorAnyProtocolField", alternative<0>("WalletHoldings"), unit_alternative<1>("NetPosition"),
        unit_alternative<2>("TotalHolding"), unit_alternative<3>("Pnl"), unit_alternative<4>("TotalFees"));
  }
};

template <>
struct Describe<fields::CommonFieldBody> {
  static constexpr auto describe() {
    return externally_tagged<fields::CommonFieldBody>("CommonField", alternative<0>("MarketSpot"));
  }
};

template <>
struct Codec<fields::ActorAnyProtocolFieldBody> : VariantByPositionCodec<fields::ActorAnyProtocolFieldBody> {};
template <>
struct Codec<fields::CommonFieldBody> : VariantByPositionCodec<fields::CommonFieldBody> {};

}  // namespace corvane::records

namespace corvane::fields {
namespace {

// Records named by the parser whose single member is its whitelist.
#define CORVANE_WHITELIST_PARSER(PARSER)                                                                   \
  struct PARSER##Body {                                                                                     \
    Whitelist whitelist;                                                                                    \
    static constexpr auto describe() {                                                                      \
      return records::record<PARSER##Body>(#PARSER, records::field("whitelist", &PARSER##Body::whitelist)); \
    }                                                                                                       \
  };                                                                                                        \
  struct PARSER##Adapter {                                                                                  \
    static constexpr std::string_view tag = #PARSER;                                                        \
    using Concrete = PARSER;                                                                                \
    using Body = PARSER##Body;                                                                              \
    static std::unique_ptr<FieldParser> make(Body&& body) {                                                 \
      return std::make_unique<PARSER>(std::move(body.whitelist));                                          \
    }                                                                                                       \
    static Body body(const PARSER& parser) { return Body{parser.whitelist()}; }                            \
  };

// Each of the two generated adapters copies the parser's whitelist into its body and moves it back
// out in make.
CORVANE_WHITELIST_PARSER(ActorAnyProtocolFieldParser)
CORVANE_WHITELIST_PARSER(CommonFieldParser)
#undef CORVANE_WHITELIST_PARSER

struct GlobalFieldParserAdapter {
  static constexpr std::string_view tag = "GlobalFieldParser";
  using Concrete = GlobalFieldParser;
  using Body = GlobalFieldParserBody;
  // The body has no content, so make only builds a fresh parser.
  static std::unique_ptr<FieldParser> make(Body&&) { return std::make_unique<GlobalFieldParser>(); }
  static Body body(const GlobalFieldParser&) { return {}; }
};

struct EmptyFieldParserAdapter {
  static constexpr std::string_view tag = "EmptyFieldParser";
  using Concrete = EmptyFieldParser;
  using Body = EmptyFieldParserBody;
  // The same as the global parser, but with a body that is read only from null.
  static std::unique_ptr<FieldParser> make(Body&&) { return std::make_unique<EmptyFieldParser>(); }
  static Body body(const EmptyFieldParser&) { return {}; }
};

struct ConfigFieldParserAdapter {
  static constexpr std::string_view tag = "ConfigFieldParser";
  using Concrete = ConfigFieldParser;
  using Body = ConfigFieldParserBody;
  // Components and declarations are moved into the parser in the order the body holds them.
  static std::unique_ptr<FieldParser> make(Body&& body) {
    return std::make_unique<ConfigFieldParser>(std::move(body.components), std::move(body.fields));
  }
  static Body body(const ConfigFieldParser& parser) { return Body{parser.components(), parser.fields()}; }
};

struct ActorVariableParserAdapter {
  static constexpr std::string_view tag = "ActorVariableParser";
  using Concrete = ActorVariableParser;
  using Body = ActorVariableParserBody;
  // The variables map is moved over whole, with each actor's names already collapsed into a set by
  // NameSetCodec.
  static std::unique_ptr<FieldParser> make(Body&& body) {
    return std::make_unique<ActorVariableParser>(std::move(body.variables));
  }
  static Body body(const ActorVariableParser& parser) { return Body{parser.variables()}; }
};

using FieldValue = std::shared_ptr<const Field>;

struct GlobalFieldAdapter {
  static constexpr std::string_view tag = "GlobalField";
  using Concrete = GlobalField;
  using Body = GlobalField::Kind;
  // A GlobalField is stored as its Kind alone, so the body is the enum value.
  static FieldValue make(Body&& kind) { return std::make_shared<const GlobalField>(kind); }
  static Body body(const GlobalField& field) { return field.kind(); }
};

struct ActorAnyProtocolFieldAdapter {
  static constexpr std::string_view tag = "ActorAnyProtocolField";
  using Concrete = ActorAnyProtocolField;
  using Body = ActorAnyProtocolFieldBody;
  static FieldValue make(Body&& body) {
    // Only WalletHoldings carries data, its token.
    if (const auto* holdings = std::get_if<0>(&body)) {
      return std::make_shared<const ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(holdings->token));
    }
    // For the unit alternatives, the position is cast straight to Kind, which requires NetPosition
    // to TotalFees to have the values 1 to 4, the positions body() gives them below.
    return std::make_shared<const ActorAnyProtocolField>(static_cast<ActorAnyProtocolField::Kind>(body.index()));
  }
  static Body body(const ActorAnyProtocolField& field) {
    switch (field.kind()) {
      case ActorAnyProtocolField::Kind::WalletHoldings: return Body(std::in_place_index<0>, WalletHoldingsBody{field.token()});
      case ActorAnyProtocolField::Kind::NetPosition: return Body(std::in_place_index<1>);
      case ActorAnyProtocolField::Kind::TotalHolding: return Body(std::in_place_index<2>);
      case ActorAnyProtocolField::Kind::Pnl: return Body(std::in_place_index<3>);
      case ActorAnyProtocolField::Kind::TotalFees: return Body(std::in_place_index<4>);
    }
    // Reached only for a kind outside the listed enumerators, which is then written as position 1.
    return Body(std::in_place_index<1>);
  }
};

struct CommonFieldAdapter {
  static constexpr std::string_view tag = "CommonField";
  using Concrete = CommonField;
  using Body = CommonFieldBody;
  static FieldValue make(Body&& body) {
    // The variant has only one alternative, so std::get<0> always finds it.
    return std::make_shared<const CommonField>(CommonField::market_spot(std::get<0>(body).pair));
  }
  static Body body(const CommonField& field) { return Body(MarketSpotBody{field.pair()}); }
};

struct ConfigFieldAdapter {
  static constexpr std::string_view tag = "ConfigField";
  using Concrete = ConfigField;
  using Body = ConfigFieldBody;
  // index and options go to the constructor as read, with no further check here.
  static FieldValue make(Body&& body) { return std::make_shared<const ConfigField>(body.index, std::move(body.options)); }
  static Body body(const ConfigField& field) { return Body{field.index(), field.options()}; }
};

struct ActorVariableAdapter {
  static constexpr std::string_view tag = "ActorVariable";
  using Concrete = ActorVariable;
  using Body = ActorVariableBody;
  // The name has already been checked by Identifier::make in the body's codec.
  static FieldValue make(Body&& body) { return std::make_shared<const ActorVariable>(std::move(body.name)); }
  static Body body(const ActorVariable& field) { return Body{field.name()}; }
};

template <class Adapter>
FieldParserFamily::Type parser_type() {
  // Builds a family entry from the adapter's tag, make and body.
  return records::tagged_type<std::unique_ptr<FieldParser>, FieldParser, Adapter>();
}
template <class Adapter>
FieldFamily::Type field_type() {
  return records::tagged_type<FieldValue, Field, Adapter>();
}

}  // namespace

FieldParserFamily& field_parser_family() {
  // Built once, on the first call, and shared by every later read and write.
  static FieldParserFamily family("FieldParser", {
                                                     parser_type<ActorAnyProtocolFieldParserAdapter>(),
                                                     parser_type<ActorVariableParserAdapter>(),
                                                     parser_type<CommonFieldParserAdapter>(),
                                                     parser_type<ConfigFieldParserAdapter>(),
                                                     parser_type<EmptyFieldParserAdapter>(),
                                                     parser_type<GlobalFieldParserAdapter>(),
                                                 });
  return family;
}

FieldFamily& field_family() {
  static FieldFamily family("Field", {
                                         field_type<ActorAnyProtocolFieldAdapter>(),
                                         field_type<ActorVariableAdapter>(),
                                         field_type<CommonFieldAdapter>(),
                                         field_type<ConfigFieldAdapter>(),
                                         field_type<GlobalFieldAdapter>(),
                                     });
  return family;
}

// Passes on whatever add reports for the type.
bool register_field_parser_type(const FieldParserFamily::Type& type) { return field_parser_family().add(type); }
bool register_field_type(const FieldFamily::Type& type) { return field_family().add(type); }

}  // namespace corvane::fields

namespace corvane::fields {

struct FieldParserCodec {
  template <class W>
  static void write(W& w, const std::unique_ptr<FieldParser>& parser) {
    // A null parser cannot be written and throws std::logic_error.
    if (!parser) throw std::logic_error("an absent field parser cannot be written");
    field_parser_family().write(w, *parser);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, std::unique_ptr<FieldParser>& out) {
    return field_parser_family().read(r, t, out);
  }
};

struct DynFieldCodec {
  template <class W>
  static void write(W& w, const DynField& field) {
    field_family().write(w, field.get());
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, DynField& out) {
    // The read goes into a local pointer first, so out is replaced only on success.
    std::shared_ptr<const Field> field;
    if (auto st = field_family().read(r, t, field); !st) return st;
    out = DynField(std::move(field));
    return {};
  }
};

}  // namespace corvane::fields

namespace corvane::records {

// These instantiations compile the parser and field codecs once, in this file.
template struct CompiledWriter<std::unique_ptr<fields::FieldParser>, fields::FieldParserCodec>;
template struct CompiledReader<std::unique_ptr<fields::FieldParser>, fields::FieldParserCodec>;
template struct CompiledWriter<fields::DynField, fields::DynFieldCodec>;
template struct CompiledReader<fields::DynField, fields::DynFieldCodec>;

}  // namespace corvane::records
