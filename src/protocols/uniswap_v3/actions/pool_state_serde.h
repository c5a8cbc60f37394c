/*
 * Defines how a Uniswap V3 pool record and its state map to JSON fields. Small codecs do the
 * mapping: `HexUint` and `DecInt` for integers of a set width, text codecs for symbols, ids,
 * labels and addresses, and `SortedMap` for keyed maps. Each record's `Describe` specialization
 * binds its field names, in write order, to those codecs. Writing uses the live records. Reading
 * fills a `StateForm` or `ProtocolForm` described with the same field names and order, validates
 * it through `ValidatedFormCodec`, and only then turns it into a live record with `build()`. The
 * state's codecs are declared compiled (`CompiledWriter`/`CompiledReader`), and
 * `pool_state_serde.cc` instantiates their JSON members.
 */
#pragma once

// The pool protocol record and its state in the simulator's JSON text. Unsigned fixed-width
// integers are written as "0x" and lowercase hexadecimal, signed ones as decimal text; the maps of
// the state are written with text keys in ascending key order, so the same state always gives
// the same text.
//
// Position maps are keyed by a tick range; JSON keys are texts, so a range is written as
// "<lower>:<upper>" (for instance "-60:60") and read back from that form.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/codec.h"
#include "records/compiled_codec.h"
#include "records/error.h"
#include "records/keyed_map.h"
#include "records/record.h"
#include "records/tuple_codec.h"
#include "clock/clock_json.h"
#include "types/identifier.h"
#include "types/token_symbol.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions {

// The envelope keys used by `protocol_to_json` and `state_to_json` and required by their readers.
// The pool's envelope key differs from its record name "UniswapV3".
inline constexpr std::string_view kProtocolTypeName = "UniswapV3Native";
inline constexpr std::string_view kStateTypeName = "UniswapV3State";

