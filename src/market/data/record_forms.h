#pragma once

// Field lists and field codecs of the market-data records (records.h). Including this header
// instantiates codec templates in the including file: record_codecs.cc is the one place that does
// it for the entry points; include it elsewhere only to embed a record in another record.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "market/data/records.h"
#include "records/byte_leaves.h"
#include "records/codec.h"
#include "records/record.h"

namespace corvane::market::data::forms {

using records::Content;
using records::Error;
using records::fail;
using records::Status;
using records::Tok;
using records::Token;
using records::Want;

// A 64-bit float of a row. JSON writes a non-finite value as null; reading JSON takes that null
// back as NaN, so that a file we wrote reads back. MessagePack never writes nil here and keeps
// refusing it.
struct FloatFigure {
  template <class W>
  static void write(W& w, double v) { w.f64(v); }
  template <class R>
  static Status read(R& r, Token& t, double& out) {
    if (t.kind == Tok::Null && r.human_readable()) {
      out = std::numeric_limits<double>::quiet_NaN();
      return {};
    }
    return records::Codec<double>::read(r, t, out);
  }
};

// The liquidity of a position. MessagePack: 16 raw bytes, most significant first. JSON: the
// string "0x" and lower-case hexadecimal digits; read from a string with an optional radix prefix
// (0x, 0o, 0b in either case; decimal otherwise), underscores ignored, an empty digit string
// being zero, or from a non-negative integer.
struct LpAmountField {
  static constexpr std::string_view kExpected = "a 16 byte hex string";
  template <class W>
  static void write(W& w, unsigned __int128 v) { records::write_u128(w, v); }
  template <class R>
  static Status read(R& r, Token& t, unsigned __int128& out) {
    if (!r.human_readable()) return records::read_u128(r, t, out);
    switch (t.kind) {
      case Tok::UInt: out = t.u; return {};
      case Tok::Str: {
        auto v = parse_text(t.s);
        if (!v) return fail(r.error(Error::invalid_value(records::describe_str(t.s), kExpected)));
        out = *v;
        return {};
      }
      default: return fail(r.invalid_type(t, kExpected, Want::Other));
    }
  }
  static std::optional<unsigned __int128> parse_text(std::string_view s) {
    unsigned base = 10;
    if (s.size() >= 2 && s[0] == '0') {
      switch (s[1]) {
        case 'x': case 'X': base = 16; break;
        case 'o': case 'O': base = 8; break;
        case 'b': case 'B': base = 2; break;
        default: break;
      }
      if (base != 10) s.remove_prefix(2);
    }
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    unsigned __int128 v = 0;
    for (char c : s) {
      if (c == '_') continue;
      unsigned d;
      if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'z') d = static_cast<unsigned>(c - 'a') + 10;
      else if (c >= 'A' && c <= 'Z') d = static_cast<unsigned>(c - 'A') + 10;
      else return std::nullopt;
      if (d >= base) return std::nullopt;
      if (v > (max - d) / base) return std::nullopt;
      v = v * base + d;
    }
    return v;
  }
};

// The arguments of a pool call: a JSON object. Reading keeps the entries in their order; a key
// given twice keeps its first place and takes its last value (also in nested objects); a float
// that is not finite becomes null; values without a JSON counterpart (binary, extensions, text
// that is not UTF-8) fail.
struct CallDataField {
  static constexpr std::string_view kAnyValue = "any valid JSON value";
  // Objects up to this size are searched linearly for a repeated key; larger ones get an index.
  static constexpr size_t kLinearKeys = 16;

  template <class W>
  static void write(W& w, const Content& c) {
    if (c.get<Content::Map>() == nullptr) {  // a row made by hand without arguments
      w.begin_map(0);
      w.end_map();
      return;
    }
    records::Codec<Content>::write(w, c);
  }
  template <class R>
  static Status read(R& r, Token& t, Content& out) {
    if (t.kind != Tok::Map) return fail(r.invalid_type(t, "a map", Want::Other));
    Content::Map map;
    if (auto st = read_object(r, t, map); !st) return st;
    out = Content(std::move(map));
    return {};
  }

