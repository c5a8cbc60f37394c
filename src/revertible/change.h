#pragma once

// Revertible values: each revertible type T has a change type (the record of one change of a T)
// and a rule that reverts one such record onto a T. Reverting the records of a scope newest first
// restores the value exactly as it was before the first one.
//
// Kinds of T, each with its change type:
//   plain value (anything not listed below)       Previous<T>: the previous value
//   record (a struct with revertible_fields())    RecordChange<T>: Whole, FieldChanged<I>, FieldReplaced<I>
//   std::unordered_map / std::map<K, V>           MapChange<K, V>: Update{key, V's change}, Entry{key, previous?}
//   std::vector<E>                                VecChange<E>: Update{index, E's change}, Removed{index, value},
//                                                 Inserted{index}
//   std::unique_ptr<S>, S derived from DynRevertible   JournalMark (the state keeps its own
//                                                 records; see dyn.h and journal.h)
//   a type with its own `Change` type and `revert_change(Change&&)` member (e.g. a protocol state
//   that logs changes of its own structures).
//
// A record declares its fields, in declaration order, as
//   static constexpr auto revertible_fields() { return std::make_tuple(&Wallet::holdings, ...); }
//
// Failures while reverting are broken invariants, never consequences of input: they throw
// InternalError (a C++ exception; never an abort), which the engine turns into its panic.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

// GCC 12 reports moves of nested std::variant change records as maybe-uninitialized (a known false
// positive of its inliner); the records are always fully constructed.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane::revertible {

class InternalError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The demangled C++ name of a type, used in internal-error messages.
std::string demangled_name(const std::type_info& type);

// The full name of a change type as written in messages: its `type_name` member when it has one
// (so that a change type can name itself stably), otherwise its demangled C++ name.
template <class C>
std::string change_type_name() {
  if constexpr (requires { std::string_view(C::type_name); }) {
    return std::string(std::string_view(C::type_name));
  } else {
    return demangled_name(typeid(C));
  }
}

class DynRevertible;

template <class T, class = void>
struct Revertible;

template <class T>
using ChangeOf = typename Revertible<T>::Change;

template <class T>
void revert(T& target, ChangeOf<T>&& change) {
  Revertible<T>::revert(target, std::move(change));
}

// ---- plain values ----

template <class T>
struct Previous {
  T previous;
};

// ---- records ----

template <class T>
concept RevertibleRecord = requires { std::tuple_size<decltype(T::revertible_fields())>::value; };

template <class T>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(T::revertible_fields())>;

template <class T, std::size_t I>
using FieldType = std::remove_cvref_t<decltype(std::declval<T&>().*std::get<I>(T::revertible_fields()))>;

template <class T, std::size_t I>
constexpr FieldType<T, I>& field_of(T& record) {
  return record.*std::get<I>(T::revertible_fields());
}

namespace detail {
template <class A, class B>
constexpr bool same_member(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}
}  // namespace detail

// Position of the member `M` in T's field list (field_count<T> when it is not a listed field).
template <class T, auto M>
constexpr std::size_t field_index() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t found = sizeof...(I);
    ((detail::same_member(std::get<I>(T::revertible_fields()), M) ? (found = I, 0) : 0), ...);
    return found;
  }(std::make_index_sequence<field_count<T>>{});
}

template <class T>
struct WholeReplaced {
  T previous;
};
template <class T, std::size_t I>
struct FieldChanged {
  ChangeOf<FieldType<T, I>> change;
};
template <class T, std::size_t I>
struct FieldReplaced {
  FieldType<T, I> previous;
};

namespace detail {
template <class T, class Seq>
struct RecordChangeOf;
template <class T, std::size_t... I>
struct RecordChangeOf<T, std::index_sequence<I...>> {
  // Variant index 0 is the whole record; field i has the indexes 1 + 2i (changed) and 2 + 2i (replaced).
  using type = std::variant<WholeReplaced<T>, FieldChanged<T, I>..., FieldReplaced<T, I>...>;
};
}  // namespace detail

// Alternatives: WholeReplaced<T>, then FieldChanged<T, 0..n-1>, then FieldReplaced<T, 0..n-1>.
template <class T>
using RecordChange = typename detail::RecordChangeOf<T, std::make_index_sequence<field_count<T>>>::type;

// ---- maps ----

template <class K, class V>
struct MapChange {
  struct Update {
    K key;
    ChangeOf<V> change;
  };
  struct Entry {
    K key;
    std::optional<V> previous;
  };
  std::variant<Update, Entry> kind;
};