namespace state_serde {

using records::Error;
using records::Status;
using records::Tok;
using records::Token;
using records::fail;

// Text of an unsigned value: "0x", "0o", "0b" (either letter case) or plain decimal digits, '_'
// ignored, at least one digit; none when malformed or wider than `bits`.
std::optional<U256> parse_fixed_unsigned(std::string_view text, unsigned bits);
// An optional '-' or '+' before the unsigned forms; none outside the signed range of `bits`.
std::optional<I256> parse_fixed_signed(std::string_view text, unsigned bits);

// "-60:60" for the range [-60, 60).
std::string tick_range_key(const TickRange& r);
// Accepts any two ticks in the 24-bit signed range, each in any form `parse_fixed_signed` takes
// ("0x3c:-60" included). The first character is never taken as the separator, so ":60" is refused.
std::optional<TickRange> parse_tick_range_key(std::string_view text);

// Built-in integers are widened through `uint64_t`; wide integer types are resized to 256 bits.
template <class M>
U256 to_u256(const M& v) {
  if constexpr (std::is_integral_v<M>) return U256(static_cast<std::uint64_t>(v));
  else return v.template resize<256>();
}
// For built-in integers only the low 64 bits are kept and then cast to `M`. Callers check the
// value against the codec's width first, so the cast keeps the whole value.
template <class M>
M from_u256(const U256& v) {
  if constexpr (std::is_integral_v<M>) return static_cast<M>(v.low_u64());
  else return v.template resize<M::kBits>();
}
template <class M>
I256 to_i256(const M& v) {
  if constexpr (std::is_integral_v<M>) return I256(static_cast<std::int64_t>(v));
  else return v.template resize<256>();
}
// The signed counterpart: the low 64 bits for built-in integers, otherwise a resize to `M::kBits`.
template <class M>
M from_i256(const I256& v) {
  if constexpr (std::is_integral_v<M>) return static_cast<M>(v.low_i64());
  else return v.template resize<M::kBits>();
}

// An unsigned integer of `Bits` bits (held in any wider type).
template <unsigned Bits>
struct HexUint {
  // Counts bytes, not bits: `HexUint<160>` expects "a 20 byte hex string" and `HexUint<24>`
  // expects "a 3 byte hex string".
  static std::string expecting() { return "a " + std::to_string(Bits / 8) + " byte hex string"; }
  template <class W, class M>
  static void write(W& w, const M& v) { w.str(to_u256(v).to_hex()); }
  template <class R, class M>
  static Status read(R& r, Token& t, M& out) {
    if (t.kind == Tok::Str) {
      if (!t.utf8_ok) return fail(r.utf8_error(t));
      // A string may use any form `parse_fixed_unsigned` takes (decimal, "0x", "0o" or "0b"), not
      // only the hex that `write` produces.
      auto v = parse_fixed_unsigned(t.s, Bits);
      if (!v) return fail(r.error(Error::invalid_value(records::describe_str(t.s), expecting())));
      out = from_u256<M>(*v);
      return {};
    }
    if (t.kind == Tok::UInt) {
      // A bare number must have no bit at or above `Bits`. For `Bits` = 16, 70000 >> 16 = 1, so
      // 70000 is refused. At 64 bits or more every u64 fits, and `% 64` keeps the shift count
      // valid in those instantiations, where the branch is never taken.
      if (Bits < 64 && (t.u >> (Bits % 64)) != 0)
        return fail(r.error(Error::invalid_value(records::describe_uint(t.u), expecting())));
      out = from_u256<M>(U256(t.u));
      return {};
    }
    // Negative numbers, floats, null and containers are refused as the wrong type.
    return fail(r.invalid_type(t, expecting(), records::Want::Other));
  }
};

// A signed integer of `Bits` bits, written as decimal text.
template <unsigned Bits>
struct DecInt {
  // Counts bits: `DecInt<24>` expects "a 24 bit signed integer".
  static std::string expecting() { return "a " + std::to_string(Bits) + " bit signed integer"; }
  template <class W, class M>
  static void write(W& w, const M& v) { w.str(to_i256(v).to_string()); }
  template <class R, class M>
  static Status read(R& r, Token& t, M& out) {
    std::optional<I256> v;
    std::string found;
    switch (t.kind) {
      case Tok::Str:
        if (!t.utf8_ok) return fail(r.utf8_error(t));
        v = parse_fixed_signed(t.s, Bits);
        found = records::describe_str(t.s);
        break;
      case Tok::UInt:
        // Bare numbers are turned back into decimal text so that they go through the same signed
        // range check as strings. For `DecInt<24>`, -8388608 is accepted and 8388608 is refused.
        v = parse_fixed_signed(std::to_string(t.u), Bits);
        found = records::describe_uint(t.u);
        break;
      case Tok::NegInt:
        v = parse_fixed_signed(std::to_string(t.i), Bits);
        found = records::describe_int(t.i);
        break;
      default: return fail(r.invalid_type(t, expecting(), records::Want::Other));
    }
    // `found` describes the token as it arrived (string, unsigned or negative), so the error shows
    // the input and not the text derived from it.
    if (!v) return fail(r.error(Error::invalid_value(found, expecting())));
    out = from_i256<M>(*v);
    return {};
  }
};

// A 64-bit float; null (how the JSON writer stores NaN) reads back as NaN.
using Float = records::FloatOrNull;

// Token symbols are written as their text and read back through `TokenSymbol::make`, whose error
// message becomes the read error.
struct TokenSymbolText {
  template <class W>
  static void write(W& w, const types::TokenSymbol& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, types::TokenSymbol& out) {
    std::string_view text;
    if (auto st = records::read_text(r, t, text); !st) return st;
    auto v = types::TokenSymbol::make(text);
    if (!v) return fail(r.error(Error::custom(v.error().display())));
    out = std::move(*v);
    return {};
  }
  // Used where a symbol is held in an optional, as in `ProtocolForm::token`. It reads into a
  // local, so `out` is only set after the symbol is accepted.
  template <class R>
  static Status read(R& r, Token& t, std::optional<types::TokenSymbol>& out) {
    types::TokenSymbol symbol;
    if (auto st = read(r, t, symbol); !st) return st;
    out = std::move(symbol);
    return {};
  }
};

// A pair, written as a two-element sequence, element by element with codec C.
struct PairFaults {
  static constexpr records::TupleFaults faults{"tuple struct Pair", "tuple struct Pair with 2 elements",
                                               records::SeqSurplus::AsRecord, false};
};
// Both elements of the pair go through the same codec `C`.
template <class C>
using PairOf = records::PairCodec<PairFaults, C>;

// A described record through the framework.
template <class T>
using RecordOf = records::Codec<T>;

// ---- maps ----------------------------------------------------------------------------------
// Written with text keys in ascending key order, so that equal states give equal texts; a key
// given twice takes its last value.

// Map keys that travel as decimal text of an unsigned number.
template <class K>
struct UnsignedKey {
  template <class R>
  static Status read(R& r, Token& t, K& out) {
    // A key that arrives as a number is checked only against `K`'s maximum; for `uint16_t`, 65536
    // is refused.
    if (t.kind == Tok::UInt) {
      if (t.u > std::numeric_limits<K>::max())
        return fail(r.error(Error::invalid_value(records::describe_uint(t.u), records::int_name<K>())));
      out = static_cast<K>(t.u);
      return {};
    }
    std::string_view text;
    if (auto st = records::read_text(r, t, text); !st) return st;
    std::uint64_t v = 0;
    // Text keys must be 1 to 19 ASCII digits. 19 digits are at most 9999999999999999999, below
    // 2^64, so `v * 10 + digit` cannot overflow. Signs, prefixes and underscores are refused.
    bool ok = !text.empty() && text.size() <= 19;
    for (size_t i = 0; ok && i < text.size(); ++i) {
      ok = text[i] >= '0' && text[i] <= '9';
      v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    // After the digit check, the value must also fit `K`: "65536" is refused for a `uint16_t` key.
    if (!ok || v > std::numeric_limits<K>::max())
      return fail(r.error(Error::invalid_value(records::describe_str(text), records::int_name<K>())));
    out = static_cast<K>(v);
    return {};
  }
};

// Owner addresses: "0x" and 40 lowercase hexadecimal digits.
struct OwnerText {
  using Key = Owner;
  // The description that a key error shows when the text does not parse as an owner.
  static constexpr std::string_view expecting = "an Ethereum address";
  static std::string text(const Owner& o) { return address_text(o); }
  static std::optional<Owner> parse(std::string_view text) { return parse_address_text(text); }
};
using OwnerKey = records::TextKey<OwnerText>;

// Tick ranges: "<lower>:<upper>", ordered by lower, then upper tick.
struct TickRangeText {
  using Key = TickRange;
  // The description that a key error shows when `parse_tick_range_key` refuses the text.
  static constexpr std::string_view expecting = "a tick range \"lower:upper\"";
  static std::string text(const TickRange& r) { return tick_range_key(r); }
  static std::optional<TickRange> parse(std::string_view text) { return parse_tick_range_key(text); }
};
// Orders ranges by number, not by key text, so 9:20 is written before 10:20 even though the text
// "10:20" sorts before "9:20".
struct TickRangeLess {
  bool operator()(const TickRange& a, const TickRange& b) const {
    return a.lower != b.lower ? a.lower < b.lower : a.upper < b.upper;
  }
};

// Position labels, ordered by their text.
struct LabelKey {
  template <class R>
  static Status read(R& r, Token& t, types::SharedStr& out) { return ArcStrCodec::read(r, t, out); }
};
struct LabelLess {
  // Compares label contents, so two distinct shared strings with the same text count as equal
  // keys.
  bool operator()(const types::SharedStr& a, const types::SharedStr& b) const { return a.as_str() < b.as_str(); }
};

// `std::less<>` compares the key type itself, so integer keys such as tick indexes are written in
// numeric order (-60, 0, 60) rather than in the order of their decimal texts.
template <class Map, class KeyCodec, class ValueCodec, class Less = std::less<>>
using SortedMap = records::KeyedMapCodec<Map, KeyCodec, ValueCodec, records::SortedByKey<Less>>;

// Owner -> tick range -> record maps (the pool's positions, the collector's position metrics).
template <class Record>
using OwnerRangeMapCodec = SortedMap<
    std::unordered_map<Owner, std::unordered_map<TickRange, Record, TickRangeHash>, OwnerHash>, OwnerKey,
    SortedMap<std::unordered_map<TickRange, Record, TickRangeHash>, records::TextKey<TickRangeText>, RecordOf<Record>,
              TickRangeLess>>;
using PositionsCodec = OwnerRangeMapCodec<Position>;
using MetricsPositionsCodec = OwnerRangeMapCodec<PositionMetrics>;

// The collector's labels (owner -> label -> range).
using LabeledPositionsCodec =
    SortedMap<LabeledPositions, OwnerKey, SortedMap<LabelMap, LabelKey, RecordOf<TickRange>, LabelLess>>;

// Integer keys, written as their decimal text.
using TicksMapCodec = SortedMap<TicksMap, DecInt<24>, RecordOf<Tick>>;
using TickBitmapCodec = SortedMap<TickBitmap, DecInt<16>, HexUint<256>>;
using ObservationArrayCodec = SortedMap<ObservationArray, UnsignedKey<std::uint16_t>, RecordOf<Observation>>;
using TicksLiquidityNetCodec = SortedMap<TicksLiquidityNet, DecInt<24>, DecInt<128>>;

// ---- the forms that are read (checked as a whole before they become a state or a pool) -------

struct StateForm {
  // The fields carry the same names and order as `UniswapV3State`: `describe_state` describes
  // both, and `build` passes them on in this order.
  U128 liquidity;
  Pair<U256> fee_growth_global_x128;
  Pair<U128> protocol_fees;
  Positions positions;
  TicksMap ticks;
  TickBitmap tick_bitmap;
  ObservationArray observations;
  Slot0 slot0;
  UniswapV3MetricsCollector metrics_collector;

