#pragma once

// Externally tagged enums whose variants a binary format may name by position: in MessagePack a
// variant key (or a bare unit variant) may be the variant's number in declaration order instead
// of its name. Text formats keep reading names only. Use it for an enum described with
// `externally_tagged`:
//
//   template <> struct Codec<Shape> : VariantByPositionCodec<Shape> {};
//
// A position at or beyond the number of variants fails with
// "invalid value: integer `N`, expected variant index 0 <= i < COUNT".

#include <cstddef>
#include <string>
#include <utility>

#include "records/codec.h"
#include "records/content.h"
#include "records/record.h"

namespace corvane::records {

template <class V>
struct VariantByPositionCodec : VariantCodec<V> {
  using Base = VariantCodec<V>;

  template <class R>
  static Status read(R& r, Token& t, V& out) {
    if (r.human_readable() || (t.kind != Tok::Map && t.kind != Tok::UInt)) return Base::read(r, t, out);
    if (t.kind == Tok::UInt) {
      // A bare number: a unit variant.
      auto i = position(r, t.u);
      if (!i) return fail(std::move(i.error()));
      if (!Base::is_unit(*i)) return fail(r.error(Error::invalid_type("unit variant", "newtype variant")));
      return Base::content_at(*i, Content(), out, r.options());
    }
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(r.error(Error::invalid_value("map", "map with a single key")));
    auto key = r.next_key(t);
    if (!key) return fail(std::move(key.error()));
    std::size_t index = 0;
    if (key->kind == Tok::UInt) {
      auto i = position(r, key->u);
      if (!i) return fail(std::move(i.error()));
      index = *i;
    } else if (key->kind == Tok::Str || key->kind == Tok::Bytes) {
      int found = Base::find(key->s);
      if (found < 0) return fail(r.error(Error::unknown_variant(key->s, Base::names.data(), Base::kCount)));
      index = static_cast<std::size_t>(found);
    } else {
      return fail(r.invalid_type(*key, "variant identifier", Want::Other));
    }
    Status st;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (void)((I == index ? (st = Base::template read_payload_stream<R, I>(r, out), true) : false) || ...);
    }(std::make_index_sequence<Base::kCount>{});
    if (!st) return st;
    auto end = r.map_next(t);
    if (!end) return fail(std::move(end.error()));
    if (*end) return fail(r.error(Error::invalid_value("map", "map with a single key")));
    return {};
  }

 private:
  template <class R>
  static Result<std::size_t> position(R& r, uint64_t u) {
    if (u >= Base::kCount) {
      return fail(r.error(Error::invalid_value(describe_uint(u), "variant index 0 <= i < " + std::to_string(Base::kCount))));
    }
    return static_cast<std::size_t>(u);
  }
};

}  // namespace corvane::records
