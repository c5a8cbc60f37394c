/*
 * Derives a codec for each type from a compile-time description of its fields or variants, so one
 * description serves every writer and reader. RecordCodec turns a RecordDesc into static tables
 * (positions, names, aliases, flags, one reader function per field) that the shared loops of
 * record_reading.h run through a RecordShape. VariantCodec writes std::variant values in four
 * tagging styles; it reads the externally tagged form from the stream and buffers the other forms
 * into Content first, then replays them through a ContentReader. NamedEnumCodec maps plain enum
 * values to names, and Codec<T> chooses among the three by the type of T's description.
 */
#pragma once

// Describing records and enums once; the codecs for every format follow from the description.
//
//   struct Toy {
//     std::string name;
//     uint64_t amount = 0;
//     std::optional<std::string> note;
//     static constexpr auto describe() {
//       using namespace corvane::records;
//       return record<Toy>("Toy",
//                          field("name", &Toy::name),
//                          field("amount", &Toy::amount).defaulted(),
//                          field("note", &Toy::note));
//     }
//   };
//
// See README.md for enums, flattening, custom field codecs and leaf types.

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "records/codec.h"
#include "records/content.h"
#include "records/content_reader.h"
#include "records/ordered_map.h"
#include "records/record_reading.h"

namespace corvane::records {

// ---- fields ---------------------------------------------------------------------------------


template <class T, class M, class C = Codec<M>>
struct Field {
  using Owner = T;
  using Member = M;
  using FieldCodec = C;

  // The key in named layouts and in maps; readers also match it against incoming keys.
  std::string_view name;
  // The member is reached through this pointer for writing and, via read_field, for reading.
  M T::*member;
  // Bit set of kField* flags; the codecs test it in if constexpr, so it must be fixed at compile
  // time.
  uint8_t flags = 0;
  // Both count_one and write_one call the predicate, so it must give the same answer both times or
  // the header count will not match the entries.
  bool (*skip_write_if)(const M&) = nullptr;
  // Only one alias is kept: a second also_accept replaces the first.
  std::string_view alias = {};

  // Each modifier returns a changed copy, so they chain inside a constexpr describe().
  constexpr Field defaulted() const { Field f = *this; f.flags |= kFieldDefault; return f; }
  // A skipped field gets no position and no reader, and it is never written; kFieldDefault is set
  // along with kFieldSkip.
  constexpr Field skip() const { Field f = *this; f.flags |= kFieldSkip | kFieldDefault; return f; }
  // A flattened member is written through its codec's write_fields and read from the left-over
  // entries by read_flat; one such field turns the whole record into a map.
  constexpr Field flatten() const { Field f = *this; f.flags |= kFieldFlatten; return f; }
  // The writers leave the field out when the predicate holds.
  constexpr Field skip_serializing_if(bool (*pred)(const M&)) const { Field f = *this; f.skip_write_if = pred; return f; }
  // Needs an M with has_value(), such as std::optional; the captureless lambda converts to the
  // plain function pointer.
  constexpr Field skip_if_none() const {
    Field f = *this;
    f.skip_write_if = [](const M& m) { return !m.has_value(); };
    return f;
  }
  // A second key that the readers accept for this field.
  constexpr Field also_accept(std::string_view other) const { Field f = *this; f.alias = other; return f; }

  bool is(uint8_t flag) const { return (flags & flag) != 0; }
};

// A field with no flags, no predicate and no alias, read and written by Codec<M>.
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return Field<T, M>{name, member};
}
// A field read and written by a codec of its own (e.g. FloatOrNull below, or a wire form).
template <class C, class T, class M>
constexpr Field<T, M, C> field_with(std::string_view name, M T::*member) {
  // C replaces Codec<M>; it must provide write(w, value) and read(r, token, value) for the member
  // type.
  return Field<T, M, C>{name, member};
}

template <class T, class... Fs>
struct RecordDesc {
  // The readers track the fields already seen in a 64-bit mask, one bit per field index.
  static_assert(sizeof...(Fs) <= 64, "a record has at most 64 fields");
  std::string_view name;
  std::tuple<Fs...> fields;
  // Stays false unless deny_unknown_fields() is chained.
  bool deny_unknown = false;

  // Keys that match no field fail with "unknown field `x`, expected one of ...".
  constexpr RecordDesc deny_unknown_fields() const { RecordDesc d = *this; d.deny_unknown = true; return d; }
};

