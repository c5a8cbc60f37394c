#pragma once

// One template for the pool's action enums (raw and user): a variant of argument records, each
// record describing its arguments once, as a list of keys and flattened parts; the reader of the
// arguments, their writer, the debug text and `from()` all follow from that list. The envelope
// {"name": ..., "args": ...} is read by action_form.h.
//
// An argument record V supplies
//   static constexpr std::string_view kName;   // in messages and debug texts
//   static constexpr auto args();              // std::tuple of key<C>(...) / flat(...), in field order
// and has a member `from` (std::optional<EthAddrConfig>). The enum (derived from ActionEnum)
// supplies kNames, kEnumName and the two format choices described at ActionEnum.

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "records/token.h"
#include "protocols/uniswap_v3/actions/action_form.h"
#include "protocols/uniswap_v3/actions/value_types.h"

namespace corvane::uniswap_v3::actions::action_enum {

using records::Content;
using records::Error;
using records::fail;
using records::ReadOptions;
using records::Result;
using records::Status;
using records::Tok;
using records::Token;

// A flattened part of type T: a member whose own keys stand directly among the arguments.
// Specialise it for every part type that is not a record of keys (below) with
//   static Result<T> read(const Content::Map& leftovers, const ReadOptions&);
//   static std::size_t count(const T&);                   // entries written
//   template <class W> static void write(W&, const T&);   // the entries, keys and values
//   static std::string debug(const T&);
// `leftovers` holds every entry the action's own keys did not claim; a part ignores the keys it
// does not know.
template <class T>
struct Flattened;

template <class M>
inline constexpr bool kIsOptional = false;
template <class X>
inline constexpr bool kIsOptional<std::optional<X>> = true;

// An argument under its own key, read and written with codec C (for an optional member, C is the
// codec of the value: null reads as none). A member that is not optional must be given; an
// optional one left out reads as none, and when none is left out of the written map, or written
// as null when `null_when_absent`.
template <class V, class M, class C>
struct Key {
  static constexpr bool kFlat = false;
  static constexpr bool kRequired = !kIsOptional<M>;
  std::string_view name;
  M V::* member;
  bool null_when_absent = false;

  Status read(auto& r, Token& t, V& v) const {
    M& m = v.*member;
    if constexpr (kIsOptional<M>) {
      if (t.kind == Tok::Null) {
        m.reset();
        return {};
      }
      return C::read(r, t, m.emplace());
    } else {
      return C::read(r, t, m);
    }
  }
  std::size_t count(const V& v) const {
    if constexpr (kIsOptional<M>) return (v.*member || null_when_absent) ? 1 : 0;
    else return 1;
  }
  template <class W>
  void write(W& w, const V& v) const {
    const M& m = v.*member;
    if constexpr (kIsOptional<M>) {
      if (!m) {
        if (!null_when_absent) return;
        w.key(name);
        w.null();
        return;
      }
      w.key(name);
      C::write(w, *m);
    } else {
      w.key(name);
      C::write(w, m);
    }
  }
  // The codec's debug text of the value when it has one, else the value's debug_text.
  std::string debug(const V& v) const {
    if constexpr (requires { C::debug(v.*member); }) return C::debug(v.*member);
    else return debug_text(v.*member);
  }
};

template <class C, class V, class M>
constexpr Key<V, M, C> key(std::string_view name, M V::* member) {
  return {name, member};
}
// An optional key written as null when absent.
template <class C, class V, class M>
constexpr Key<V, M, C> key_or_null(std::string_view name, M V::* member) {
  return {name, member, true};
}

// A flattened part (see Flattened), named for debug texts.
template <class V, class M>
struct Flat {
  static constexpr bool kFlat = true;
  std::string_view name;
  M V::* member;

  Status read(const Content::Map& leftovers, const ReadOptions& options, V& v) const {
    auto part = Flattened<M>::read(leftovers, options);
    if (!part) return fail(std::move(part.error()));
    v.*member = std::move(*part);
    return {};
  }
  std::size_t count(const V& v) const { return Flattened<M>::count(v.*member); }
  template <class W>
  void write(W& w, const V& v) const {
    Flattened<M>::write(w, v.*member);
  }
  std::string debug(const V& v) const { return Flattened<M>::debug(v.*member); }
};

template <class V, class M>
constexpr Flat<V, M> flat(std::string_view name, M V::* member) {
  return {name, member};
}

// Calls f(std::integral_constant<size_t, I>, element) for each element of a tuple, in order.
template <class Tuple, class F>
constexpr void each(const Tuple& tuple, F&& f) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::integral_constant<std::size_t, I>{}, std::get<I>(tuple)), ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class Tuple>
constexpr bool has_flat(const Tuple& tuple) {
  bool any = false;
  each(tuple, [&](auto, const auto& a) { any = any || std::decay_t<decltype(a)>::kFlat; });
  return any;
}