// ---- lists ----

template <class E>
struct VecChange {
  struct Update {
    std::size_t index;
    ChangeOf<E> change;
  };
  struct Removed {
    std::size_t index;
    E value;
  };
  struct Inserted {
    std::size_t index;
  };
  std::variant<Update, Removed, Inserted> kind;
};

// ---- trait specialisations ----

template <class T>
concept HasOwnChange = requires(T& target, typename T::Change&& change) {
  target.revert_change(std::move(change));
};

template <class T>
struct IsStdMap : std::false_type {};
template <class K, class V, class H, class E, class A>
struct IsStdMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsStdMap<std::map<K, V, C, A>> : std::true_type {};

template <class T>
struct IsStdVector : std::false_type {};
template <class E, class A>
struct IsStdVector<std::vector<E, A>> : std::true_type {};

template <class T>
struct IsDynBox : std::false_type {};
template <class S>
struct IsDynBox<std::unique_ptr<S>> : std::is_base_of<DynRevertible, S> {};

template <class T>
concept MapTarget = IsStdMap<T>::value;
template <class T>
concept VecTarget = IsStdVector<T>::value;
template <class T>
concept DynTarget = IsDynBox<T>::value;
template <class T>
concept RecordTarget = RevertibleRecord<T> && !HasOwnChange<T>;
template <class T>
concept OwnChangeTarget = HasOwnChange<T>;
template <class T>
concept PlainTarget = !MapTarget<T> && !VecTarget<T> && !DynTarget<T> && !RecordTarget<T> && !OwnChangeTarget<T>;

template <class T, class>
struct Revertible {
  static_assert(PlainTarget<T>);
  using Change = Previous<T>;
  static void revert(T& target, Change&& change) { target = std::move(change.previous); }
};

template <OwnChangeTarget T>
struct Revertible<T, void> {
  using Change = typename T::Change;
  static void revert(T& target, Change&& change) { target.revert_change(std::move(change)); }
};

template <RecordTarget T>
struct Revertible<T, void> {
  using Change = RecordChange<T>;
  static void revert(T& target, Change&& change) {
    constexpr std::size_t n = field_count<T>;
    const std::size_t index = change.index();
    if (index == 0) {
      target = std::move(std::get<0>(change).previous);
      return;
    }
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == 1 + I ? (corvane::revertible::revert(field_of<T, I>(target), std::move(std::get<1 + I>(change).change)), 0)
                       : 0),
       ...);
      ((index == 1 + n + I ? (field_of<T, I>(target) = std::move(std::get<1 + n + I>(change).previous), 0) : 0), ...);
    }(std::make_index_sequence<n>{});
  }
};

template <MapTarget M>
struct Revertible<M, void> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  using Change = MapChange<K, V>;
  static void revert(M& target, Change&& change) {
    if (auto* update = std::get_if<typename Change::Update>(&change.kind)) {
      auto it = target.find(update->key);
      if (it == target.end()) throw InternalError("internal error: failed to revert a map update, the key is absent");
      corvane::revertible::revert(it->second, std::move(update->change));
      return;
    }
    auto& entry = std::get<typename Change::Entry>(change.kind);
    if (entry.previous) {
      target.insert_or_assign(std::move(entry.key), std::move(*entry.previous));
    } else {
      target.erase(entry.key);
    }
  }
};

template <VecTarget L>
struct Revertible<L, void> {
  using E = typename L::value_type;
  using Change = VecChange<E>;
  static void revert(L& target, Change&& change) {
    if (auto* update = std::get_if<typename Change::Update>(&change.kind)) {
      if (update->index >= target.size()) {
        throw InternalError("internal error: failed to revert a list update, the index is out of range");
      }
      corvane::revertible::revert(target[update->index], std::move(update->change));
    } else if (auto* removed = std::get_if<typename Change::Removed>(&change.kind)) {
      if (removed->index > target.size()) {
        throw InternalError("internal error: failed to revert a list removal, the index is out of range");
      }
      target.insert(target.begin() + static_cast<std::ptrdiff_t>(removed->index), std::move(removed->value));
    } else {
      const auto index = std::get<typename Change::Inserted>(change.kind).index;
      if (index >= target.size()) {
        throw InternalError("internal error: failed to revert a list insertion, the index is out of range");
      }
      target.erase(target.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
};

}  // namespace corvane::revertible

#pragma GCC diagnostic pop