  // The form's maps are moved into the state, so the form is only good for destruction after this.
  UniswapV3State build() &&;
};

// A pool as it is read. Id and symbols are held in optionals to be filled by `IdText` and
// `TokenSymbolText`'s optional overload; `build` relies on them being set.
struct ProtocolForm {
  std::optional<types::IdentifierOrAddr> id;
  Pair<std::optional<types::TokenSymbol>> token;
  // Decimals, fee and spacing start at zero before the read overwrites them. A fee or spacing left
  // invalid is refused by `validate_form`.
  Pair<std::uint8_t> token_decimals{};
  std::uint32_t fee = 0;
  TickIndex tick_spacing = 0;
  U128 max_liquidity_per_tick;
  StateForm initial_state;

  UniswapV3 build() &&;
};

// What a pool or state read from outside must satisfy before any action runs on it (the checks
// of `validate_pool` / `validate_state`); a form that fails them is not read.
tl::expected<void, GenericError> validate_form(const StateForm& form);
// Checks only the pool's own fee and tick spacing, in that order. The nested state passed its own
// check as it was read through `Codec<StateForm>`.
tl::expected<void, GenericError> validate_form(const ProtocolForm& form);

// Reads only into an optional, filled after `IdentifierOrAddr::from_str` accepts the text. A
// refused text leaves `out` unchanged and reports the parser's message.
struct IdText {
  template <class W>
  static void write(W& w, const types::IdentifierOrAddr& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, std::optional<types::IdentifierOrAddr>& out) {
    std::string_view text;
    if (auto st = records::read_text(r, t, text); !st) return st;
    auto v = types::IdentifierOrAddr::from_str(text);
    if (!v) return fail(r.error(Error::custom(v.error().display())));
    out = std::move(*v);
    return {};
  }
};

// Shared texts written as plain strings; used for the collector's id.
struct ArcText {
  template <class W>
  static void write(W& w, const types::SharedStr& v) { w.str(v.as_str()); }
  template <class R>
  static Status read(R& r, Token& t, types::SharedStr& out) { return ArcStrCodec::read(r, t, out); }
};

// An optional shared text: the text or null.
struct OptArcText {
  template <class W>
  static void write(W& w, const std::optional<types::SharedStr>& v) {
    // An absent text is written as null, which `read` maps back to an empty optional.
    if (v) {
      w.str(v->as_str());
    } else {
      w.null();
    }
  }
  template <class R>
  static Status read(R& r, Token& t, std::optional<types::SharedStr>& out) {
    // Null clears the optional. Any other token must be a text that `ArcStrCodec` accepts, and it
    // is read into a local first, so a failed read leaves `out` unchanged.
    if (t.kind == Tok::Null) {
      out.reset();
      return {};
    }
    types::SharedStr text;
    if (auto st = ArcStrCodec::read(r, t, text); !st) return st;
    out = std::move(text);
    return {};
  }
};

}  // namespace state_serde

// ---- whole-record helpers -----------------------------------------------------------------------

// The registry envelopes: {"UniswapV3Native": <pool>} and {"UniswapV3State": <state>}.
std::string protocol_to_json(const UniswapV3& pool);
// Fails on a bad envelope, a bad field, or a pool or state that fails `validate_form`.
records::Result<UniswapV3> protocol_from_json(std::string_view text);
std::string state_to_json(const UniswapV3State& state);
records::Result<UniswapV3State> state_from_json(std::string_view text);

// The bare records, without envelope.
std::string pool_record_to_json(const UniswapV3& pool);
// Reads the record without its envelope, with the same validation as the envelope form.
records::Result<UniswapV3> pool_record_from_json(std::string_view text);
std::string state_record_to_json(const UniswapV3State& state);
records::Result<UniswapV3State> state_record_from_json(std::string_view text);

}  // namespace corvane::uniswap_v3::actions