template <class T, class... Fs>
constexpr RecordDesc<T, Fs...> record(std::string_view name, Fs... fields) {
  return RecordDesc<T, Fs...>{name, std::tuple<Fs...>(fields...)};
}

// ---- enums ----------------------------------------------------------------------------------

enum class Tagging : uint8_t { External, Internal, Adjacent, Untagged };

template <size_t I>
struct VariantDesc {
  static constexpr size_t index = I;
  std::string_view name;
  bool unit = false;
};
// Alternative I of the std::variant, carrying a payload (a record or any value).
template <size_t I>
constexpr VariantDesc<I> alternative(std::string_view name) { return {name, false}; }
// Alternative I without payload (std::monostate or an empty struct); written by its name.
template <size_t I>
constexpr VariantDesc<I> unit_alternative(std::string_view name) { return {name, true}; }

template <class V, class... Vs>
struct EnumDesc {
  // tag is used only by the internal and adjacent forms and content only by the adjacent form; the
  // other factories leave them empty.
  std::string_view name;
  Tagging tagging;
  std::string_view tag;
  std::string_view content;
  std::tuple<Vs...> variants;
};

template <class V, class... Vs>
constexpr EnumDesc<V, Vs...> externally_tagged(std::string_view name, Vs... vs) {
  return {name, Tagging::External, {}, {}, std::tuple<Vs...>(vs...)};
}
template <class V, class... Vs>
constexpr EnumDesc<V, Vs...> internally_tagged(std::string_view name, std::string_view tag, Vs... vs) {
  return {name, Tagging::Internal, tag, {}, std::tuple<Vs...>(vs...)};
}
template <class V, class... Vs>
constexpr EnumDesc<V, Vs...> adjacently_tagged(std::string_view name, std::string_view tag, std::string_view content,
                                               Vs... vs) {
  return {name, Tagging::Adjacent, tag, content, std::tuple<Vs...>(vs...)};
}
template <class V, class... Vs>
constexpr EnumDesc<V, Vs...> untagged(std::string_view name, Vs... vs) {
  return {name, Tagging::Untagged, {}, {}, std::tuple<Vs...>(vs...)};
}

// A plain C++ enum written as the name of its value.
template <class E>
struct EnumName {
  E value;
  std::string_view name;
};
template <class E, size_t N>
struct NamedEnumDesc {
  std::string_view name;
  std::array<EnumName<E>, N> names;
};
template <class E, size_t N>
constexpr NamedEnumDesc<E, N> named_enum(std::string_view name, const EnumName<E> (&names)[N]) {
  // The names are copied into a std::array so the description owns them; N is deduced from the
  // braced list.
  NamedEnumDesc<E, N> d{name, {}};
  for (size_t i = 0; i < N; ++i) d.names[i] = names[i];
  return d;
}

// ---- helpers --------------------------------------------------------------------------------

inline std::string struct_text(std::string_view name) { return "struct " + std::string(name); }
template <class D>
struct DescTraits;
// kind tells records (0), tagged enums (1) and named enums (2) apart for DescribedRecord.
template <class T, class... Fs>
struct DescTraits<RecordDesc<T, Fs...>> {
  static constexpr int kind = 0;
};
template <class V, class... Vs>
struct DescTraits<EnumDesc<V, Vs...>> {
  static constexpr int kind = 1;
};
template <class E, size_t N>
struct DescTraits<NamedEnumDesc<E, N>> {
  static constexpr int kind = 2;
};

// An internally tagged alternative must satisfy this, because its fields are spliced into the map
// that carries the tag.
template <class T>
concept DescribedRecord = Described<T> && (DescTraits<decltype(description<T>())>::kind == 0);

// Reads a value of type T from one entry of buffered content, for flattened fields and the
// buffered enum forms.
template <class C, class M>
Status read_from_content(const Content& c, M& out, const ReadOptions& options) {
  // The reader sees only this one Content; its first token is handed to C::read.
  ContentReader cr(c, options);
  auto t = cr.next();
  if (!t) return fail(std::move(t.error()));
  return C::read(cr, *t, out);
}

// ---- records --------------------------------------------------------------------------------

template <class T>
struct RecordCodec {
  // Computed at compile time; every table below is built from it.
  static constexpr auto desc = description<T>();
  using Fields = decltype(desc.fields);
  static constexpr size_t kFields = std::tuple_size_v<Fields>;

