/*
 * Implements the JSON side of the pool and state records: the integer text parsers and tick range
 * keys that the header's codecs call, the checks a form must pass once read, and the conversion of
 * a form into a live record. Reading goes from text to a form (each field through its codec, then
 * `validate_form`) and then through `build()`, which moves the form into a `UniswapV3State` or
 * `UniswapV3`; writing goes straight from the live record. The envelope functions wrap the record
 * in a one-key map under its registered name, while the record functions read and write it bare.
 */
#include "protocols/uniswap_v3/actions/pool_state_serde.h"

#include "records/compiled_codec_impl.h"
#include "records/json.h"
#include "protocols/uniswap_v3/math/liquidity_math.h"
#include "protocols/uniswap_v3/pool/observations.h"

namespace corvane::uniswap_v3::actions {

namespace state_serde {

std::optional<U256> parse_fixed_unsigned(std::string_view text, unsigned bits) {
  unsigned radix = 10;
  // Only a leading "0" followed by a letter selects another radix. "0" alone, or "012", stays
  // decimal.
  if (text.size() >= 2 && text[0] == '0') {
    const char p = text[1];
    if (p == 'x' || p == 'X') radix = 16;
    else if (p == 'o' || p == 'O') radix = 8;
    else if (p == 'b' || p == 'B') radix = 2;
    // The prefix is dropped only for the non-decimal radixes, so "0x_ff" leaves "_ff" for the
    // digit parser with radix 16.
    if (radix != 10) text.remove_prefix(2);
  }
  // This rejects an empty remainder as well as one made only of underscores: "", "0x" and "0b__"
  // all give none, because `find_first_not_of` on an empty view is npos.
  if (text.find_first_not_of('_') == std::string_view::npos) return std::nullopt;
  auto v = parse_digits(text, radix, bits);
  if (!v) return std::nullopt;
  return *v;
}

// The sign is taken off first, and the magnitude is parsed at full 256-bit width so that the range
// check below can apply the asymmetric signed limits itself.
std::optional<I256> parse_fixed_signed(std::string_view text, unsigned bits) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto magnitude = parse_fixed_unsigned(text, 256);
  if (!magnitude) return std::nullopt;
  // The limit is 2^(bits-1). For bits = 24 it is 8388608: "-8388608" is accepted (magnitude equal
  // to half) and "8388608" is refused (magnitude not below half).
  const U256 half = U256::pow2(bits - 1);
  if (negative ? *magnitude > half : *magnitude >= half) return std::nullopt;
  // A prefixed magnitude takes the sign too, so "-0x3c" gives -60.
  return negative ? -I256::from_bits(*magnitude) : I256::from_bits(*magnitude);
}

// The inverse of `parse_tick_range_key`: {-60, 60} becomes "-60:60".
std::string tick_range_key(const TickRange& r) { return std::to_string(r.lower) + ":" + std::to_string(r.upper); }

std::optional<TickRange> parse_tick_range_key(std::string_view text) {
  // The separator follows the first character, which may be the lower tick's sign.
  const size_t colon = text.find(':', 1);
  if (colon == std::string_view::npos) return std::nullopt;
  // Each side is checked against the 24-bit signed range, so the `low_i64` narrowing below cannot
  // lose bits. The code does not require lower to be below upper.
  auto lower = parse_fixed_signed(text.substr(0, colon), 24);
  auto upper = parse_fixed_signed(text.substr(colon + 1), 24);
  if (!lower || !upper) return std::nullopt;
  return TickRange{static_cast<TickIndex>(lower->low_i64()), static_cast<TickIndex>(upper->low_i64())};
}

// Rvalue-qualified because the maps are moved out of the form. The arguments follow the field
// order of the `UniswapV3State` aggregate, so that order has to stay in step with it.
UniswapV3State StateForm::build() && {
  return UniswapV3State{liquidity,
                        fee_growth_global_x128,
                        protocol_fees,
                        std::move(positions),
                        std::move(ticks),
                        std::move(tick_bitmap),
                        std::move(observations),
                        slot0,
                        std::move(metrics_collector)};
}

tl::expected<void, GenericError> validate_form(const StateForm& form) {
  // Zero cardinality is checked first. When several checks fail, only the first failure in the
  // order cardinality, fee, tick spacing is reported.
  if (form.slot0.observation_cardinality == 0) return tl::unexpected(GenericError(observations::kZeroCardinality));
  if (auto ok = validate_fee(form.metrics_collector.fee); !ok) return ok;
  return math::validate_tick_spacing(form.metrics_collector.tick_spacing);
}

tl::expected<void, GenericError> validate_form(const ProtocolForm& form) {
  // The state inside was checked when it was read.
  if (auto ok = validate_fee(form.fee); !ok) return ok;
  return math::validate_tick_spacing(form.tick_spacing);
}

// Dereferences the optional id and both token symbols, so it relies on the reader having filled
// them.
UniswapV3 ProtocolForm::build() && {
  return UniswapV3{std::move(*id),
                   Pair<types::TokenSymbol>{std::move(*token.first), std::move(*token.second)},
                   token_decimals,
                   fee,
                   tick_spacing,
                   max_liquidity_per_tick,
                   std::move(initial_state).build()};
}

}  // namespace state_serde