// ---- record descriptions --------------------------------------------------------------------------

namespace corvane::records {

// The widths match the pool's fields: a 160-bit square-root price, a 24-bit signed tick, 16-bit
// observation index and cardinalities, and an 8-bit protocol fee. `unlocked` uses the default
// codec.
template <>
struct Describe<uniswap_v3::Slot0> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<Slot0>("Slot0", field_with<HexUint<160>>("sqrt_price_x96", &Slot0::sqrt_price_x96),
                         field_with<DecInt<24>>("tick", &Slot0::tick),
                         field_with<HexUint<16>>("observation_index", &Slot0::observation_index),
                         field_with<HexUint<16>>("observation_cardinality", &Slot0::observation_cardinality),
                         field_with<HexUint<16>>("observation_cardinality_next", &Slot0::observation_cardinality_next),
                         field_with<HexUint<8>>("fee_protocol", &Slot0::fee_protocol),
                         field("unlocked", &Slot0::unlocked));
  }
};

// `liquidity_net` is signed and written in decimal, while `liquidity_gross` is unsigned hex;
// `tick_cumulative_outside` is held to 56 signed bits.
template <>
struct Describe<uniswap_v3::Tick> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<Tick>("Tick", field_with<HexUint<128>>("liquidity_gross", &Tick::liquidity_gross),
                        field_with<DecInt<128>>("liquidity_net", &Tick::liquidity_net),
                        field_with<PairOf<HexUint<256>>>("fee_growth_outside_x128", &Tick::fee_growth_outside_x128),
                        field_with<DecInt<56>>("tick_cumulative_outside", &Tick::tick_cumulative_outside),
                        field_with<HexUint<160>>("seconds_per_liquidity_outside_x128",
                                                 &Tick::seconds_per_liquidity_outside_x128),
                        field_with<HexUint<32>>("seconds_outside", &Tick::seconds_outside),
                        field("initialized", &Tick::initialized));
  }
};