  template <size_t I>
  static constexpr const auto& field_at() { return std::get<I>(desc.fields); }

  // Positions of the fields in the positional layout (skipped and flattened fields have none).
  static constexpr std::array<int, kFields> positions = [] {
    std::array<int, kFields> p{};
    // n counts only fields that get a position: for fields name, a skipped note and amount this
    // gives {0, -1, 1}.
    int n = 0;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((p[I] = (std::get<I>(desc.fields).flags & (kFieldSkip | kFieldFlatten)) ? -1 : n++), ...);
    }(std::make_index_sequence<kFields>{});
    return p;
  }();
  // For the example above, 2: the array length in the positional layout.
  static constexpr size_t kPositional = [] {
    size_t n = 0;
    for (int p : positions) n += p >= 0 ? 1 : 0;
    return n;
  }();
  static constexpr bool kHasFlatten = [] {
    bool any = false;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((any = any || (std::get<I>(desc.fields).flags & kFieldFlatten) != 0), ...);
    }(std::make_index_sequence<kFields>{});
    return any;
  }();
  static constexpr std::array<std::string_view, kFields> names = [] {
    std::array<std::string_view, kFields> n{};
    [&]<size_t... I>(std::index_sequence<I...>) { ((n[I] = std::get<I>(desc.fields).name), ...); }(
        std::make_index_sequence<kFields>{});
    return n;
  }();

  // ---- writing ----

  static size_t count_written(const T& v) {
    // Must equal what write_fields emits, because the array or map header is written before the
    // entries.
    size_t n = 0;
    [&]<size_t... I>(std::index_sequence<I...>) {
      ((n += count_one<I>(v)), ...);
    }(std::make_index_sequence<kFields>{});
    return n;
  }
  template <size_t I>
  static size_t count_one(const T& v) {
    constexpr auto& f = field_at<I>();
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr ((f.flags & kFieldSkip) != 0) {
      return 0;
    } else if constexpr ((f.flags & kFieldFlatten) != 0) {
      // A flattened member adds its own count, e.g. an OrderedMap adds its size.
      return Codec<typename F::Member>::count_written(v.*(f.member));
    } else {
      if (f.skip_write_if != nullptr && f.skip_write_if(v.*(f.member))) return 0;
      return 1;
    }
  }

  // A record with flattened fields is always a map: its keys are only known by name.
  template <class W>
  static void write(W& w, const T& v) {
    // The flattened keys force a map even in a positional writer.
    if constexpr (kHasFlatten) {
      w.begin_map(count_written(v));
      write_fields(w, v);
      w.end_map();
    } else {
      // The writer chooses positional or named form; the count still excludes skipped fields and
      // fields whose predicate holds.
      w.begin_record(desc.name, count_written(v));
      write_fields<W, false>(w, v);
      w.end_record();
    }
  }

  // Keyed: the fields are entries of a map of someone else (flattened, internally tagged).
  template <class W, bool Keyed = true>
  static void write_fields(W& w, const T& v) {
    // Fields are emitted in declaration order, which is also the order of the positions.
    [&]<size_t... I>(std::index_sequence<I...>) { (write_one<I, W, Keyed>(w, v), ...); }(
        std::make_index_sequence<kFields>{});
  }
  template <size_t I, class W, bool Keyed>
  static void write_one(W& w, const T& v) {
    constexpr auto& f = field_at<I>();
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr ((f.flags & kFieldSkip) != 0) {
      return;
    } else if constexpr ((f.flags & kFieldFlatten) != 0) {
      Codec<typename F::Member>::write_fields(w, v.*(f.member));
    } else {
      if (f.skip_write_if != nullptr && f.skip_write_if(v.*(f.member))) return;
      // MsgpackWriter, for one, writes the name only in its Named layout and ignores the position.
      if constexpr (Keyed) w.key(f.name);
      else w.field(f.name, static_cast<size_t>(positions[I]));
      F::FieldCodec::write(w, v.*(f.member));
    }
  }

  // ---- reading ----
  // The loops and checks are shared by every record (record_reading.h); what is this record's
  // own is its shape and one reading function per field and reader.

  static constexpr std::array<std::string_view, kFields> aliases = [] {
    std::array<std::string_view, kFields> a{};
    [&]<size_t... I>(std::index_sequence<I...>) { ((a[I] = std::get<I>(desc.fields).alias), ...); }(
        std::make_index_sequence<kFields>{});
    return a;
  }();
  template <size_t I>
  static constexpr uint8_t flags_of() {
    using F = std::remove_cvref_t<decltype(field_at<I>())>;
    // A field codec that declares is_optional adds kFieldOptional to the shared flags.
    uint8_t flags = field_at<I>().flags;
    if constexpr (requires { F::FieldCodec::is_optional; }) flags |= kFieldOptional;
    return flags;
  }
  static constexpr std::array<uint8_t, kFields> field_flags = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<uint8_t, kFields>{flags_of<I>()...};
  }(std::make_index_sequence<kFields>{});
  // The pointers refer to static constexpr arrays, so they stay valid for the life of the program.
  static constexpr RecordShape shape{desc.name,        names.data(), aliases.data(), positions.data(),
                                     field_flags.data(), kFields,      kPositional,    desc.deny_unknown,
                                     kHasFlatten};

  template <class R, size_t I>
  static Status read_field(R& r, Token& t, void* out) {
    constexpr auto& f = field_at<I>();
    using F = std::remove_cvref_t<decltype(f)>;
    return F::FieldCodec::read(r, t, static_cast<T*>(out)->*(f.member));
  }
  template <class R, size_t I>
  static constexpr FieldReadFn<R> reader_of() {
    // A null entry tells the shared loops that this slot has no direct reader.
    if constexpr ((field_at<I>().flags & (kFieldSkip | kFieldFlatten)) != 0) return nullptr;
    else return &read_field<R, I>;
  }
  template <class R>
  static constexpr std::array<FieldReadFn<R>, kFields> field_readers = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldReadFn<R>, kFields>{reader_of<R, I>()...};
  }(std::make_index_sequence<kFields>{});

  template <class R>
  static Status read(R& r, Token& t, T& out) {
    // A record with flattened fields is only ever a map (that is how it is written): its
    // flattened keys have no position, so a sequence would leave them unread, required or not.
    if constexpr (kHasFlatten) {
      // Any other token is rejected, even an array that would cover every positional field.
      if (t.kind == Tok::Map) return read_map(r, t, out);
      return record_not_a_map(r, t, shape);
    } else {
      return read_record(r, t, shape, field_readers<R>.data(), &out);
    }
  }

  // After the map's entries: flattened fields take the left-over keys, then the shared checks.
  template <class R>
  static Status read_map(R& r, Token& t, T& out) {
    // Bit i is set once field i has been read; the left-over entries go to the flattened fields.
    uint64_t seen = 0;
    Content::Map leftovers;
    if (auto st = read_record_entries(r, t, shape, field_readers<R>.data(), &out, seen, &leftovers); !st) return st;
    if constexpr (kHasFlatten) {
      // used[e] is set by whichever flattened field claims entry e; deny_leftovers then sees only
      // the unclaimed ones.
      std::vector<bool> used(leftovers.size(), false);
      if (auto st = read_flattened(leftovers, used, out, r.options()); !st) return fail(r.error(std::move(st.error())));
      if (desc.deny_unknown)
        if (auto st = deny_leftovers(r, leftovers, used); !st) return st;
    }
    // Runs after the flattened fields, so its checks see the whole record.
    return finish_record_fields(r, shape, field_readers<R>.data(), &out, seen);
  }

  // Each flattened field in turn takes the entries it claims.
  static Status read_flattened(Content::Map& entries, std::vector<bool>& used, T& out, const ReadOptions& options) {
    // Starts as success; the && fold stops at the first flattened field that fails and returns its
    // error.
    Status st;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((st = flatten_one<I>(entries, used, out, options)) && ...);
    }(std::make_index_sequence<kFields>{});
    return st;
  }
  template <size_t I>
  static Status flatten_one(Content::Map& entries, std::vector<bool>& used, T& out, const ReadOptions& options) {
    constexpr auto& f = field_at<I>();
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr ((f.flags & kFieldFlatten) != 0) {
      return Codec<typename F::Member>::read_flat(entries, used, out.*(f.member), options);
    } else {
      (void)entries, (void)used, (void)out, (void)options;
      return {};
    }
  }

  // Reads the fields of a flattened record from the entries its enclosing record left over.
  static Status read_flat(Content::Map& entries, std::vector<bool>& used, T& out, const ReadOptions& options) {
    // The ContentReader table is used because each entry value is already buffered.
    const auto* fields = field_readers<ContentReader>.data();
    uint64_t seen = 0;
    for (size_t e = 0; e < entries.size(); ++e) {
      if (used[e]) continue;
      // Entries with non-string keys stay unused for later flattened fields.
      const auto* key = entries[e].first.get<std::string>();
      if (key == nullptr) continue;
      int idx = match_field_name(shape, *key);
      if (idx < 0) continue;
      uint64_t bit = uint64_t{1} << idx;
      // A second entry for the same field is not read and stays unused, so a later flattened field
      // or deny_leftovers can still see it.
      if (seen & bit) continue;
      seen |= bit;
      used[e] = true;
      ContentReader cr(entries[e].second, options);
      auto vt = cr.next();
      if (!vt) return fail(std::move(vt.error()));
      // idx is below 64 by the field-count assert, so the shift above cannot overflow.
      if (auto st = fields[idx](cr, *vt, &out); !st) return st;
    }
    if constexpr (kHasFlatten) {
      // Nested flattened fields of this record take what its direct fields left, e.g. of {"name",
      // "extra"}, "extra" remains after name is claimed.
      if (auto st = read_flattened(entries, used, out, options); !st) return st;
    }
    // finish_record_fields needs a reader, so one over an empty Content is built here.
    ContentReader dummy(Content(), options);
    return finish_record_fields(dummy, shape, fields, &out, seen);
  }
};

