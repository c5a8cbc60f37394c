#pragma once

// Values written as fixed-length sequences: pairs and the small positional records of stored
// lists ([block, time, rate], [seconds, price], …). `Faults` is a type whose
// `static constexpr TupleFaults faults` names the tuple in its errors and picks where a surplus
// element is caught (see TupleFaults in codec.h):
//
//   struct RatePoint { static constexpr TupleFaults faults{"a tuple of size 2", "a tuple of size 2"}; };
//   using PointCodec = TupleCodec<Point, RatePoint, part<&Point::seconds>, part<&Point::price>>;
//   using TwoHex = PairCodec<TupleStructPair, HexCodec>;   // any value with `first` and `second`

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "records/codec.h"

namespace corvane::records {

// The faults of std::pair's own codec: "a tuple of size 2", a surplus per the format.
struct TupleOfTwo {
  static constexpr TupleFaults faults{"a tuple of size 2", "a tuple of size 2"};
};
// "a tuple of size N" for stored lists of small tuples: a surplus element counted, a text that is
// not UTF-8 a wrong type.
template <std::size_t N>
struct CountedTuple {
  static constexpr std::string_view kText = N == 2 ? "a tuple of size 2" : N == 3 ? "a tuple of size 3" : "a tuple";
  static constexpr TupleFaults faults{kText, kText, SeqSurplus::Counted, false};
};

// Reads and writes every element with its own type's codec.
struct ElementCodec {
  template <class W, class T>
  static void write(W& w, const T& v) {
    Codec<T>::write(w, v);
  }
  template <class R, class T>
  static Status read(R& r, Token& t, T& out) {
    return Codec<T>::read(r, t, out);
  }
};

// Reads the head of the next element and hands it to codec C.
template <class C, class R, class T>
Status read_element(R& r, T& out) {
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  return C::read(r, *t, out);
}

// A value with members `first` and `second`, both through codec C (a codec whose members take
// any element type, such as ElementCodec).
template <class Faults, class C = ElementCodec>
struct PairCodec {
  static constexpr std::string_view expecting = Faults::faults.expecting;
  template <class W, class P>
  static void write(W& w, const P& p) {
    w.begin_seq(2);
    C::write(w, p.first);
    C::write(w, p.second);
    w.end_seq();
  }
  template <class R, class P>
  static Status read(R& r, Token& t, P& out) {
    return read_tuple<2>(r, t, Faults::faults, [&](std::size_t i) {
      return i == 0 ? read_element<C>(r, out.first) : read_element<C>(r, out.second);
    });
  }
};

// One element of a TupleCodec: a member, read and written with codec C.
template <auto Member, class C = void>
struct part;
template <class T, class M, M T::* Member, class C>
struct part<Member, C> {
  using Use = std::conditional_t<std::is_void_v<C>, Codec<M>, C>;
  template <class W>
  static void write(W& w, const T& v) {
    Use::write(w, v.*Member);
  }
  template <class R>
  static Status read(R& r, T& out) {
    return read_element<Use>(r, out.*Member);
  }
};

// A record written as the sequence of the given members, in order.
template <class T, class Faults, class... Parts>
struct TupleCodec {
  static constexpr std::size_t kCount = sizeof...(Parts);
  static constexpr std::string_view expecting = Faults::faults.expecting;

  template <class W>
  static void write(W& w, const T& v) {
    w.begin_seq(kCount);
    (Parts::write(w, v), ...);
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, T& out) {
    return read_tuple<kCount>(r, t, Faults::faults, [&](std::size_t i) { return read_at(r, i, out); });
  }

 private:
  template <class R>
  static Status read_at(R& r, std::size_t i, T& out) {
    Status st;
    std::size_t k = 0;
    (void)((k++ == i ? (st = Parts::read(r, out), true) : false) || ...);
    return st;
  }
};

}  // namespace corvane::records