// `tick_cumulative` shares the 56-bit signed width of `Tick::tick_cumulative_outside`.
template <>
struct Describe<uniswap_v3::Observation> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<Observation>("Observation",
                               field_with<HexUint<32>>("block_timestamp", &Observation::block_timestamp),
                               field_with<DecInt<56>>("tick_cumulative", &Observation::tick_cumulative),
                               field_with<HexUint<160>>("seconds_per_liquidity_cumulative_x128",
                                                        &Observation::seconds_per_liquidity_cumulative_x128),
                               field("initialized", &Observation::initialized));
  }
};

// The two fee growths and the two owed amounts are each written as a two-element sequence.
template <>
struct Describe<uniswap_v3::Position> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<uniswap_v3::Position>(
        "Position", field_with<HexUint<128>>("liquidity", &uniswap_v3::Position::liquidity),
        field_with<PairOf<HexUint<256>>>("fee_growth_inside_last_x128", &uniswap_v3::Position::fee_growth_inside_last_x128),
        field_with<PairOf<HexUint<128>>>("tokens_owed", &uniswap_v3::Position::tokens_owed));
  }
};

// This record form, with "lower" and "upper" fields, is used where a range is a value (the targets
// of labeled positions). Where a range is a map key, it uses the "lower:upper" text instead.
template <>
struct Describe<uniswap_v3::TickRange> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<TickRange>("TickRange", field_with<DecInt<24>>("lower", &TickRange::lower),
                             field_with<DecInt<24>>("upper", &TickRange::upper));
  }
};

