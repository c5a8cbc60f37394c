#pragma once

// Raw pool actions: one call on the pool in its own integer units, the only form the pool
// executes. Text form: {"name": "raw_mint" | "raw_burn" | "raw_swap" | "raw_collect",
// "args": {...}}, the tick range and the collect caps standing directly among the arguments.

#include <array>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "protocols/uniswap_v3/actions/action_form.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions {

struct PrefixTick {
  SimInt24Config tick_lower;
  SimInt24Config tick_upper;

  // Reads the two tick keys out of the entries that the enclosing record did not claim; the
  // entries are left in place for the parts read after it.
  static records::Result<PrefixTick> deserialize_flattened(const records::Content::Map& entries,
                                                           const records::ReadOptions& options = {});
  std::string debug() const;
  friend bool operator==(const PrefixTick&, const PrefixTick&) = default;
};

struct AmountRequested {
  SimUint128Config amount_0_requested;
  SimUint128Config amount_1_requested;

  static records::Result<AmountRequested> deserialize_flattened(const records::Content::Map& entries,
                                                                const records::ReadOptions& options = {});
  std::string debug() const;
  friend bool operator==(const AmountRequested&, const AmountRequested&) = default;
};

struct RawMint {
  std::optional<EthAddrConfig> from;
  PrefixTick tick;
  SimUint128Config amount;
  std::optional<ArcStr> token_id;
  friend bool operator==(const RawMint&, const RawMint&) = default;
};
struct RawBurn {
  std::optional<EthAddrConfig> from;
  PrefixTick tick;
  SimUint128Config amount;
  friend bool operator==(const RawBurn&, const RawBurn&) = default;
};
struct RawSwap {
  std::optional<EthAddrConfig> from;
  bool zero_for_one = false;
  SimInt256Config amount_specified;
  std::optional<SimUint160Config> sqrt_price_limit_x96;
  friend bool operator==(const RawSwap&, const RawSwap&) = default;
};
struct RawCollect {
  std::optional<EthAddrConfig> from;
  PrefixTick tick;
  AmountRequested amount_requested;
  friend bool operator==(const RawCollect&, const RawCollect&) = default;
};

class RawUniswapV3Action {
 public:
  using Variant = std::variant<RawMint, RawBurn, RawSwap, RawCollect>;
  static constexpr std::array<std::string_view, 4> kNames = {"raw_mint", "raw_burn", "raw_swap", "raw_collect"};
  static constexpr std::string_view kEnumName = "RawUniswapV3Action";
  // The type name under which the action travels as a transaction payload.
  static constexpr std::string_view kPayloadTypeName = "RawUniswapV3Action";