// ---- plain enums by name ---------------------------------------------------------------------

template <class E>
struct NamedEnumCodec {
  static constexpr auto desc = description<E>();
  static constexpr size_t kCount = desc.names.size();
  static constexpr std::array<std::string_view, kCount> names = [] {
    std::array<std::string_view, kCount> n{};
    for (size_t i = 0; i < kCount; ++i) n[i] = desc.names[i].name;
    return n;
  }();

  static std::string expecting() { return "enum " + std::string(desc.name); }

  template <class W>
  static void write(W& w, E v) {
    for (const auto& n : desc.names)
      if (n.value == v) return w.str(n.name);
    w.str("");
  }
  template <class R>
  static Status by_name(R& r, std::string_view s, E& out) {
    for (const auto& n : desc.names)
      if (n.name == s) {
        out = n.value;
        return {};
      }
    return fail(r.error(Error::unknown_variant(s, names.data(), kCount)));
  }
  template <class R>
  static Status read(R& r, Token& t, E& out) {
    if (t.kind == Tok::Str) {
      if (!t.utf8_ok) return not_utf8(r, t);
      // Invalid UTF-8 is rejected before the name is compared.
      return by_name(r, t.s, out);
    }
    if (t.kind == Tok::UInt) {
      // The index follows the description order: with three names, 2 reads the third and 3 fails
      // with "variant index 0 <= i < 3".
      if (t.u < kCount) {
        out = desc.names[t.u].value;
        return {};
      }
      return fail(r.error(Error::invalid_value(describe_uint(t.u), "variant index 0 <= i < " + std::to_string(kCount))));
    }
    if (t.kind == Tok::Map) {
      // {"Name": null}: the externally tagged form of a unit variant.
      return read_single_entry(r, t, [&](Token& kt) -> Status {
        // The single key must be a string naming the value, and its value must be null.
        if (kt.kind != Tok::Str) return wrong_type(r, kt, "variant identifier", Want::Other);
        if (auto st = by_name(r, kt.s, out); !st) return st;
        auto vt = r.next();
        if (!vt) return fail(std::move(vt.error()));
        if (vt->kind != Tok::Null) return wrong_type(r, *vt, "unit variant", Want::Other);
        return {};
      });
    }
    return wrong_type(r, t, expecting(), Want::Other);
  }
};