// The floats go through `Float`, so a NaN that the writer stores as null reads back as NaN.
// `last_block` uses its default codec.
template <>
struct Describe<uniswap_v3::ProtocolLvr> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<ProtocolLvr>("ProtocolLvr", field("last_block", &ProtocolLvr::last_block),
                               field_with<Float>("last_price", &ProtocolLvr::last_price),
                               field_with<Float>("last_price_before", &ProtocolLvr::last_price_before),
                               field_with<Float>("current_vol_delta", &ProtocolLvr::current_vol_delta),
                               field_with<Float>("volatility", &ProtocolLvr::volatility));
  }
};

// All three values are floats with the same NaN handling as `ProtocolLvr`.
template <>
struct Describe<uniswap_v3::PositionLvr> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    return record<PositionLvr>("PositionLvr", field_with<Float>("active_liquidity", &PositionLvr::active_liquidity),
                               field_with<Float>("last_delta", &PositionLvr::last_delta),
                               field_with<Float>("lvr", &PositionLvr::lvr));
  }
};

// The opening price is a float and the liquidity a 128-bit hex value.
template <>
struct Describe<uniswap_v3::ImpermanentLossOpenPosition> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    using P = ImpermanentLossOpenPosition;
    return record<P>("ImpermanentLossOpenPosition", field_with<Float>("price", &P::price),
                     field_with<HexUint<128>>("liquidity", &P::liquidity));
  }
};

