/*
 * Defines how FieldActorUniswapV3 and ActorUniswapV3Parser are stored through the records library.
 * Writing turns a field into FieldBody, a std::variant with one alternative per kind, whose member
 * record holds that kind's token and position. Reading picks the alternative by its externally
 * tagged variant name, or in a binary format by its index, then rebuilds the field with field_of.
 * The parser is stored as a one-member record of its whitelist. The two adapters hand these
 * conversions to register_field_and_parser_types, which register_stored_forms calls to add both
 * tags to the process-wide families.
 */
#include "protocols/uniswap_v3/actor_fields/stored_forms.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "fields/field_records.h"
#include "fields/tagged_forms.h"
#include "records/record.h"
#include "records/variant_positions.h"
#include "protocols/uniswap_v3/actor_fields/actor_field.h"
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"

namespace corvane::uniswap_v3::actor_fields {
namespace {

// A position label as stored: a one-member tuple record of its text, which formats write as
// the text alone.
struct Label {
  // Shared string of the label. An empty text is still a present label, distinct from an absent
  // position.
  SharedStr text;
};

// The record names of the variants' member records: read errors name them as
// "struct variant FieldActorUniswapV3::<Variant>".
constexpr std::array<std::string_view, FieldActorUniswapV3::kKindCount> kVariantRecordNames{{
    "variant FieldActorUniswapV3::ActiveLiquidity",
    "variant FieldActorUniswapV3::Liquidity",
    "variant FieldActorUniswapV3::TokenAmount",
    "variant FieldActorUniswapV3::NetPosition",
    "variant FieldActorUniswapV3::TotalFees",
    "variant FieldActorUniswapV3::FeesNotCollected",
    "variant FieldActorUniswapV3::FeesCollected",
    "variant FieldActorUniswapV3::AbsImpermanentLoss",
    "variant FieldActorUniswapV3::PercImpermanentLoss",
    "variant FieldActorUniswapV3::StaticPtfValue",
    "variant FieldActorUniswapV3::PermanentLoss",
    "variant FieldActorUniswapV3::LossVersusRebalancing",
    "variant FieldActorUniswapV3::LowerBoundPrice",
    "variant FieldActorUniswapV3::UpperBoundPrice",
    "variant FieldActorUniswapV3::InRange",
}};

template <std::size_t I>
struct OptionalPositionBody {
  std::optional<Label> position;
  static constexpr auto describe() {
    return records::record<OptionalPositionBody>(kVariantRecordNames[I],
                                                 records::field("position", &OptionalPositionBody::position));
  }
};

// Used only for Liquidity. The position is not optional, so a stored Liquidity without one fails
// to read with "missing field `position`".
template <std::size_t I>
struct RequiredPositionBody {
  Label position;
  static constexpr auto describe() {
    return records::record<RequiredPositionBody>(kVariantRecordNames[I],
                                                 records::field("position", &RequiredPositionBody::position));
  }
};

// Used only for TokenAmount: the token is required and the position optional. The members are
// described token first, which is the order a sequence form must follow.
template <std::size_t I>
struct TokenBody {
  WhitelistIndex token;
  std::optional<Label> position;
  static constexpr auto describe() {
    return records::record<TokenBody>(kVariantRecordNames[I], records::field("token", &TokenBody::token),
                                      records::field("position", &TokenBody::position));
  }
};

// Used for the two fee kinds, where both token and position may be absent; a missing map key reads
// as absent.
template <std::size_t I>
struct OptionalTokenBody {
  std::optional<WhitelistIndex> token;
  std::optional<Label> position;
  static constexpr auto describe() {
    return records::record<OptionalTokenBody>(kVariantRecordNames[I],
                                              records::field("token", &OptionalTokenBody::token),
                                              records::field("position", &OptionalTokenBody::position));
  }
};

// Alternative I is the kind of variant index I.
using FieldBody =
    std::variant<OptionalPositionBody<0>, RequiredPositionBody<1>, TokenBody<2>, OptionalPositionBody<3>,
                 OptionalPositionBody<4>, OptionalTokenBody<5>, OptionalTokenBody<6>, OptionalPositionBody<7>,
                 OptionalPositionBody<8>, OptionalPositionBody<9>, OptionalPositionBody<10>, OptionalPositionBody<11>,
                 OptionalPositionBody<12>, OptionalPositionBody<13>, OptionalPositionBody<14>>;
// Keeps the alternative count equal to kKindCount, which sizes body_of's maker table and the
// record-name array.
static_assert(std::variant_size_v<FieldBody> == FieldActorUniswapV3::kKindCount);

// Absent maps to absent both ways, and a present label keeps its exact text, including an empty
// one.
std::optional<SharedStr> label_text(const std::optional<Label>& label) {
  return label ? std::optional<SharedStr>(label->text) : std::nullopt;
}
std::optional<Label> stored_label(const std::optional<SharedStr>& text) {
  return text ? std::optional<Label>(Label{*text}) : std::nullopt;
}

template <std::size_t I>
FieldActorUniswapV3 field_of(const OptionalPositionBody<I>& body) {
  return FieldActorUniswapV3::of_position(static_cast<FieldActorUniswapV3::Kind>(I), label_text(body.position));
}
// Only alternative 1 has this shape, so it always builds a liquidity field.
template <std::size_t I>
FieldActorUniswapV3 field_of(const RequiredPositionBody<I>& body) {
  return FieldActorUniswapV3::liquidity(body.position.text);
}
// Only alternative 2 has this shape, so it always builds token_amount. The token index is passed
// on unchecked.
template <std::size_t I>
FieldActorUniswapV3 field_of(const TokenBody<I>& body) {
  return FieldActorUniswapV3::token_amount(body.token, label_text(body.position));
}
// Alternatives 5 and 6 have this shape; make receives the kind from I, so one overload serves both
// fee kinds.
template <std::size_t I>
FieldActorUniswapV3 field_of(const OptionalTokenBody<I>& body) {
  return FieldActorUniswapV3::make(static_cast<FieldActorUniswapV3::Kind>(I), body.token, label_text(body.position));
}

template <std::size_t I>
FieldBody body_at(const FieldActorUniswapV3& field) {
  using Body = std::variant_alternative_t<I, FieldBody>;
  // Value-initialised, so any member this branch does not set keeps its default.
  Body body{};
  if constexpr (std::is_same_v<Body, RequiredPositionBody<I>>) {
    body.position = Label{*field.position()};
  } else {
    body.position = stored_label(field.position());
    if constexpr (std::is_same_v<Body, TokenBody<I>>) body.token = *field.token();
    if constexpr (std::is_same_v<Body, OptionalTokenBody<I>>) body.token = field.token();
  }
  // in_place_index stores exactly alternative I, even where several alternatives come from the
  // same template.
  return FieldBody(std::in_place_index<I>, std::move(body));
}

// Builds at compile time a table of body_at<0> through body_at<kKindCount-1>, then indexes it with
// the field's variant_index at run time, which must therefore lie below kKindCount. For example,
// an InRange field with index 14 runs body_at<14> and yields OptionalPositionBody<14>.
FieldBody body_of(const FieldActorUniswapV3& field) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    using Maker = FieldBody (*)(const FieldActorUniswapV3&);
    constexpr std::array<Maker, sizeof...(I)> makers{&body_at<I>...};
    return makers[field.variant_index()](field);
  }(std::make_index_sequence<FieldActorUniswapV3::kKindCount>{});
}

