#pragma once

// Two reading rules of configuration records that the generic record codecs do not have:
//
//  - MapOnlyRecordCodec<T>: a record that is only ever a map (a spot entry, the calibrated
//    white-noise form); a sequence is an invalid type, not the positional layout.
//  - ConfigTaggedCodec<V>: an externally tagged enum every variant of which carries a record, as
//    configuration texts write it: a map with exactly one key naming the variant (by its name,
//    or by its position as an unsigned integer); a bare name is a unit variant where a newtype
//    variant was expected; anything else is an invalid type expecting "string or map".

#include <string>
#include <string_view>
#include <utility>

#include "records/codec.h"
#include "records/record.h"

namespace corvane::config {

template <class T>
struct MapOnlyRecordCodec : records::RecordCodec<T> {
  using Base = records::RecordCodec<T>;

  static std::string expecting() {
    if constexpr (requires { T::kExpecting; }) return std::string(T::kExpecting);
    else return records::struct_text(Base::desc.name);
  }

  template <class R>
  static records::Status read(R& r, records::Token& t, T& out) {
    if (t.kind != records::Tok::Map) {
      if (t.kind == records::Tok::Str && !t.utf8_ok) return records::fail(r.utf8_error(t));
      return records::fail(r.invalid_type(t, expecting(), records::Want::Other));
    }
    return Base::read(r, t, out);
  }
};

template <class V>
struct ConfigTaggedCodec : records::VariantCodec<V> {
  using Base = records::VariantCodec<V>;
  using records::VariantCodec<V>::kCount;

  template <class R>
  static records::Status read(R& r, records::Token& t, V& out) {
    using records::Error;
    using records::Tok;
    using records::fail;
    if (t.kind == Tok::Str || t.kind == Tok::Bytes) {
      if (t.kind == Tok::Str && !t.utf8_ok) return fail(r.utf8_error(t));
      if (Base::find(t.s) < 0) return fail(r.error(Error::unknown_variant(t.s, Base::names.data(), kCount)));
      return fail(r.error(Error::invalid_type("unit variant", "newtype variant")));
    }
    if (t.kind != Tok::Map) return fail(r.invalid_type(t, "string or map", records::Want::Other));
    // The count is checked before any key: a map with two variant keys names no variant.
    if (t.len_known && t.len != 1) return fail(r.error(Error::invalid_value("map", "map with a single key")));
    return records::read_single_entry(r, t, [&](records::Token& key) -> records::Status {
      size_t index = 0;
      if (key.kind == Tok::Str || key.kind == Tok::Bytes) {
        const int found = Base::find(key.s);
        if (found < 0) return fail(r.error(Error::unknown_variant(key.s, Base::names.data(), kCount)));
        index = static_cast<size_t>(found);
      } else if (key.kind == Tok::UInt) {
        if (key.u >= kCount) {
          return fail(r.error(Error::invalid_value(records::describe_uint(key.u),
                                                   "variant index 0 <= i < " + std::to_string(kCount))));
        }
        index = static_cast<size_t>(key.u);
      } else {
        return fail(r.invalid_type(key, "variant identifier", records::Want::Other));
      }
      return Base::read_payload_at(r, index, out);
    });
  }
};

}  // namespace corvane::config