// ---- variants ---------------------------------------------------------------------------------

template <class V>
struct VariantCodec {
  static constexpr auto desc = description<V>();
  using Variants = decltype(desc.variants);
  static constexpr size_t kCount = std::tuple_size_v<Variants>;
  // Description order; find returns positions in this array.
  static constexpr std::array<std::string_view, kCount> names = [] {
    std::array<std::string_view, kCount> n{};
    [&]<size_t... I>(std::index_sequence<I...>) { ((n[I] = std::get<I>(desc.variants).name), ...); }(
        std::make_index_sequence<kCount>{});
    return n;
  }();

  static std::string expecting() {
    switch (desc.tagging) {
      case Tagging::Internal: return "internally tagged enum " + std::string(desc.name);
      case Tagging::Adjacent: return "adjacently tagged enum " + std::string(desc.name);
      default: return "enum " + std::string(desc.name);
    }
  }

  // ---- writing ----
  template <class W>
  static void write(W& w, const V& v) {
    // The || fold stops at the first description whose alternative index equals v.index().
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((std::get<I>(desc.variants).index == v.index() ? (write_variant<I>(w, v), true) : false) || ...);
    }(std::make_index_sequence<kCount>{});
  }
  template <size_t I, class W>
  static void write_variant(W& w, const V& v) {
    constexpr auto& d = std::get<I>(desc.variants);
    using A = std::variant_alternative_t<d.index, V>;
    const A& payload = std::get<d.index>(v);
    // desc.tagging is a constant of the description, so only one case runs for a given V.
    switch (desc.tagging) {
      case Tagging::External:
        // A unit variant is written as its bare name; any other as the one-entry map {name:
        // payload}.
        if (d.unit) return w.str(d.name);
        w.begin_map(1);
        w.key(d.name);
        write_payload<A>(w, payload, d.unit);
        w.end_map();
        return;
      case Tagging::Internal:
        // The assert sits behind the tagging test so that other taggings accept any payload type.
        if constexpr (desc.tagging == Tagging::Internal && !DescribedRecord<A>) {
          static_assert(std::is_empty_v<A>, "an internally tagged alternative carries a record or nothing");
        }
        if constexpr (DescribedRecord<A>) {
          // For tag "type" and a record with field a this writes {"type": "Name", "a": ...}; the
          // count includes the tag entry.
          w.begin_map(1 + RecordCodec<A>::count_written(payload));
          w.key(desc.tag);
          w.str(d.name);
          RecordCodec<A>::write_fields(w, payload);
          w.end_map();
        } else {
          w.begin_map(1);
          w.key(desc.tag);
          w.str(d.name);
          w.end_map();
        }
        return;
      case Tagging::Adjacent:
        // A unit variant writes only the tag entry; the others add the content entry.
        w.begin_map(d.unit ? 1 : 2);
        w.key(desc.tag);
        w.str(d.name);
        if (!d.unit) {
          w.key(desc.content);
          write_payload<A>(w, payload, false);
        }
        w.end_map();
        return;
      case Tagging::Untagged: write_payload<A>(w, payload, d.unit); return;
    }
  }
  template <class A, class W>
  static void write_payload(W& w, const A& payload, bool unit) {
    // Writes null when the payload is a unit or Codec<A> cannot write it.
    if constexpr (requires { Codec<A>::write(w, payload); }) {
      if (!unit) return Codec<A>::write(w, payload);
    }
    w.null();
  }

  // ---- reading ----
  template <size_t I>
  static Status read_payload_content(const Content& c, V& out, const ReadOptions& options) {
    constexpr auto& d = std::get<I>(desc.variants);
    using A = std::variant_alternative_t<d.index, V>;
    // A unit alternative is default-constructed without looking at c.
    if (d.unit) {
      out.template emplace<d.index>();
      return {};
    }
    if constexpr (requires(ContentReader& cr, Token& t, A& a) { Codec<A>::read(cr, t, a); }) {
      // The alternative is emplaced first and then filled in place.
      return read_from_content<Codec<A>>(c, out.template emplace<d.index>(), options);
    } else {
      return {};
    }
  }
  // Reads the payload of variant `index` from the stream.
  template <class R>
  static Status read_payload_at(R& r, size_t index, V& out) {
    // Turns the run-time index into the compile-time I; an index that matches no description
    // leaves st as success.
    Status st;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((I == index ? (st = read_payload_stream<R, I>(r, out), true) : false) || ...);
    }(std::make_index_sequence<kCount>{});
    return st;
  }

  template <class R, size_t I>
  static Status read_payload_stream(R& r, V& out) {
    constexpr auto& d = std::get<I>(desc.variants);
    using A = std::variant_alternative_t<d.index, V>;
    // The token is consumed before the unit check, so a unit variant still takes up its value.
    auto t = r.next();
    if (!t) return fail(std::move(t.error()));
    if (d.unit) {
      // The alternative is emplaced even when the token is not null and the read then fails.
      out.template emplace<d.index>();
      if (t->kind != Tok::Null) return wrong_type(r, *t, "unit variant", Want::Other);
      return {};
    }
    if constexpr (requires(R& rr, Token& tt, A& a) { Codec<A>::read(rr, tt, a); }) {
      return Codec<A>::read(r, *t, out.template emplace<d.index>());
    } else {
      return {};
    }
  }
  // Returns -1 when no description has the name.
  static int find(std::string_view name) {
    for (size_t i = 0; i < kCount; ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
  static bool is_unit(size_t i) {
    bool u = false;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((I == i ? (u = std::get<I>(desc.variants).unit, true) : false) || ...);
    }(std::make_index_sequence<kCount>{});
    return u;
  }
  static Status content_at(size_t i, const Content& c, V& out, const ReadOptions& options) {
    Status st;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((I == i ? (st = read_payload_content<I>(c, out, options), true) : false) || ...);
    }(std::make_index_sequence<kCount>{});
    return st;
  }

  template <class R>
  static Status read(R& r, Token& t, V& out) {
    switch (desc.tagging) {
      case Tagging::External: return read_external(r, t, out);
      case Tagging::Internal: return read_internal(r, t, out);
      case Tagging::Adjacent: return read_adjacent(r, t, out);
      case Tagging::Untagged: return read_untagged(r, t, out);
    }
    return {};
  }

  template <class R>
  static Status read_external(R& r, Token& t, V& out) {
    // A bare string is accepted only for unit variants; a newtype variant needs the map form.
    if (t.kind == Tok::Str) {
      int i = find(t.s);
      if (i < 0) return fail(r.error(Error::unknown_variant(t.s, names.data(), kCount)));
      if (!is_unit(static_cast<size_t>(i)))
        return fail(r.error(Error::invalid_type("unit variant", "newtype variant")));
      return content_at(static_cast<size_t>(i), Content(), out, r.options());
    }
    if (t.kind != Tok::Map) return wrong_type(r, t, expecting(), Want::Other);
    return read_single_entry(r, t, [&](Token& kt) -> Status {
      if (kt.kind != Tok::Str) return wrong_type(r, kt, "variant identifier", Want::Other);
      int i = find(kt.s);
      if (i < 0) return fail(r.error(Error::unknown_variant(kt.s, names.data(), kCount)));
      // The payload is read straight from the stream right after the key.
      return read_payload_at(r, static_cast<size_t>(i), out);
    });
  }

  // The tagged forms inside a map are buffered first: the tag may come after the payload.
  template <class R>
  static Status read_internal(R& r, Token& t, V& out) {
    if (t.kind != Tok::Map) return wrong_type(r, t, expecting(), Want::Other);
    Content buffered;
    // The whole map is buffered because the tag entry may come after the fields.
    if (auto st = read_content(r, t, buffered); !st) return st;
    auto& entries = *buffered.get<Content::Map>();
    int found = -1;
    // Only the first entry keyed by the tag is used; the loop stops there.
    for (size_t e = 0; e < entries.size(); ++e) {
      const auto* k = entries[e].first.get<std::string>();
      if (k != nullptr && *k == desc.tag) {
        const auto* name = entries[e].second.get<std::string>();
        if (name == nullptr) {
          ContentReader cr(entries[e].second);
          auto vt = cr.next();
          return fail(r.error(Error::invalid_type(describe_token(*vt, "unit value"), "variant identifier")));
        }
        found = find(*name);
        if (found < 0) return fail(r.error(Error::unknown_variant(*name, names.data(), kCount)));
        // The tag entry is removed so the payload record does not count it as an unknown field.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(e));
        break;
      }
    }
    if (found < 0) return fail(r.error(Error::missing_field(desc.tag)));
    // The payload reads the whole buffered map, tag removed, as its content.
    auto st = content_at(static_cast<size_t>(found), buffered, out, r.options());
    if (!st) return fail(r.error(std::move(st.error())));
    return {};
  }

  template <class R>
  static Status read_adjacent(R& r, Token& t, V& out) {
    if (t.kind != Tok::Map) return wrong_type(r, t, expecting(), Want::Other);
    Content buffered;
    if (auto st = read_content(r, t, buffered); !st) return st;
    const auto& entries = *buffered.get<Content::Map>();
    const Content* tag = nullptr;
    const Content* content = nullptr;
    for (const auto& entry : entries) {
      const Content& k = entry.first;
      const Content& v = entry.second;
      const auto* ks = k.template get<std::string>();
      // Non-string keys and keys other than tag and content are ignored.
      if (ks == nullptr) continue;
      if (*ks == desc.tag) {
        // A repeated tag or content key fails instead of replacing the first.
        if (tag) return fail(r.error(Error::duplicate_field(desc.tag)));
        tag = &v;
      } else if (*ks == desc.content) {
        if (content) return fail(r.error(Error::duplicate_field(desc.content)));
        content = &v;
      }
    }
    if (tag == nullptr) return fail(r.error(Error::missing_field(desc.tag)));
    const auto* name = tag->get<std::string>();
    if (name == nullptr) {
      ContentReader cr(*tag);
      auto vt = cr.next();
      return fail(r.error(Error::invalid_type(describe_token(*vt, "unit value"), "variant identifier")));
    }
    int i = find(*name);
    if (i < 0) return fail(r.error(Error::unknown_variant(*name, names.data(), kCount)));
    if (content == nullptr) {
      // A missing content entry is accepted only for a unit variant.
      if (!is_unit(static_cast<size_t>(i))) return fail(r.error(Error::missing_field(desc.content)));
      return content_at(static_cast<size_t>(i), Content(), out, r.options());
    }
    auto st = content_at(static_cast<size_t>(i), *content, out, r.options());
    if (!st) return fail(r.error(std::move(st.error())));
    return {};
  }

  // Every variant is tried in order on the buffered value; the first that reads wins, and
  // when none does their own errors are dropped for the one untagged message.
  template <class R>
  static Status read_untagged(R& r, Token& t, V& out) {
    Content buffered;
    if (auto st = read_content(r, t, buffered); !st) return st;
    return read_untagged_content(r, buffered, out);
  }
  template <class R>
  static Status read_untagged_content(R& r, const Content& buffered, V& out) {
    // The || fold stops at the first alternative that reads; a failed attempt can leave out
    // holding the alternative it tried, and the next attempt emplaces afresh.
    bool ok = false;
    [&]<size_t... I>(std::index_sequence<I...>) {
      (void)((ok = try_untagged<I>(buffered, out, r.options())) || ...);
    }(std::make_index_sequence<kCount>{});
    if (ok) return {};
    return fail(r.error(Error::untagged(desc.name)));
  }
  template <size_t I>
  static bool try_untagged(const Content& c, V& out, const ReadOptions& options) {
    constexpr auto& d = std::get<I>(desc.variants);
    if (d.unit) {
      // A unit alternative matches only a null value.
      if (!c.is_null()) return false;
      out.template emplace<d.index>();
      return true;
    }
    return read_payload_content<I>(c, out, options).has_value();
  }
};