  template <class R>
  static Status read_object(R& r, Token& t, Content::Map& map) {
    // A text format does not declare the count: room for the arguments of a typical call.
    map.reserve(t.len_known ? r.size_hint(t, 2 * sizeof(Content)) : 4);
    std::unordered_map<std::string, size_t> index;
    return records::read_map_entries(r, t, [&](Token& kt) -> Status {
      bool text_key = (kt.kind == Tok::Str && kt.utf8_ok) ||
                      (kt.kind == Tok::Bytes && !records::utf8_check(kt.s).has_value());
      if (!text_key) {
        if (kt.kind == Tok::Str) return fail(r.utf8_error(kt));
        return fail(r.invalid_type(kt, "a string", Want::Other));
      }
      std::string key(kt.s);
      auto vt = r.next();
      if (!vt) return fail(std::move(vt.error()));
      Content value;
      if (auto st = read_value(r, *vt, value); !st) return st;
      // Find a repeated key: linearly while the object is small, through the index beyond.
      size_t found = map.size();
      if (map.size() <= kLinearKeys) {
        for (size_t i = 0; i < map.size(); ++i) {
          if (*map[i].first.get<std::string>() == key) {
            found = i;
            break;
          }
        }
      } else {
        if (index.empty()) {
          for (size_t i = 0; i < map.size(); ++i) index.emplace(*map[i].first.get<std::string>(), i);
        }
        if (auto it = index.find(key); it != index.end()) found = it->second;
      }
      if (found < map.size()) {
        map[found].second = std::move(value);
        return {};
      }
      if (!index.empty()) index.emplace(key, map.size());
      map.emplace_back(Content(std::move(key)), std::move(value));
      return {};
    });
  }

  template <class R>
  static Status read_value(R& r, Token& t, Content& out) {
    switch (t.kind) {
      case Tok::Null: out = Content(); return {};
      case Tok::Bool: out = Content(t.boolean); return {};
      case Tok::UInt: out = Content(t.u); return {};
      case Tok::NegInt: out = Content(t.i); return {};
      case Tok::Float: out = std::isfinite(t.f) ? Content(t.f) : Content(); return {};
      case Tok::Str:
        if (!t.utf8_ok) return fail(r.error(Error::invalid_type("byte array", kAnyValue)));
        out = Content(std::string(t.s));
        return {};
      case Tok::Seq: {
        Content::Seq seq;
        seq.reserve(r.size_hint(t, sizeof(Content)));
        for (;;) {
          auto more = r.seq_next(t);
          if (!more) return fail(std::move(more.error()));
          if (!*more) break;
          auto et = r.next();
          if (!et) return fail(std::move(et.error()));
          if (auto st = read_value(r, *et, seq.emplace_back()); !st) return st;
        }
        out = Content(std::move(seq));
        return {};
      }
      case Tok::Map: {
        Content::Map map;
        if (auto st = read_object(r, t, map); !st) return st;
        out = Content(std::move(map));
        return {};
      }
      default: return fail(r.invalid_type(t, kAnyValue, Want::Other));
    }
  }
};

}  // namespace corvane::market::data::forms

