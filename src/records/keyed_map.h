#pragma once

// Maps whose keys are not plain texts: identifiers, symbols, addresses, integers, tick ranges,
// pairs. One codec reads and writes them all; the key codec says how a key is read from its
// token and (when not by its text) how it is written.
//
//   using Holdings = KeyedMapCodec<std::map<Symbol, u64>, SymbolKey>;                // text keys
//   using Ticks = KeyedMapCodec<TickMap, DecimalKey, Codec<Tick>, SortedByKey<>>;     // "-60" … "60"
//
// A key codec supplies `read(r, token, key)` and may supply
//   `write_key(w, key)`   the key itself (a text through w.key, or any value, e.g. a pair);
//                         without it the key is written as its text: `as_str()`, a text, the
//                         decimal digits of an integer, or `Codec<K>::to_text`;
//   `initial_key()`       the value a key is read into, for key types without an empty value.
// Likewise a value codec may supply `initial_value()` for value types without an empty value.
//
// Reading: anything but a map fails with "invalid type: …, expected a map"; each entry's key is
// read, then its value; a key given twice takes its last value. Writing: in the map's iteration
// order, or sorted by key (SortedByKey) so that equal maps give equal bytes.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "records/codec.h"

namespace corvane::records {

// Writes `k` in key position.
template <class KeyCodec, class W, class K>
void write_map_key(W& w, const K& k) {
  if constexpr (requires { KeyCodec::write_key(w, k); }) {
    KeyCodec::write_key(w, k);
  } else if constexpr (requires { k.as_str(); }) {
    w.key(k.as_str());
  } else if constexpr (std::is_integral_v<K>) {
    w.key(std::to_string(k));
  } else if constexpr (std::is_convertible_v<const K&, std::string_view>) {
    w.key(std::string_view(k));
  } else {
    std::string text;
    Codec<K>::to_text(k, text);
    w.key(text);
  }
}

template <class KeyCodec, class K>
K initial_key() {
  if constexpr (requires { KeyCodec::initial_key(); }) return KeyCodec::initial_key();
  else return K{};
}
template <class ValueCodec, class V>
V initial_value() {
  if constexpr (requires { ValueCodec::initial_value(); }) return ValueCodec::initial_value();
  else return V{};
}

// Entries written in the map's iteration order.
struct InIterationOrder {};
// Entries written sorted by key with `Less`.
template <class Less = std::less<>>
struct SortedByKey {
  using less = Less;
};

template <class M, class KeyCodec = Codec<typename M::key_type>, class ValueCodec = Codec<typename M::mapped_type>,
          class Order = InIterationOrder>
struct KeyedMapCodec {
  using Key = typename M::key_type;
  using Value = typename M::mapped_type;
  static constexpr std::string_view expecting = "a map";

  template <class W>
  static void write(W& w, const M& m) {
    if constexpr (std::is_same_v<Order, InIterationOrder>) {
      w.begin_map(m.size());
      for (const auto& [k, v] : m) {
        write_map_key<KeyCodec>(w, k);
        ValueCodec::write(w, v);
      }
      w.end_map();
    } else {
      const auto entries = sorted_entries(m);
      w.begin_map(entries.size());
      for (const auto* e : entries) {
        write_map_key<KeyCodec>(w, e->first);
        ValueCodec::write(w, e->second);
      }
      w.end_map();
    }
  }

  // The entries sorted by key, as references only (nothing of the map is copied); apart from
  // the writers, so that a map type sorts with one instantiation whatever the format.
  static std::vector<const typename M::value_type*> sorted_entries(const M& m) {
    std::vector<const typename M::value_type*> entries;
    entries.reserve(m.size());
    for (const auto& e : m) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return typename Order::less{}(a->first, b->first); });
    return entries;
  }

  template <class R>
  static Status read(R& r, Token& t, M& out) {
    out.clear();
    return read_map_entries(r, t, [&](Token& kt) -> Status {
      Key key = initial_key<KeyCodec, Key>();
      if (auto st = KeyCodec::read(r, kt, key); !st) return st;
      auto vt = r.next();
      if (!vt) return fail(std::move(vt.error()));
      Value value = initial_value<ValueCodec, Value>();
      if (auto st = ValueCodec::read(r, *vt, value); !st) return st;
      out.insert_or_assign(std::move(key), std::move(value));
      return {};
    });
  }
};

// A key (or a value) that travels as text and is read back by the form's parser. `Form` supplies
//   using Key;
//   static <text> text(const Key&);                 the written text (std::string or a view)
//   static std::optional<Key> parse(std::string_view);   with `static constexpr expecting`:
//       a text it refuses fails with "invalid value: string \"x\", expected <expecting>"
//   or static tl::expected<Key, std::string> parse(std::string_view);  fails with its message.
// A key is read from a text (or UTF-8 bytes); other kinds fail with "expected a string".
template <class Form>
struct TextKey {
  using Key = typename Form::Key;

  template <class W>
  static void write_key(W& w, const Key& k) {
    w.key(Form::text(k));
  }
  template <class W>
  static void write(W& w, const Key& k) {
    w.str(Form::text(k));
  }
  template <class R>
  static Status read(R& r, Token& t, Key& out) {
    std::string_view text;
    if (auto st = read_text(r, t, text); !st) return st;
    auto parsed = Form::parse(text);
    if (!parsed) {
      if constexpr (std::is_same_v<std::decay_t<decltype(parsed)>, std::optional<Key>>) {
        return fail(r.error(Error::invalid_value(describe_str(text), Form::expecting)));
      } else {
        return fail(r.error(Error::custom(std::move(parsed.error()))));
      }
    }
    out = std::move(*parsed);
    return {};
  }
};

}  // namespace corvane::records
