// Record-format forms of Decimal, SerializedDecimal and TypedDecimal.
//
// A Decimal is always written as its canonical text in a string (never as a
// number, so no digit is lost to a float), and read from an integer, a float
// or a string. A SerializedDecimal is the map {"type": tag, "value": text}, or
// in positional MessagePack the array [tag, text].
#pragma once

#include <string>
#include <string_view>

#include "decimal/decimal.h"
#include "decimal/typed_decimal.h"
#include "records/codec.h"
#include "records/content_reader.h"
#include "records/record.h"

namespace corvane::decimal {

// Bytes as text, each ill-formed UTF-8 subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane::decimal

namespace corvane::records {

template <>
struct Codec<decimal::Decimal> {
  static constexpr std::string_view expecting = "a Decimal type representing a fixed-point number";

  template <class W>
  static void write(W& w, const decimal::Decimal& d) {
    char buf[decimal::Decimal::kMaxTextLength];
    w.str(std::string_view(buf, d.write(buf)));
  }

  template <class R>
  static Status read(R& r, Token& t, decimal::Decimal& out) {
    switch (t.kind) {
      case Tok::UInt:
        out = decimal::Decimal::from_u64(t.u);
        return {};
      case Tok::NegInt:
        out = decimal::Decimal::from_i64(t.i);
        return {};
      case Tok::Float:
        // Not finite or too large: NaN, without an error.
        out = decimal::Decimal::from_f64(t.f);
        return {};
      case Tok::Str: {
        if (!t.utf8_ok) return fail(r.utf8_error(t));
        auto d = decimal::Decimal::parse(t.s);
        // The parse's own reason is dropped: the offered text and what was expected say it all.
        if (!d) return fail(r.error(Error::invalid_value(describe_str(t.s), expecting)));
        out = *d;
        return {};
      }
      default:
        return fail(r.invalid_type(t, expecting, Want::Other));
    }
  }
};

template <>
struct Codec<decimal::SerializedDecimal> {
  using SD = decimal::SerializedDecimal;
  static constexpr std::string_view expecting = "internally tagged enum SerializedDecimal";

  template <class W>
  static void write(W& w, const SD& v) {
    w.begin_record("SerializedDecimal", 2);
    w.field("type", 0);
    w.str(SD::variant_name(v.type));
    w.field("value", 1);
    Codec<decimal::Decimal>::write(w, v.value);
    w.end_record();
  }

  template <class R>
  static Status read(R& r, Token& t, SD& out) {
    if (t.kind != Tok::Map && t.kind != Tok::Seq) return fail(r.invalid_type(t, expecting, Want::Other));
    // Buffered first: the tag may follow the value.
    Content buffered;
    if (auto st = read_content(r, t, buffered); !st) return st;
    const Content* tag = nullptr;
    const Content* value = nullptr;
    if (const auto* map = buffered.get<Content::Map>()) {
      for (const auto& entry : *map) {
        const auto* key = entry.first.get<std::string>();
        if (key != nullptr && *key == "type") {
          if (tag != nullptr) return fail(r.error(Error::duplicate_field("type")));
          tag = &entry.second;
        }
      }
      if (tag == nullptr) return fail(r.error(Error::missing_field("type")));
      auto variant = read_tag(r, *tag);
      if (!variant) return fail(std::move(variant.error()));
      out.type = *variant;
      for (const auto& entry : *map) {
        const auto* key = entry.first.get<std::string>();
        if (key != nullptr && *key == "value") {
          if (value != nullptr) return fail(r.error(Error::duplicate_field("value")));
          value = &entry.second;
        }
      }
      if (value == nullptr) return fail(r.error(Error::missing_field("value")));
    } else {
      const auto& seq = *buffered.get<Content::Seq>();
      if (seq.empty()) return fail(r.error(Error::invalid_length(0, expecting)));
      auto variant = read_tag(r, seq[0]);
      if (!variant) return fail(std::move(variant.error()));
      out.type = *variant;
      if (seq.size() != 2) {
        return fail(r.error(Error::invalid_length(
            seq.size() - 1, "tuple variant SerializedDecimal::" + std::string(SD::variant_name(out.type)) +
                                " with 1 element")));
      }
      value = &seq[1];
    }
    auto st = read_from_content<Codec<decimal::Decimal>>(*value, out.value, r.options());
    if (!st) return fail(r.error(std::move(st.error())));
    return {};
  }

 private:
  template <class R>
  static Result<SD::Variant> read_tag(R& r, const Content& tag) {
    std::string_view name;
    std::string lossy;
    if (const auto* s = tag.get<std::string>()) {
      name = *s;
    } else if (const auto* b = tag.get<Content::Bytes>()) {
      // MessagePack binary tags compare byte for byte.
      if (auto v = SD::variant_from_str(b->data)) return *v;
      lossy = decimal::utf8_lossy(b->data);
      name = lossy;
    } else {
      ContentReader cr(tag);
      auto vt = cr.next();
      return fail(r.error(Error::invalid_type(describe_token(*vt, "unit value"), "variant identifier")));
    }
    if (auto v = SD::variant_from_str(name)) return *v;
    return fail(r.error(Error::unknown_variant(name, SD::kVariantNames, 2)));
  }
};

template <class U>
struct Codec<decimal::TypedDecimal<U>> {
  static constexpr std::string_view expecting = Codec<decimal::SerializedDecimal>::expecting;

  template <class W>
  static void write(W& w, const decimal::TypedDecimal<U>& v) {
    Codec<decimal::SerializedDecimal>::write(w, decimal::SerializedDecimal::from(v));
  }

  // Reads the tagged form and refuses the other unit ("expected Unscaled, found Scaled").
  template <class R>
  static Status read(R& r, Token& t, decimal::TypedDecimal<U>& out) {
    decimal::SerializedDecimal sd;
    if (auto st = Codec<decimal::SerializedDecimal>::read(r, t, sd); !st) return st;
    if constexpr (std::is_same_v<U, decimal::Unscaled>) {
      auto v = sd.to_unscaled();
      if (!v) return fail(r.error(Error::custom(std::move(v.error()))));
      out = *v;
    } else {
      auto v = sd.to_scaled();
      if (!v) return fail(r.error(Error::custom(std::move(v.error()))));
      out = *v;
    }
    return {};
  }
};

}  // namespace corvane::records