// Chosen by partial specialization on the description type, whose first parameter must be T
// itself.
template <class T, class D = decltype(description<T>())>
struct DescribedCodec;
template <class T, class... Fs>
struct DescribedCodec<T, RecordDesc<T, Fs...>> : RecordCodec<T> {};
template <class T, class... Vs>
struct DescribedCodec<T, EnumDesc<T, Vs...>> : VariantCodec<T> {};
template <class T, size_t N>
struct DescribedCodec<T, NamedEnumDesc<T, N>> : NamedEnumCodec<T> {};

// Any type that has a description gets its codec through this specialization.
template <Described T>
struct Codec<T, void> : DescribedCodec<T> {};

// ---- float fields written as null ------------------------------------------------------------

// A 64-bit float field whose null (how the JSON writer stores NaN and infinities) reads back
// as NaN in every reader, not only in readers with ReadOptions::null_float_as_nan.
struct FloatOrNull {
  template <class W>
  static void write(W& w, double v) { w.f64(v); }
  template <class R>
  static Status read(R& r, Token& t, double& out) {
    // Null becomes a quiet NaN; every other token goes through the ordinary double codec.
    if (t.kind == Tok::Null) {
      out = std::numeric_limits<double>::quiet_NaN();
      return {};
    }
    return Codec<double>::read(r, t, out);
  }
};

}  // namespace corvane::records