namespace corvane::records {

template <>
struct Codec<market::data::BlockNumber> {
  static constexpr std::string_view expecting = "integer with support for saturating semantics";
  template <class W>
  static void write(W& w, const market::data::BlockNumber& v) {
    w.u64(v.value);
  }
  template <class R>
  static Status read(R& r, Token& t, market::data::BlockNumber& out) {
    switch (t.kind) {
      case Tok::UInt: out.value = t.u; return {};
      case Tok::NegInt: out.value = 0; return {};
      default: return fail(r.invalid_type(t, expecting, Want::Number));
    }
  }
};

template <>
struct Describe<market::data::TokenInfo> {
  static constexpr auto describe() {
    using T = market::data::TokenInfo;
    return record<T>("TokenInfo", field_with<AddressField>("address", &T::address), field("name", &T::name),
                     field("symbol", &T::symbol), field("decimals", &T::decimals), field("verified", &T::verified));
  }
};

template <>
struct Describe<market::data::BlockInfo> {
  static constexpr auto describe() {
    using T = market::data::BlockInfo;
    return record<T>("BlockInfo", field("number", &T::number), field("timestamp", &T::timestamp));
  }
};

template <>
struct Describe<market::data::UniswapV3PoolInfo> {
  static constexpr auto describe() {
    using T = market::data::UniswapV3PoolInfo;
    return record<T>("UniswapV3PoolInfo", field_with<AddressField>("token0", &T::token0),
                     field_with<AddressField>("token1", &T::token1), field("token0_symbol", &T::token0_symbol),
                     field("token1_symbol", &T::token1_symbol), field("token0_decimals", &T::token0_decimals),
                     field("token1_decimals", &T::token1_decimals),
                     field("created_at_timestamp", &T::created_at_timestamp),
                     field("created_at_block", &T::created_at_block), field("fee_tier", &T::fee_tier),
                     field("tick_spacing", &T::tick_spacing));
  }
};

template <>
struct Describe<market::data::UniswapV3PoolExchangeRateRowData> {
  static constexpr auto describe() {
    using T = market::data::UniswapV3PoolExchangeRateRowData;
    return record<T>("UniswapV3PoolExchangeRateRowData", field("timestamp", &T::timestamp),
                     field("block_number", &T::block_number),
                     field_with<market::data::forms::FloatFigure>("exchange_rate", &T::exchange_rate));
  }
};

template <>
struct Describe<market::data::UniswapV3PoolCallsRowData> {
  static constexpr auto describe() {
    using T = market::data::UniswapV3PoolCallsRowData;
    return record<T>("UniswapV3PoolCallsRowData", field("timestamp", &T::timestamp),
                     field("block_number", &T::block_number), field("trace_index", &T::trace_index),
                     field("call_name", &T::call_name), field_with<AddressField>("from", &T::from),
                     field_with<market::data::forms::CallDataField>("data", &T::data));
  }
};

template <>
struct Describe<market::data::UniswapV3PoolLiquidityPositionsRowData> {
  static constexpr auto describe() {
    using T = market::data::UniswapV3PoolLiquidityPositionsRowData;
    return record<T>("UniswapV3PoolLiquidityPositionsRowData", field("token_id", &T::token_id),
                     field_with<AddressField>("owner", &T::owner), field("tick_lower", &T::tick_lower),
                     field("tick_upper", &T::tick_upper),
                     field_with<market::data::forms::LpAmountField>("lp_amount", &T::lp_amount));
  }
};

template <>
struct Describe<market::data::UniswapV3TokenPairPoolsRowData> {
  static constexpr auto describe() {
    using T = market::data::UniswapV3TokenPairPoolsRowData;
    using market::data::forms::FloatFigure;
    return record<T>("UniswapV3TokenPairPoolsRowData", field_with<AddressField>("pool_address", &T::pool_address),
                     field("created_at", &T::created_at),
                     field_with<AddressField>("token0_address", &T::token0_address),
                     field("token0_symbol", &T::token0_symbol), field("token0_decimals", &T::token0_decimals),
                     field_with<AddressField>("token1_address", &T::token1_address),
                     field("token1_symbol", &T::token1_symbol), field("token1_decimals", &T::token1_decimals),
                     field("fee_tier", &T::fee_tier), field("evaluated_at", &T::evaluated_at),
                     field_with<FloatFigure>("total_value_locked_usd", &T::total_value_locked_usd),
                     field_with<FloatFigure>("volume_usd", &T::volume_usd),
                     field_with<FloatFigure>("fees_usd", &T::fees_usd));
  }
};

}  // namespace corvane::records