// `label` may be null. `il_open_positions`, `lvr` and `last_lvr_update` use the codecs their own
// types provide.
template <>
struct Describe<uniswap_v3::PositionMetrics> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    using M = PositionMetrics;
    return record<M>("PositionMetrics", field_with<OptArcText>("label", &M::label),
                     field_with<PairOf<HexUint<128>>>("tokens_owed", &M::tokens_owed),
                     field_with<PairOf<HexUint<128>>>("fees_owed", &M::fees_owed),
                     field_with<PairOf<HexUint<256>>>("fee_growth_inside_last_x128", &M::fee_growth_inside_last_x128),
                     field_with<HexUint<128>>("liquidity", &M::liquidity),
                     field_with<PairOf<HexUint<128>>>("tokens_collected", &M::tokens_collected),
                     field_with<PairOf<HexUint<128>>>("fees_collected", &M::fees_collected),
                     field("il_open_positions", &M::il_open_positions),
                     field_with<Float>("abs_pl_num", &M::abs_pl_num),
                     field_with<PairOf<Float>>("price_range", &M::price_range),
                     field_with<PairOf<Float>>("sqrt_price_range", &M::sqrt_price_range),
                     field_with<Float>("initial_sqrt_price", &M::initial_sqrt_price),
                     field_with<Float>("current_unscaled_lvr", &M::current_unscaled_lvr), field("lvr", &M::lvr),
                     field("last_lvr_update", &M::last_lvr_update));
  }
};

// `fee` is a 24-bit hex value: 3000 is read back from "0xbb8", from "3000" or from the number
// 3000, and 16777216 (2^24) is refused. The `positions` and `labeled_positions` maps are written
// in sorted key order, as the header's opening comment requires.
template <>
struct Describe<uniswap_v3::UniswapV3MetricsCollector> {
  static constexpr auto describe() {
    using namespace uniswap_v3;
    using namespace uniswap_v3::actions;
    using namespace uniswap_v3::actions::state_serde;
    using C = UniswapV3MetricsCollector;
    return record<C>("UniswapV3MetricsCollector", field_with<ArcText>("id", &C::id),
                     field_with<HexUint<24>>("fee", &C::fee), field_with<DecInt<24>>("tick_spacing", &C::tick_spacing),
                     field_with<PairOf<TokenSymbolText>>("tokens", &C::tokens),
                     field_with<PairOf<Codec<std::uint8_t>>>("token_decimals", &C::token_decimals),
                     field_with<DecInt<24>>("last_tick", &C::last_tick),
                     field_with<HexUint<128>>("last_liquidity", &C::last_liquidity),
                     field_with<HexUint<160>>("last_sqrt_price_x96", &C::last_sqrt_price_x96),
                     field_with<TicksLiquidityNetCodec>("ticks_liquidity_net", &C::ticks_liquidity_net),
                     field_with<PairOf<Float>>("total_volume", &C::total_volume),
                     field_with<PairOf<Float>>("total_fee", &C::total_fee), field("lvr", &C::lvr),
                     field_with<MetricsPositionsCodec>("positions", &C::positions),
                     field_with<LabeledPositionsCodec>("labeled_positions", &C::labeled_positions));
  }
};

// The state is described twice: the live record for writing, the form (same names, same order)
// for reading.
template <class S>
constexpr auto describe_state() {
  using namespace uniswap_v3;
  using namespace uniswap_v3::actions;
  using namespace uniswap_v3::actions::state_serde;
  // `slot0` and `metrics_collector` use the `Describe` specializations above. The same list serves
  // the live state and the form, so the field names cannot drift between the writer and the
  // reader.
  return record<S>("UniswapV3State", field_with<HexUint<128>>("liquidity", &S::liquidity),
                   field_with<PairOf<HexUint<256>>>("fee_growth_global_x128", &S::fee_growth_global_x128),
                   field_with<PairOf<HexUint<128>>>("protocol_fees", &S::protocol_fees),
                   field_with<PositionsCodec>("positions", &S::positions),
                   field_with<TicksMapCodec>("ticks", &S::ticks),
                   field_with<TickBitmapCodec>("tick_bitmap", &S::tick_bitmap),
                   field_with<ObservationArrayCodec>("observations", &S::observations), field("slot0", &S::slot0),
                   field("metrics_collector", &S::metrics_collector));
}

