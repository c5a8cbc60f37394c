#pragma once

// The arbitrager's record, read into a generator and written from one (stored_forms.cc and the
// tests): {"id", "pools", "interval"} in that order, in the map or the sequence shape.

#include <cstdint>
#include <optional>
#include <vector>

#include "protocols/uniswap_v3/arbitrager/arbitrager.h"
#include "protocols/uniswap_v3/arbitrager/pool_entry.h"
#include "records/record.h"
#include "type_records/codecs.h"

namespace corvane::uniswap_v3::arbitrager {

// The written members.
struct ArbitragerFields {
  types::Identifier id;
  std::vector<UniswapV3Pool> pools;
  std::uint64_t interval = 0;

  static constexpr auto describe() {
    using namespace corvane::records;
    using F = ArbitragerFields;
    return record<F>("UniswapV3Arbitrager", field("id", &F::id), field("pools", &F::pools),
                     field("interval", &F::interval));
  }
};

// What the reader makes: the generator, or nothing when the record failed.
struct ArbitragerForm {
  std::optional<UniswapV3Arbitrager> generator;
};

// What the writer takes.
struct ArbitragerView {
  const UniswapV3Arbitrager* generator = nullptr;
};

}  // namespace corvane::uniswap_v3::arbitrager

namespace corvane::records {

template <>
struct Codec<uniswap_v3::arbitrager::ArbitragerForm> {
  template <class R>
  static Status read(R& r, Token& t, uniswap_v3::arbitrager::ArbitragerForm& out) {
    uniswap_v3::arbitrager::ArbitragerFields fields;
    if (auto st = RecordCodec<uniswap_v3::arbitrager::ArbitragerFields>::read(r, t, fields); !st) return st;
    auto made = uniswap_v3::arbitrager::UniswapV3Arbitrager::make(std::move(fields.id), std::move(fields.pools),
                                                                  fields.interval);
    if (!made) return fail(r.error(Error::custom(std::move(made.error()))));
    out.generator.emplace(std::move(*made));
    return {};
  }
};

template <>
struct Codec<uniswap_v3::arbitrager::ArbitragerView> {
  template <class W>
  static void write(W& w, const uniswap_v3::arbitrager::ArbitragerView& v) {
    w.begin_record("UniswapV3Arbitrager", 3);
    w.field("id", 0);
    write_value(w, v.generator->id());
    w.field("pools", 1);
    write_value(w, v.generator->pools());
    w.field("interval", 2);
    w.u64(v.generator->interval());
    w.end_record();
  }
};

}  // namespace corvane::records
