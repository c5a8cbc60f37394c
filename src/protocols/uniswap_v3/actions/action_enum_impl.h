#pragma once

// The parts of the action-enum template that do not depend on a reader or a writer: the reading of
// flattened parts from buffered entries and the debug texts. Included only by the file that
// instantiates them for its types (raw_action.cc, user_action.cc), so that they are compiled once.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "records/content_reader.h"
#include "protocols/uniswap_v3/actions/action_enum.h"

namespace corvane::uniswap_v3::actions::action_enum {

// Reads the keys of record A from the leftovers, or tells that they are not all there: a text key
// names a key of A exactly (other texts are ignored), an unsigned integer key names the key at
// that position (larger ones are ignored), a key of any other kind, a key met twice or a value
// that does not read fails. Flattened parts of A then read with their own rules.
template <class A>
bool try_record(const Content::Map& entries, const ReadOptions& options, A& out) {
  static constexpr auto fields = A::fields();
  constexpr std::size_t kCount = std::tuple_size_v<decltype(fields)>;
  bool has_keys = false;
  each(fields, [&](auto, const auto& f) { has_keys = has_keys || !std::decay_t<decltype(f)>::kFlat; });
  std::array<bool, kCount> seen{};
  bool ok = true;
  if (has_keys) {
    for (const auto& [key, value] : entries) {
      std::size_t idx = kCount;
      if (const std::string* text = action_form::key_text(key)) {
        each(fields, [&](auto i, const auto& f) {
          if constexpr (!std::decay_t<decltype(f)>::kFlat)
            if (f.name == *text) idx = i.value;
        });
        if (idx == kCount) continue;
      } else if (const auto* u = key.template get<std::uint64_t>()) {
        if (*u >= kCount) continue;
        idx = static_cast<std::size_t>(*u);
      } else {
        return false;
      }
      if (seen[idx]) return false;
      seen[idx] = true;
      each(fields, [&](auto i, const auto& f) {
        if constexpr (!std::decay_t<decltype(f)>::kFlat) {
          if (!ok || i.value != idx) return;
          records::ContentReader cr(value, options);
          auto t = cr.next();
          ok = t && f.read(cr, *t, out);
        }
      });
      if (!ok) return false;
    }
  }
  each(fields, [&](auto i, const auto& f) {
    if constexpr (std::decay_t<decltype(f)>::kFlat) ok = ok && f.read(entries, options, out).has_value();
    else ok = ok && seen[i.value];
  });
  return ok;
}

template <class T>
  requires requires { T::fields(); }
Result<T> Flattened<T>::read(const Content::Map& entries, const ReadOptions& options) {
  static constexpr auto fields = T::fields();
  T out{};
  std::array<bool, std::tuple_size_v<decltype(fields)>> seen{};
  for (const auto& [key, value] : entries) {
    const std::string* text = action_form::key_text(key);
    if (text == nullptr) continue;
    Status st;
    each(fields, [&](auto i, const auto& f) {
      if (!st || f.name != *text) return;
      if (seen[i.value]) {
        st = fail(Error::duplicate_field(f.name));
        return;
      }
      seen[i.value] = true;
      records::ContentReader cr(value, options);
      auto t = cr.next();
      if (!t) {
        st = fail(std::move(t.error()));
        return;
      }
      st = f.read(cr, *t, out);
    });
    if (!st) return fail(std::move(st.error()));
  }
  Status st;
  each(fields, [&](auto i, const auto& f) {
    if (st && !seen[i.value]) st = fail(Error::missing_field(f.name));
  });
  if (!st) return fail(std::move(st.error()));
  return out;
}
template <class T>
  requires requires { T::fields(); }
std::string Flattened<T>::debug(const T& v) {
  return record_debug(T::kName, T::fields(), v);
}

template <class T>
std::string ChoicePart<T>::debug(const T& part) {
  return std::visit(
      [](const auto& v) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::monostate>) return "None";
        else return record_debug(v.kName, v.fields(), v);
      },
      part.value);
}

// The first alternative of `T::value` whose record reads from the entries.
template <class T, class... As>
Result<T> first_record(const Content::Map& entries, const ReadOptions& options,
                       std::type_identity<std::variant<As...>>) {
  std::optional<T> found;
  (
      [&](auto alternative) {
        using A = typename decltype(alternative)::type;
        if (found) return;
        A a{};
        if (try_record(entries, options, a)) found = T{std::move(a)};
      }(std::type_identity<As>{}),
      ...);
  if (!found) return fail(Error::untagged(T::kEnumName));
  return std::move(*found);
}

template <class T>
Result<T> UntaggedChoice<T>::read(const Content::Map& entries, const ReadOptions& options) {
  return first_record<T>(entries, options, std::type_identity<decltype(T::value)>{});
}

template <class Self, class... Vs>
std::string ActionEnum<Self, Vs...>::debug() const {
  return std::visit([](const auto& v) { return record_debug(v.kName, v.args(), v); }, value);
}

}  // namespace corvane::uniswap_v3::actions::action_enum