template <>
struct Describe<uniswap_v3::UniswapV3State> {
  // Drives writing through `CompiledWriter`.
  static constexpr auto describe() { return describe_state<uniswap_v3::UniswapV3State>(); }
};
template <>
struct Describe<uniswap_v3::actions::state_serde::StateForm> {
  // Drives reading; the result is then checked by `ValidatedFormCodec`.
  static constexpr auto describe() { return describe_state<uniswap_v3::actions::state_serde::StateForm>(); }
};

// Every reader of a pool state (JSON, MessagePack, buffered content; bare or inside a pool, a
// shared state or a simulator) refuses a state that could not be run, with the check's message at
// the position where the record ends.
template <class Form>
struct ValidatedFormCodec : RecordCodec<Form> {
  template <class R>
  static Status read(R& r, Token& t, Form& out) {
    // A structural error is returned as it is, so validation only ever sees a fully read form.
    if (auto st = RecordCodec<Form>::read(r, t, out); !st) return st;
    if (auto ok = uniswap_v3::actions::state_serde::validate_form(out); !ok) {
      // The check's message becomes a custom error. `out` keeps the values that were read, and the
      // caller gets the failure.
      return fail(r.error(Error::custom(ok.error().message())));
    }
    return {};
  }
};
// The state is the bulk of every stored pool: its readers and writers are compiled once, in
// pool_state_serde.cc, and everything that holds a state calls them.
template <>
struct Codec<uniswap_v3::UniswapV3State, void> : CompiledWriter<uniswap_v3::UniswapV3State> {};
// A state nested in a pool's `initial_state` is also read through this codec, so it is validated
// before `ProtocolForm`'s own check runs.
template <>
struct Codec<uniswap_v3::actions::state_serde::StateForm, void>
    : CompiledReader<uniswap_v3::actions::state_serde::StateForm, ValidatedFormCodec<uniswap_v3::actions::state_serde::StateForm>> {};

// The pool's seven fields, then any `extra` fields of a record that carries more.
template <class P, class Id, class Tokens, class... Extra>
constexpr auto describe_protocol(Extra... extra) {
  using namespace uniswap_v3;
  using namespace uniswap_v3::actions;
  using namespace uniswap_v3::actions::state_serde;
  // The pool and its form share the record name "UniswapV3" and these seven fields in this order.
  // `Id` and `Tokens` choose the codecs for the id and the symbols, and `initial_state` goes
  // through the state or form `Codec`.
  return record<P>("UniswapV3", field_with<Id>("id", &P::id), field_with<PairOf<Tokens>>("token", &P::token),
                   field_with<PairOf<Codec<std::uint8_t>>>("token_decimals", &P::token_decimals),
                   field_with<HexUint<24>>("fee", &P::fee), field_with<DecInt<24>>("tick_spacing", &P::tick_spacing),
                   field_with<HexUint<128>>("max_liquidity_per_tick", &P::max_liquidity_per_tick),
                   field("initial_state", &P::initial_state), extra...);
}

template <>
struct Describe<uniswap_v3::UniswapV3> {
  static constexpr auto describe() {
    using namespace uniswap_v3::actions::state_serde;
    // Writing: `IdText` and `TokenSymbolText` write the id and symbols as plain text.
    return describe_protocol<uniswap_v3::UniswapV3, IdText, TokenSymbolText>();
  }
};
template <>
struct Describe<uniswap_v3::actions::state_serde::ProtocolForm> {
  static constexpr auto describe() {
    using namespace uniswap_v3::actions::state_serde;
    // Reading uses the same codecs, but through their overloads that fill the form's optionals.
    return describe_protocol<ProtocolForm, IdText, TokenSymbolText>();
  }
};
// Every `ProtocolForm` read, bare or in an envelope, ends with `validate_form`.
template <>
struct Codec<uniswap_v3::actions::state_serde::ProtocolForm, void>
    : CompiledReader<uniswap_v3::actions::state_serde::ProtocolForm, ValidatedFormCodec<uniswap_v3::actions::state_serde::ProtocolForm>> {};

}  // namespace corvane::records