// "Name { field: <debug>, ... }" over the described arguments (flattened parts under their own
// name, with their own debug text).
template <class V>
std::string record_debug(std::string_view name, const auto& args, const V& v) {
  std::string out(name);
  out += " { ";
  each(args, [&](auto i, const auto& a) {
    if (i.value > 0) out += ", ";
    out += a.name;
    out += ": ";
    out += a.debug(v);
  });
  out += " }";
  return out;
}

// The entries of the described arguments: how many, then each in field order.
template <class V>
std::size_t entry_count(const auto& args, const V& v) {
  std::size_t n = 0;
  each(args, [&](auto, const auto& a) { n += a.count(v); });
  return n;
}
template <class W, class V>
void write_entries(W& w, const auto& args, const V& v) {
  each(args, [&](auto, const auto& a) { a.write(w, v); });
}

// A record whose fields are keys standing among the arguments (the tick range, the collect
// caps): T supplies kName and `static constexpr auto fields()`, a tuple of key<C>(...). Keys are
// matched exactly (text or byte-string keys); a key given twice, a value that does not read, then
// the first missing key in field order fail.
template <class T>
  requires requires { T::fields(); }
struct Flattened<T> {
  // read and debug are compiled once, in the file that instantiates the part (action_enum_impl.h).
  static Result<T> read(const Content::Map& entries, const ReadOptions& options);
  static std::size_t count(const T& v) { return entry_count(T::fields(), v); }
  template <class W>
  static void write(W& w, const T& v) {
    write_entries(w, T::fields(), v);
  }
  static std::string debug(const T& v);
};

// A part that is one of several records of arguments: T holds `value`, a std::variant of records
// (each with kName and fields(), as above) or std::monostate for none. Written as the entries of
// the chosen record; its debug text is the record's, or "None".
template <class T>
struct ChoicePart {
  static std::size_t count(const T& part) {
    return std::visit(
        [](const auto& v) -> std::size_t {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) return 0;
          else return entry_count(v.fields(), v);
        },
        part.value);
  }
  template <class W>
  static void write(W& w, const T& part) {
    std::visit(
        [&](const auto& v) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) write_entries(w, v.fields(), v);
        },
        part.value);
  }
  static std::string debug(const T& part);  // compiled once (action_enum_impl.h)
};

// A choice recognised by the keys present: the first record (in declared order) whose keys are all
// there with readable values wins, else "data did not match any variant of untagged enum
// <T::kEnumName>".
template <class T>
struct UntaggedChoice : ChoicePart<T> {
  static Result<T> read(const Content::Map& entries, const ReadOptions& options);  // action_enum_impl.h
};

// The pieces of read_variant that do not depend on the reader (instantiated once per record, not
// once per reader and record).
template <class V>
struct OwnKeys {
  static constexpr auto kArgs = V::args();
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(kArgs)>;
  static constexpr bool kHasFlat = has_flat(kArgs);
  static constexpr auto kNames = [] {
    std::array<std::string_view, kCount> names{};
    each(kArgs, [&](auto i, const auto& a) { names[i.value] = a.name; });
    return names;
  }();

  // The position of the own key named `key`, or kCount.
  static std::size_t find(std::string_view key) {
    std::size_t field = kCount;
    each(kArgs, [&](auto i, const auto& a) {
      if constexpr (!std::decay_t<decltype(a)>::kFlat) {
        // A constant length: the comparison compiles to a few loads instead of a library call.
        constexpr std::string_view name = kNames[decltype(i)::value];
        if (field == kCount && key.size() == name.size() && std::memcmp(key.data(), name.data(), name.size()) == 0)
          field = i.value;
      }
    });
    return field;
  }
  // The first required own key not seen, in field order.
  static const std::string_view* first_missing(const std::array<bool, kCount>& seen) {
    const std::string_view* missing = nullptr;
    each(kArgs, [&](auto i, const auto& a) {
      if constexpr (!std::decay_t<decltype(a)>::kFlat)
        if (missing == nullptr && a.kRequired && !seen[i.value]) missing = &kNames[i.value];
    });
    return missing;
  }
  // Reads the flattened parts from the leftovers, in field order.
  static Status read_parts(const Content::Map& leftovers, const ReadOptions& options, V& v) {
    Status st;
    each(kArgs, [&](auto, const auto& a) {
      if constexpr (std::decay_t<decltype(a)>::kFlat)
        if (st) st = a.read(leftovers, options, v);
    });
    return st;
  }
};

