#pragma once

// Stored forms of the simulation time and its block providers, through the
// record framework:
//   SimulationTime        {"start_block": n, "stop_block": n | null, "block_provider": …}
//   BlockProvider         {"Simulation": null} | {"Kestrix": {"cache": [[n, "RFC 3339"], …]}}

#include <string>
#include <string_view>

#include "clock/block_provider.h"
#include "clock/date_time.h"
#include "clock/simulation_time.h"
#include "records/datetime.h"
#include "records/records.h"
#include "records/tuple_codec.h"

namespace corvane::clock {

// Field list of `SimulationTime` (a friend, so that the fields can stay private).
struct SimulationTimeJson {
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<SimulationTime>("SimulationTime", field("start_block", &SimulationTime::start_block_),
                                  field("stop_block", &SimulationTime::stop_block_),
                                  field("block_provider", &SimulationTime::block_provider_));
  }
};

}  // namespace corvane::clock

namespace corvane::records {

// RFC 3339 text in UTC, "Z" and 0, 3, 6 or 9 fraction digits.
template <>
struct Codec<clock::DateTime> {
  static constexpr std::string_view expecting = "an RFC 3339 formatted date and time string";
  template <class W>
  static void write(W& w, const clock::DateTime& v) {
    Codec<DateTime>::write(w, DateTime{v.unix_seconds, v.nanos});
  }
  template <class R>
  static Status read(R& r, Token& t, clock::DateTime& out) {
    DateTime d;
    if (auto st = Codec<DateTime>::read(r, t, d); !st) return st;
    if (d.seconds < clock::DateTime::kMinUnixSeconds || d.seconds > clock::DateTime::kMaxUnixSeconds ||
        d.nanos >= 1000000000U) {
      return fail(r.error(Error(ErrorKind::DateTime, "input is out of range")));
    }
    out = clock::DateTime{d.seconds, d.nanos};
    return {};
  }
};

// The unit record of the synthetic chain: null.
template <>
struct Codec<clock::SimulationBlockProvider> {
  static constexpr std::string_view expecting = "unit struct SimulationBlockProvider";
  template <class W>
  static void write(W& w, const clock::SimulationBlockProvider&) {
    w.null();
  }
  template <class R>
  static Status read(R& r, Token& t, clock::SimulationBlockProvider&) {
    if (t.kind != Tok::Null) return fail(r.invalid_type(t, expecting, Want::Other));
    return {};
  }
};

// One list entry: [block number, date-time].
template <>
struct Codec<clock::KestrixBlockProvider::Entry> : PairCodec<CountedTuple<2>> {};

template <>
struct Codec<clock::KestrixBlockProvider> {
  static constexpr std::string_view expecting = "struct KestrixBlockProvider";
  struct Wire {
    std::vector<clock::KestrixBlockProvider::Entry> cache;
    static constexpr auto describe() {
      return record<Wire>("KestrixBlockProvider", field("cache", &Wire::cache));
    }
  };
  template <class W>
  static void write(W& w, const clock::KestrixBlockProvider& p) {
    write_value(w, Wire{p.cache()});
  }
  template <class R>
  static Status read(R& r, Token& t, clock::KestrixBlockProvider& out) {
    Wire wire;
    if (auto st = Codec<Wire>::read(r, t, wire); !st) return st;
    // Lookups rely on the order; a list out of order is refused, not searched.
    if (!clock::KestrixBlockProvider::is_sorted(wire.cache)) {
      return fail(r.error(Error::custom("block list is not sorted by block number and date-time")));
    }
    out = clock::KestrixBlockProvider(std::move(wire.cache));
    return {};
  }
};

template <>
struct Describe<clock::BlockProvider::Variant> {
  static constexpr auto describe() {
    return externally_tagged<clock::BlockProvider::Variant>("BlockProvider", alternative<0>("Kestrix"),
                                                            alternative<1>("Simulation"));
  }
};

template <>
struct Codec<clock::BlockProvider> {
  template <class W>
  static void write(W& w, const clock::BlockProvider& p) {
    write_value(w, p.variant());
  }
  template <class R>
  static Status read(R& r, Token& t, clock::BlockProvider& out) {
    clock::BlockProvider::Variant v;
    if (auto st = Codec<clock::BlockProvider::Variant>::read(r, t, v); !st) return st;
    out = clock::BlockProvider(std::move(v));
    return {};
  }
};

template <>
struct Describe<clock::SimulationTime> {
  static constexpr auto describe() { return clock::SimulationTimeJson::describe(); }
};

}  // namespace corvane::records