// Stored record of the parser. Its one member is the whitelist, and it is named
// "ActorUniswapV3Parser" in errors such as "expected struct ActorUniswapV3Parser with 1 element".
struct ActorUniswapV3ParserBody {
  corvane::fields::Whitelist whitelist;
  static constexpr auto describe() {
    return records::record<ActorUniswapV3ParserBody>("ActorUniswapV3Parser",
                                                     records::field("whitelist", &ActorUniswapV3ParserBody::whitelist));
  }
};

}  // namespace
}  // namespace corvane::uniswap_v3::actor_fields

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actor_fields::Label> {
  // Used in type errors; for example, a position of 5 reports "invalid type: integer `5`, expected
  // tuple struct ArcStr".
  static constexpr std::string_view expecting = "tuple struct ArcStr";

  template <class W>
  static void write(W& w, const uniswap_v3::actor_fields::Label& label) {
    // Always written as a bare string, never as a one-element sequence.
    w.str(label.text.as_str());
  }
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actor_fields::Label& out) {
    // A plain string is read directly. Anything else must be a one-element tuple holding one
    // string, as in ["lp1"]; an empty sequence gives "invalid length 0, expected tuple struct
    // ArcStr with 1 element".
    if (t.kind == Tok::Str) return read_text(r, t, out);
    static constexpr TupleFaults kFaults{expecting, "tuple struct ArcStr with 1 element", SeqSurplus::AsRecord, false};
    return read_tuple<1>(r, t, kFaults, [&](std::size_t) -> Status {
      auto element = r.next();
      if (!element) return fail(std::move(element.error()));
      // An element inside the tuple that is not a string is rejected as a type error expecting "a
      // string".
      if (element->kind != Tok::Str) return fail(r.invalid_type(*element, "a string", Want::Other));
      return read_text(r, *element, out);
    });
  }

 private:
  template <class R>
  static Status read_text(R& r, Token& t, uniswap_v3::actor_fields::Label& out) {
    // Text whose bytes are not valid UTF-8 fails instead of being stored; valid text is copied
    // into a SharedStr.
    if (!t.utf8_ok) return fail(r.utf8_error(t));
    out.text = types::SharedStr(t.s);
    return {};
  }
};

