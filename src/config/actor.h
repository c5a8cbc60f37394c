/*
 * Declares the configuration records of an actor and how the records library reads and writes
 * them. Each record's describe() lists its keys in order and refuses unknown ones; the tests show
 * that a record reads from a map or from a positional sequence of exactly its field count. A
 * wallet balance reads and writes as a bare amount through a one-field codec. The benchmark
 * strategy name has its own codec, which accepts a plain name or a single-key map. Free functions
 * read one actor, a list of actors or one benchmark, and write a benchmark as JSON or as a debug
 * string.
 */
#pragma once

// The actors of a configuration: name, initial wallet, strategy and benchmarks.
//
//   actors:
//     - name: alice
//       wallet: {USDC: 1000, WETH: "0.5"}
//       strategy: {...}                      # see strategy.h
//       benchmarks: [{strategy_name: hodl}, {strategy_name: long_token, params: {token: WETH}}]
//
// All three records refuse unknown keys; `name` and a benchmark `token` are identifiers, wallet
// keys token symbols, balances amounts (NaN allowed).

#include <optional>
#include <string>
#include <vector>

#include "config/strategy.h"
#include "config/value_forms.h"
#include "records/ordered_map.h"
#include "records/record.h"
#include "type_records/codecs.h"
#include "types/identifier.h"
#include "types/token_symbol.h"

namespace corvane::config {

// Carries no key of its own: its codec passes straight through to AmountConfig, so a balance is
// written as a bare number or string.
struct WalletBalanceConfig {
  AmountConfig amount;
  friend bool operator==(const WalletBalanceConfig&, const WalletBalanceConfig&) = default;
};

// Enumerator values index kNames: Hodl is 0 ("hodl") and LongToken is 1 ("long_token"). The
// codec's casts depend on this order.
enum class BenchmarkStrategyConfig { Hodl, LongToken };

struct BenchmarkParamsConfig {
  types::Identifier token;
  friend bool operator==(const BenchmarkParamsConfig&, const BenchmarkParamsConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<BenchmarkParamsConfig>("BenchmarkParamsConfig", field("token", &BenchmarkParamsConfig::token))
        .deny_unknown_fields();
  }
};

struct BenchmarkConfig {
  // Defaults to Hodl, so BenchmarkConfig{} writes as {"strategy_name":"hodl"}.
  BenchmarkStrategyConfig strategy_name = BenchmarkStrategyConfig::Hodl;
  std::optional<BenchmarkParamsConfig> params;
  friend bool operator==(const BenchmarkConfig&, const BenchmarkConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using B = BenchmarkConfig;
    // params may be absent, and the tests show that null also reads as none. When it is none it is
    // left out of the written form.
    return record<B>("BenchmarkConfig", field("strategy_name", &B::strategy_name),
                     field("params", &B::params).defaulted().skip_if_none())
        .deny_unknown_fields();
  }
};

struct ActorConfig {
  types::Identifier name;
  // The tests show that a repeated key keeps its first position and takes its last value.
  records::OrderedMap<types::TokenSymbol, WalletBalanceConfig> wallet;
  StrategyConfig strategy;
  std::vector<BenchmarkConfig> benchmarks;
  friend bool operator==(const ActorConfig&, const ActorConfig&) = default;
  static constexpr auto describe() {
    using namespace corvane::records;
    using A = ActorConfig;
    // Only name is required; a one-element sequence such as ["alice"] is a complete actor.
    return record<A>("ActorConfig", field("name", &A::name), field("wallet", &A::wallet).defaulted(),
                     field("strategy", &A::strategy).defaulted(), field("benchmarks", &A::benchmarks).defaulted())
        .deny_unknown_fields();
  }
};

records::Result<ActorConfig> read_actor(const records::Content& value);
records::Result<std::vector<ActorConfig>> read_actor_list(const records::Content& value);
records::Result<BenchmarkConfig> read_benchmark(const records::Content& value);
// {"strategy_name":"hodl"} / {"strategy_name":"long_token","params":{"token":"WETH"}}
std::string benchmark_to_json(const BenchmarkConfig& b);

std::string debug_string(const BenchmarkConfig& b);
std::string debug_string(const ActorConfig& a);

}  // namespace corvane::config

namespace corvane::records {

template <>
struct Codec<config::WalletBalanceConfig> {
  template <class W>
  static void write(W& w, const config::WalletBalanceConfig& v) { Codec<config::AmountConfig>::write(w, v.amount); }
  template <class R>
  static Status read(R& r, Token& t, config::WalletBalanceConfig& out) {
    return Codec<config::AmountConfig>::read(r, t, out.amount);
  }
};

// A benchmark strategy: its text, or a map of one key naming it (by text or position) whose value
// is null or an empty map.
template <>
struct Codec<config::BenchmarkStrategyConfig> {
  // Indexed by the enumerator value, in both writing and reading.
  static constexpr std::array<std::string_view, 2> kNames = {"hodl", "long_token"};

  template <class W>
  static void write(W& w, config::BenchmarkStrategyConfig v) { w.str(kNames[static_cast<size_t>(v)]); }

  template <class R>
  static Status by_name(R& r, std::string_view s, config::BenchmarkStrategyConfig& out) {
    for (size_t i = 0; i < kNames.size(); ++i) {
      if (kNames[i] == s) {
        out = static_cast<config::BenchmarkStrategyConfig>(i);
        return {};
      }
    }
    return fail(r.error(Error::unknown_variant(s, kNames.data(), kNames.size())));
  }

  template <class R>
  static Status read(R& r, Token& t, config::BenchmarkStrategyConfig& out) {
    if (t.kind == Tok::Str) {
      // Invalid UTF-8 in the text is reported before any name is compared.
      if (!t.utf8_ok) return fail(r.utf8_error(t));
      return by_name(r, t.s, out);
    }
    if (t.kind != Tok::Map) return fail(r.invalid_type(t, "string or map", Want::Other));
    // When the map's length is known ahead, any count other than one fails before a key is read.
    if (t.len_known && t.len != 1) return fail(r.error(single_key_fault()));
    return read_single_entry(r, t, [&](Token& key) -> Status {
      if (key.kind == Tok::Str) {
        if (auto st = by_name(r, key.s, out); !st) return st;
      } else if (key.kind == Tok::UInt) {
        if (key.u >= kNames.size())
          return fail(r.error(Error::invalid_value(describe_uint(key.u), "variant index 0 <= i < 2")));
        out = static_cast<config::BenchmarkStrategyConfig>(key.u);
      } else {
        return fail(r.invalid_type(key, "variant identifier", Want::Other));
      }
      // After the key, only null or an empty map is accepted as the value.
      auto value = r.next();
      if (!value) return fail(std::move(value.error()));
      if (value->kind == Tok::Map) {
        // Only the empty map stands for "no data".
        auto inner = r.map_next(*value);
        if (!inner) return fail(std::move(inner.error()));
        if (*inner) return fail(r.invalid_type(*value, "unit variant", Want::Other));
      } else if (value->kind != Tok::Null) {
        return fail(r.invalid_type(*value, "unit variant", Want::Other));
      }
      return {};
    });
  }
};

}  // namespace corvane::records
