/*
 * Defines the stored forms of the pool field type and its parser in the field layer's tagged
 * families. Each field kind maps to a variant alternative whose position equals its Kind value:
 * unit kinds hold monostate, payload kinds hold small record bodies. The adapters convert between
 * the live objects and these bodies in both directions. register_stored_forms hands both adapters
 * to the field layer, which then reads and writes them under "FieldUniswapV3" and
 * "UniswapV3Parser". The positions matter, because readers may name alternatives by number and the
 * adapter turns a position straight into a Kind.
 */
#include "protocols/uniswap_v3/fields/stored_forms.h"

#include <memory>
#include <optional>
#include <variant>

#include "fields/field_records.h"
#include "fields/tagged_forms.h"
#include "records/record.h"
#include "records/variant_positions.h"
#include "type_records/codecs.h"
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"

namespace corvane::uniswap_v3::fields {
namespace {

// The record names below are completed to "struct variant FieldUniswapV3::..." in messages.
struct TotalVolumeBody {
  // Stored as a whitelist index. It is resolved against the parser stored alongside it, not
  // against token symbols.
  WhitelistIndex token;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TotalVolumeBody>("variant FieldUniswapV3::TotalVolume", field("token", &TotalVolumeBody::token));
  }
};
struct TotalHoldingsBody {
  WhitelistIndex token;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TotalHoldingsBody>("variant FieldUniswapV3::TotalHoldings",
                                     field("token", &TotalHoldingsBody::token));
  }
};
struct TotalFeesBody {
  std::optional<WhitelistIndex> token;  // a missing key reads as no token
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TotalFeesBody>("variant FieldUniswapV3::TotalFees", field("token", &TotalFeesBody::token));
  }
};
struct TickLiquidityNetBody {
  // Kept verbatim as text, so "+100" is stored and read back as "+100", not normalised.
  types::SharedStr tick;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<TickLiquidityNetBody>("variant FieldUniswapV3::TickLiquidityNet",
                                        field("tick", &TickLiquidityNetBody::tick));
  }
};

// Alternative i is variant number i.
using FieldUniswapV3Body = std::variant<std::monostate, std::monostate, std::monostate, TotalVolumeBody,
                                        TotalHoldingsBody, TotalFeesBody, std::monostate, std::monostate,
                                        TickLiquidityNetBody>;

struct UniswapV3ParserBody {
  // The whitelist is the parser's only stored state; every token index in stored fields refers to
  // it.
  corvane::fields::Whitelist whitelist;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<UniswapV3ParserBody>("UniswapV3Parser", field("whitelist", &UniswapV3ParserBody::whitelist));
  }
};

}  // namespace
}  // namespace corvane::uniswap_v3::fields

namespace corvane::records {

// Names are listed in position order, which also fixes their order in "unknown variant" messages.
// unit_alternative positions hold monostate and are written as a bare name string. alternative
// positions are written as an object keyed by the name, with the record body as its value.
template <>
struct Describe<uniswap_v3::fields::FieldUniswapV3Body> {
  static constexpr auto describe() {
    return externally_tagged<uniswap_v3::fields::FieldUniswapV3Body>(
        "FieldUniswapV3", unit_alternative<0>("DexSpot"), unit_alternative<1>("Liquidity"),
        unit_alternative<2>("TotalVolumeNumeraire"), alternative<3>("TotalVolume"), alternative<4>("TotalHoldings"),
        alternative<5>("TotalFees"), unit_alternative<6>("TotalValueLocked"), unit_alternative<7>("CurrentTick"),
        alternative<8>("TickLiquidityNet"));
  }
};

// The codec selects the alternative by position. The tests show msgpack input naming the variant
// by number, such as 7 for CurrentTick.
template <>
struct Codec<uniswap_v3::fields::FieldUniswapV3Body> : VariantByPositionCodec<uniswap_v3::fields::FieldUniswapV3Body> {};

}  // namespace corvane::records

namespace corvane::uniswap_v3::fields {
namespace {

using Kind = FieldUniswapV3::Kind;

struct FieldUniswapV3Adapter {
  static constexpr std::string_view tag = "FieldUniswapV3";
  using Concrete = FieldUniswapV3;
  using Body = FieldUniswapV3Body;
  // Payload positions call the matching factory. Every other position is a unit kind, built by
  // converting the position straight to Kind, which works because alternative i is Kind value i;
  // position 7, for example, gives CurrentTick. The result is copied into a shared const object
  // for the family.
  static std::shared_ptr<const corvane::fields::Field> make(Body&& body) {
    const auto field = [&]() -> FieldUniswapV3 {
      switch (body.index()) {
        case 3: return FieldUniswapV3::total_volume(std::get<3>(body).token);
        case 4: return FieldUniswapV3::total_holdings(std::get<4>(body).token);
        case 5: return FieldUniswapV3::total_fees(std::get<5>(body).token);
        // The body is an rvalue, so its tick text is moved rather than copied.
        case 8: return FieldUniswapV3::tick_liquidity_net(std::move(std::get<8>(body).tick));
        default: return FieldUniswapV3::unit(static_cast<Kind>(body.index()));
      }
    }();
    return std::make_shared<const FieldUniswapV3>(field);
  }
  // Produces the body to write. Unit kinds get an empty alternative at their own position, so they
  // are written as a bare name.
  static Body body(const FieldUniswapV3& field) {
    switch (field.kind()) {
      case Kind::DexSpot: return Body(std::in_place_index<0>);
      case Kind::Liquidity: return Body(std::in_place_index<1>);
      case Kind::TotalVolumeNumeraire: return Body(std::in_place_index<2>);
      case Kind::TotalVolume: return Body(std::in_place_index<3>, TotalVolumeBody{field.token().value_or(WhitelistIndex{})});
      case Kind::TotalHoldings:
        return Body(std::in_place_index<4>, TotalHoldingsBody{field.token().value_or(WhitelistIndex{})});
      // The optional is kept as it is, so a total_fees field without a token is written with token
      // null.
      case Kind::TotalFees: return Body(std::in_place_index<5>, TotalFeesBody{field.token()});
      case Kind::TotalValueLocked: return Body(std::in_place_index<6>);
      case Kind::CurrentTick: return Body(std::in_place_index<7>);
      case Kind::TickLiquidityNet: return Body(std::in_place_index<8>, TickLiquidityNetBody{field.tick()});
    }
    // Reached only if kind() returns a value outside the enumerators handled above.
    throw std::logic_error("FieldUniswapV3 holds an unknown variant");
  }
};

struct UniswapV3ParserAdapter {
  static constexpr std::string_view tag = "UniswapV3Parser";
  using Concrete = UniswapV3Parser;
  using Body = UniswapV3ParserBody;
  static std::unique_ptr<corvane::fields::FieldParser> make(Body&& body) {
    // The read whitelist is moved into the new parser.
    return std::make_unique<UniswapV3Parser>(std::move(body.whitelist));
  }
  static Body body(const UniswapV3Parser& parser) { return Body{parser.whitelist()}; }
};

}  // namespace

// Both adapters are registered in one call; the result is true only when both tags end up
// registered.
bool register_stored_forms() {
  return corvane::fields::register_field_and_parser_types<FieldUniswapV3Adapter, UniswapV3ParserAdapter>();
}

}  // namespace corvane::uniswap_v3::fields