namespace {

using records::Error;
using records::JsonReader;
using records::Result;
using records::Tok;

// {"<name>": <record>}: a map of exactly one entry under the registered name.
template <class Form>
Result<Form> read_envelope(std::string_view text, std::string_view name) {
  // Accepts only a map at the top level. Any other first token is reported as a type error that
  // describes the single-key map it expected.
  JsonReader r(text);
  auto t = r.next();
  if (!t) return records::fail(std::move(t.error()));
  if (t->kind != Tok::Map) return records::fail(r.invalid_type(*t, "a map with a single key", records::Want::Other));
  Form form;
  auto entry = [&](records::Token& kt) -> records::Status {
    // Any key other than the registered name is an unknown variant, and the error lists that one
    // name as the only variant allowed.
    if (kt.s != name) return records::fail(r.error(Error::unknown_variant(kt.s, &name, 1)));
    // Reads the record into the form through its `Codec`, so the form's validation runs here as
    // part of the read.
    return records::read_value(r, form);
  };
  if (auto st = records::read_single_entry(r, *t, entry); !st) return records::fail(std::move(st.error()));
  // The reader is finished after the entry, so a failure from `finish` fails the whole read rather
  // than leaving a half-read text accepted.
  if (auto st = r.finish(); !st) return records::fail(std::move(st.error()));
  return form;
}

template <class T>
std::string write_envelope(const T& value, std::string_view name) {
  std::string out;
  records::JsonWriter w(out);
  // A one-entry map, `{"<name>": <record>}`, the same shape that `read_envelope` accepts.
  w.begin_map(1);
  w.key(name);
  records::write_value(w, value);
  w.end_map();
  return out;
}

}  // namespace

std::string protocol_to_json(const UniswapV3& pool) { return write_envelope(pool, kProtocolTypeName); }

Result<UniswapV3> protocol_from_json(std::string_view text) {
  // The registered name is the protocol type name, not the record name "UniswapV3" that the bare
  // form carries.
  auto form = read_envelope<state_serde::ProtocolForm>(text, kProtocolTypeName);
  if (!form) return records::fail(std::move(form.error()));
  return std::move(*form).build();
}

std::string state_to_json(const UniswapV3State& state) { return write_envelope(state, kStateTypeName); }

Result<UniswapV3State> state_from_json(std::string_view text) {
  auto form = read_envelope<state_serde::StateForm>(text, kStateTypeName);
  if (!form) return records::fail(std::move(form.error()));
  return std::move(*form).build();
}

std::string pool_record_to_json(const UniswapV3& pool) { return records::to_json(pool); }

Result<UniswapV3> pool_record_from_json(std::string_view text) {
  // The bare form is still validated, because `from_json` on a `ProtocolForm` goes through its
  // `ValidatedFormCodec`-based `Codec`.
  auto form = records::from_json<state_serde::ProtocolForm>(text);
  if (!form) return records::fail(std::move(form.error()));
  return std::move(*form).build();
}

std::string state_record_to_json(const UniswapV3State& state) { return records::to_json(state); }

Result<UniswapV3State> state_record_from_json(std::string_view text) {
  auto form = records::from_json<state_serde::StateForm>(text);
  if (!form) return records::fail(std::move(form.error()));
  return std::move(*form).build();
}

}  // namespace corvane::uniswap_v3::actions

// The JSON entry points; MessagePack and buffered content are compiled in
// pool_state_serde_binary.cc, a translation unit of its own (together they would make the
// component's slowest file twice as slow).
namespace corvane::records {

using uniswap_v3::UniswapV3State;
using uniswap_v3::actions::state_serde::ProtocolForm;
using uniswap_v3::actions::state_serde::StateForm;

// Explicit instantiations: the header's `Codec` specializations derive from
// `CompiledWriter`/`CompiledReader`, and these lines make this unit the one that compiles their
// JSON members.
template void CompiledWriter<UniswapV3State>::write(JsonWriter&, const UniswapV3State&);
template Status CompiledReader<StateForm, ValidatedFormCodec<StateForm>>::read(JsonReader&, Token&, StateForm&);
template Status CompiledReader<ProtocolForm, ValidatedFormCodec<ProtocolForm>>::read(JsonReader&, Token&,
                                                                                     ProtocolForm&);

}  // namespace corvane::records