// Reads the arguments of variant V (a map) into `out`. A text or byte-string key names an own
// key of V; an unsigned integer key names the argument at that position when V has no flattened
// parts, and is left to the parts otherwise. Keys of other kinds fail with "expected field
// identifier" when `Enum::kOnlyIdentifierKeys`, else they are left to the parts. Entries no own
// key claims are skipped (no parts) or kept for the parts. After the map: the first own key
// missing in field order, then each part in field order.
template <class Enum, class V, class R, class Out>
Status read_variant(R& r, Token& t, Out& out) {
  using Keys = OwnKeys<V>;
  if (t.kind != Tok::Map) {
    const std::string expecting = "struct variant " + std::string(Enum::kEnumName) + "::" + std::string(V::kName);
    return fail(r.invalid_type(t, expecting, records::Want::Other));
  }
  V v{};
  std::array<bool, Keys::kCount> seen{};
  Content::Map leftovers;
  for (;;) {
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) break;
    auto kt = r.next_key(t);
    if (!kt) return fail(std::move(kt.error()));
    std::size_t field = Keys::kCount;
    if (kt->kind == Tok::Str || kt->kind == Tok::Bytes) {
      field = Keys::find(kt->s);
    } else if (kt->kind == Tok::UInt) {
      if (!Keys::kHasFlat && kt->u < Keys::kCount) field = static_cast<std::size_t>(kt->u);
    } else if constexpr (Enum::kOnlyIdentifierKeys) {
      return fail(r.invalid_type(*kt, "field identifier", records::Want::Other));
    }
    if (field == Keys::kCount) {
      if constexpr (Keys::kHasFlat) {
        auto& entry = leftovers.emplace_back();
        if (auto st = records::read_content(r, *kt, entry.first); !st) return st;
        auto vt = r.next();
        if (!vt) return fail(std::move(vt.error()));
        if (auto st = records::read_content(r, *vt, entry.second); !st) return st;
      } else {
        if (auto st = action_form::skip_entry(r, *kt); !st) return st;
      }
      continue;
    }
    if (seen[field]) return fail(r.error(Error::duplicate_field(Keys::kNames[field])));
    seen[field] = true;
    auto vt = r.next();
    if (!vt) return fail(std::move(vt.error()));
    Status st;
    each(Keys::kArgs, [&](auto i, const auto& a) {
      if constexpr (!std::decay_t<decltype(a)>::kFlat)
        if (i.value == field) st = a.read(r, *vt, v);
    });
    if (!st) return st;
  }
  // A null given for a required key failed above as a value of the wrong kind: only absence is
  // reported as a missing field.
  if (const std::string_view* missing = Keys::first_missing(seen)) return fail(r.error(Error::missing_field(*missing)));
  if (auto st = Keys::read_parts(leftovers, r.options(), v); !st) return fail(r.error(std::move(st.error())));
  out = std::move(v);
  return {};
}

// The enum of argument records Vs. `Self` (the derived class) supplies
//   static constexpr std::array<std::string_view, N> kNames;  // the variants' names, in order
//   static constexpr std::string_view kEnumName;
//   static constexpr bool kOnlyIdentifierKeys;  // see read_variant
//   static constexpr bool kWrittenAsRecord;     // the envelope is a record (a sequence [name,
//                                               // args] in positional layouts), else always a map
template <class Self, class... Vs>
class ActionEnum {
 public:
  using Variant = std::variant<Vs...>;

  ActionEnum() = default;
  template <class V>
    requires(std::is_same_v<std::remove_cvref_t<V>, Vs> || ...)
  ActionEnum(V&& v) : value(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  std::string_view name() const { return Self::kNames[value.index()]; }
  // The account the action runs for, when given.
  const std::optional<EthAddrConfig>& from() const {
    return std::visit([](const auto& v) -> const std::optional<EthAddrConfig>& { return v.from; }, value);
  }
  std::string debug() const;  // compiled once (action_enum_impl.h)

  // Reads the arguments of variant `variant` (a map).
  template <class R>
  static Status read_args(R& r, Token& t, int variant, Self& out) {
    Status st;
    int i = 0;
    (void)((i++ == variant ? (st = read_variant<Self, Vs>(r, t, out.value), true) : false) || ...);
    return st;
  }

  friend bool operator==(const ActionEnum&, const ActionEnum&) = default;

  Variant value;
};

// The codec of an action enum: {"name": <variant>, "args": {...}}.
template <class Action>
struct ActionCodec {
  template <class W>
  static void write(W& w, const Action& a) {
    if constexpr (Action::kWrittenAsRecord) {
      w.begin_record(Action::kEnumName, 2);
      w.field("name", 0);
    } else {
      w.begin_map(2);
      w.key("name");
    }
    w.str(a.name());
    if constexpr (Action::kWrittenAsRecord) w.field("args", 1);
    else w.key("args");
    // The arguments are a map in every format (also those that write records as sequences),
    // since the reader takes them from a map only.
    std::visit(
        [&](const auto& v) {
          w.begin_map(entry_count(v.args(), v));
          write_entries(w, v.args(), v);
          w.end_map();
        },
        a.value);
    if constexpr (Action::kWrittenAsRecord) w.end_record();
    else w.end_map();
  }
  template <class R>
  static Status read(R& r, Token& t, Action& out) {
    return action_form::read_action<Action>(r, t, out);
  }
};

}  // namespace corvane::uniswap_v3::actions::action_enum