template <>
struct Describe<uniswap_v3::actor_fields::FieldBody> {
  static constexpr auto describe() {
    // Names the alternatives in index order. This order must match FieldBody and
    // kVariantRecordNames, because the name read selects the alternative at its position. The
    // "unknown variant" error lists the names in this same order.
    return externally_tagged<uniswap_v3::actor_fields::FieldBody>(
        "FieldActorUniswapV3", alternative<0>("ActiveLiquidity"), alternative<1>("Liquidity"),
        alternative<2>("TokenAmount"), alternative<3>("NetPosition"), alternative<4>("TotalFees"),
        alternative<5>("FeesNotCollected"), alternative<6>("FeesCollected"), alternative<7>("AbsImpermanentLoss"),
        alternative<8>("PercImpermanentLoss"), alternative<9>("StaticPtfValue"), alternative<10>("PermanentLoss"),
        alternative<11>("LossVersusRebalancing"), alternative<12>("LowerBoundPrice"),
        alternative<13>("UpperBoundPrice"), alternative<14>("InRange"));
  }
};

// Every variant is a struct variant, so a bare variant name (or, in a binary format, a bare
// variant index) names a variant in a shape it cannot have; the error says which shape it needs.
template <>
struct Codec<uniswap_v3::actor_fields::FieldBody> {
  using Body = uniswap_v3::actor_fields::FieldBody;
  using Base = VariantByPositionCodec<Body>;

  template <class W>
  static void write(W& w, const Body& body) {
    Base::write(w, body);
  }
  template <class R>
  static Status read(R& r, Token& t, Body& out) {
    // A string counts as a bare unit variant only when it is a known variant name. An unknown name
    // falls through to Base::read, which reports "unknown variant".
    const bool bare_name = (t.kind == Tok::Str && t.utf8_ok && VariantCodec<Body>::find(t.s) >= 0);
    // An integer counts as a bare index only in formats that are not human-readable, and only
    // below the alternative count. An index of 15 falls through, and Base reports "expected
    // variant index 0 <= i < 15".
    const bool bare_index = (t.kind == Tok::UInt && !r.human_readable() && t.u < std::variant_size_v<Body>);
    if (bare_name || bare_index) return fail(r.error(Error::invalid_type("unit variant", "struct variant")));
    return Base::read(r, t, out);
  }
};

}  // namespace corvane::records

namespace corvane::uniswap_v3::actor_fields {
namespace {

// Adapter for the field family. tag is the outer key of the stored form, make rebuilds a shared
// const field from whichever alternative was read, and body converts the other way for writing.
struct FieldActorUniswapV3Adapter {
  static constexpr std::string_view tag = "FieldActorUniswapV3";
  using Concrete = FieldActorUniswapV3;
  using Body = FieldBody;
  static std::shared_ptr<const corvane::fields::Field> make(Body&& body) {
    return std::visit([](const auto& b) { return std::make_shared<const FieldActorUniswapV3>(field_of(b)); }, body);
  }
  static Body body(const FieldActorUniswapV3& field) { return body_of(field); }
};

struct ActorUniswapV3ParserAdapter {
  static constexpr std::string_view tag = "ActorUniswapV3Parser";
  using Concrete = ActorUniswapV3Parser;
  using Body = ActorUniswapV3ParserBody;
  // Moves the whitelist read from storage into a new parser.
  static std::unique_ptr<corvane::fields::FieldParser> make(Body&& body) {
    return std::make_unique<ActorUniswapV3Parser>(std::move(body.whitelist));
  }
  // Copies the parser's whitelist into the stored record.
  static Body body(const ActorUniswapV3Parser& parser) { return Body{parser.whitelist()}; }
};

}  // namespace

// Registers both adapters in one call and passes on whatever register_field_and_parser_types
// reports.
bool register_stored_forms() {
  return corvane::fields::register_field_and_parser_types<FieldActorUniswapV3Adapter, ActorUniswapV3ParserAdapter>();
}

}  // namespace corvane::uniswap_v3::actor_fields