  RawUniswapV3Action() = default;
  RawUniswapV3Action(RawMint v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  RawUniswapV3Action(RawBurn v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  RawUniswapV3Action(RawSwap v) : value(std::move(v)) {}     // NOLINT(google-explicit-constructor)
  RawUniswapV3Action(RawCollect v) : value(std::move(v)) {}  // NOLINT(google-explicit-constructor)

  std::string_view name() const { return kNames[value.index()]; }
  // The account the action runs for, when given.
  const std::optional<EthAddrConfig>& from() const;
  std::string debug() const;

  // Reads the arguments of variant `variant` (a map).
  template <class R>
  static records::Status read_args(R& r, records::Token& t, int variant, RawUniswapV3Action& out);

  friend bool operator==(const RawUniswapV3Action&, const RawUniswapV3Action&) = default;

  Variant value;
};

// The debug text, for logs and test output.
std::ostream& operator<<(std::ostream& os, const RawUniswapV3Action& a);

// Parses a whole JSON text as a raw action; the error text carries the position.
records::Result<RawUniswapV3Action> raw_action_from_json(std::string_view text);
std::string raw_action_to_json(const RawUniswapV3Action& action);

// ---- reading the arguments ------------------------------------------------------------------

namespace raw_action_detail {

using records::Content;
using records::Error;
using records::Status;
using records::Tok;
using records::Token;
using records::fail;

inline constexpr std::array<std::string_view, 4> kArgsExpecting = {
    "struct variant RawUniswapV3Action::RawMint", "struct variant RawUniswapV3Action::RawBurn",
    "struct variant RawUniswapV3Action::RawSwap", "struct variant RawUniswapV3Action::RawCollect"};

// The direct (not flattened) fields of each variant, by key; -1 for keys left to the flattened
// parts (or skipped, for the swap).
inline int direct_field(int variant, std::string_view key) {
  if (key == "from") return 0;
  switch (variant) {
    case 0:
      if (key == "amount") return 1;
      if (key == "token_id") return 2;
      return -1;
    case 1: return key == "amount" ? 1 : -1;
    case 2:
      if (key == "zero_for_one") return 1;
      if (key == "amount_specified") return 2;
      if (key == "sqrt_price_limit_x96") return 3;
      return -1;
    default: return -1;
  }
}
inline constexpr std::array<std::array<std::string_view, 4>, 4> kDirectNames = {{
    {"from", "amount", "token_id", ""},
    {"from", "amount", "", ""},
    {"from", "zero_for_one", "amount_specified", "sqrt_price_limit_x96"},
    {"from", "", "", ""},
}};

template <class C, class R, class T>
Status read_next(R& r, T& out) {
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  return C::read(r, *t, out);
}

template <class R>
Status read_optional_text(R& r, std::optional<ArcStr>& out) {
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  if (t->kind == Tok::Null) {
    out.reset();
    return {};
  }
  return ArcStrCodec::read(r, *t, out.emplace());
}

}  // namespace raw_action_detail

template <class R>
records::Status RawUniswapV3Action::read_args(R& r, records::Token& t, int variant, RawUniswapV3Action& out) {
  using namespace raw_action_detail;
  if (t.kind != Tok::Map)
    return fail(r.invalid_type(t, kArgsExpecting[static_cast<size_t>(variant)], records::Want::Other));
  std::optional<EthAddrConfig> from;
  SimUint128Config amount;
  std::optional<ArcStr> token_id;
  bool zero_for_one = false;
  SimInt256Config amount_specified;
  std::optional<SimUint160Config> limit;
  bool seen[4] = {false, false, false, false};
  Content::Map leftovers;
  for (;;) {
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto kt = r.next_key(t);
    if (!kt) return fail(std::move(kt.error()));
    int field = -1;
    if (kt->kind == Tok::Str || kt->kind == Tok::Bytes) {
      field = direct_field(variant, kt->s);
    } else if (kt->kind == Tok::UInt) {
      if (variant == 2 && kt->u < 4) field = static_cast<int>(kt->u);
    } else {
      return fail(r.invalid_type(*kt, "field identifier", records::Want::Other));
    }
    if (field < 0) {
      if (variant == 2) {
        if (auto st = action_form::skip_entry(r, *kt); !st) return st;
        continue;
      }
      auto& entry = leftovers.emplace_back();
      if (auto st = records::read_content(r, *kt, entry.first); !st) return st;
      auto vt = r.next();
      if (!vt) return fail(std::move(vt.error()));
      if (auto st = records::read_content(r, *vt, entry.second); !st) return st;
      continue;
    }
    if (seen[field])
      return fail(r.error(Error::duplicate_field(kDirectNames[static_cast<size_t>(variant)][static_cast<size_t>(field)])));
    seen[field] = true;
    Status st;
    switch (variant * 4 + field) {
      case 0: case 4: case 8: case 12: st = read_next<records::Codec<std::optional<EthAddrConfig>>>(r, from); break;
      case 1: case 5: st = read_next<records::Codec<SimUint128Config>>(r, amount); break;
      case 2: st = read_optional_text(r, token_id); break;
      case 9: st = read_next<records::Codec<bool>>(r, zero_for_one); break;
      case 10: st = read_next<records::Codec<SimInt256Config>>(r, amount_specified); break;
      case 11: st = read_next<records::Codec<std::optional<SimUint160Config>>>(r, limit); break;
      default: break;
    }
    if (!st) return st;
  }
  // A null given for a required key failed above as a value of the wrong kind: only absence is
  // reported as a missing field.
  switch (variant) {
    case 0: {
      if (!seen[1]) return fail(r.error(Error::missing_field("amount")));
      auto tick = PrefixTick::deserialize_flattened(leftovers, r.options());
      if (!tick) return fail(r.error(std::move(tick.error())));
      out.value = RawMint{from, *tick, amount, token_id};
      return {};
    }
    case 1: {
      if (!seen[1]) return fail(r.error(Error::missing_field("amount")));
      auto tick = PrefixTick::deserialize_flattened(leftovers, r.options());
      if (!tick) return fail(r.error(std::move(tick.error())));
      out.value = RawBurn{from, *tick, amount};
      return {};
    }
    case 2: {
      if (!seen[1]) return fail(r.error(Error::missing_field("zero_for_one")));
      if (!seen[2]) return fail(r.error(Error::missing_field("amount_specified")));
      out.value = RawSwap{from, zero_for_one, amount_specified, limit};
      return {};
    }
    default: {
      auto tick = PrefixTick::deserialize_flattened(leftovers, r.options());
      if (!tick) return fail(r.error(std::move(tick.error())));
      auto requested = AmountRequested::deserialize_flattened(leftovers, r.options());
      if (!requested) return fail(r.error(std::move(requested.error())));
      out.value = RawCollect{from, *tick, *requested};
      return {};
    }
  }
}

}  // namespace corvane::uniswap_v3::actions

namespace corvane::records {

template <>
struct Codec<uniswap_v3::actions::RawUniswapV3Action> {
  template <class W>
  static void write(W& w, const uniswap_v3::actions::RawUniswapV3Action& a);
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::actions::RawUniswapV3Action& out) {
    return uniswap_v3::actions::action_form::read_action<uniswap_v3::actions::RawUniswapV3Action>(r, t, out);
  }
};

template <class W>
void Codec<uniswap_v3::actions::RawUniswapV3Action>::write(W& w, const uniswap_v3::actions::RawUniswapV3Action& a) {
  using namespace uniswap_v3;
  using namespace uniswap_v3::actions;
  w.begin_record("RawUniswapV3Action", 2);
  w.field("name", 0);
  w.str(a.name());
  w.field("args", 1);
  auto write_from = [&](const std::optional<EthAddrConfig>& from) {
    if (!from) return;
    w.key("from");
    Codec<EthAddrConfig>::write(w, *from);
  };
  auto write_tick = [&](const PrefixTick& tick) {
    w.key("tick_lower");
    Codec<SimInt24Config>::write(w, tick.tick_lower);
    w.key("tick_upper");
    Codec<SimInt24Config>::write(w, tick.tick_upper);
  };
  const size_t from_n = a.from() ? 1 : 0;
  // The arguments are written as a map in every format (also those that write records as
  // sequences), since the reader takes them from a map only.
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, RawMint>) {
          w.begin_map(from_n + 4);
          write_from(v.from);
          write_tick(v.tick);
          w.key("amount");
          Codec<SimUint128Config>::write(w, v.amount);
          w.key("token_id");
          if (v.token_id) ArcStrCodec::write(w, *v.token_id);
          else w.null();
        } else if constexpr (std::is_same_v<V, RawBurn>) {
          w.begin_map(from_n + 3);
          write_from(v.from);
          write_tick(v.tick);
          w.key("amount");
          Codec<SimUint128Config>::write(w, v.amount);
        } else if constexpr (std::is_same_v<V, RawSwap>) {
          w.begin_map(from_n + 2 + (v.sqrt_price_limit_x96 ? 1 : 0));
          write_from(v.from);
          w.key("zero_for_one");
          w.boolean(v.zero_for_one);
          w.key("amount_specified");
          Codec<SimInt256Config>::write(w, v.amount_specified);
          if (v.sqrt_price_limit_x96) {
            w.key("sqrt_price_limit_x96");
            Codec<SimUint160Config>::write(w, *v.sqrt_price_limit_x96);
          }
        } else {
          w.begin_map(from_n + 4);
          write_from(v.from);
          write_tick(v.tick);
          w.key("amount_0_requested");
          Codec<SimUint128Config>::write(w, v.amount_requested.amount_0_requested);
          w.key("amount_1_requested");
          Codec<SimUint128Config>::write(w, v.amount_requested.amount_1_requested);
        }
        w.end_map();
      },
      a.value);
  w.end_record();
}

}  // namespace corvane::records
