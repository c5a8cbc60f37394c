#pragma once

// RevertibleRef<T>: a handle on a revertible value, lent for one operation. Every mutation through
// the handle changes the value and records, before it returns, exactly one change record (one per
// step for get_or_insert) from which the revert rule restores the value as it was. Reads record
// nothing. The handle owns neither the value nor the log.
//
// Nested handles (a record field, a map value, a list element, a boxed state narrowed to its
// concrete type) record through their parent: a change deep inside arrives in the root log as one
// record, e.g. FieldChanged<wallets>{ Update{address, FieldChanged<holdings>{...}} }. The exception
// is a boxed state: its records stay in its own journal and its parent receives one mark per run.
//
// Lifetimes, as for any borrow: a nested handle made from an lvalue handle refers to that handle's
// recorder and must not outlive it (and costs no allocation); made from an rvalue handle (a chain
// such as `root.field<&Book::wallets>().get_mut(address)`) it takes the parent recorder over and
// stands alone (one small allocation per level). get_mut and downcast return an OptionalRef whose
// `->` is only available on a named value, so a nested handle can never point into a temporary:
// write `(*root.get_mut(key)).downcast<S>()` or bind the result first.
//
// Usage:
//   ChangeLog<ChangeOf<Book>> log;
//   RevertibleRef<Book> root(book, log.recorder());
//   root.field<&Book::wallets>().get_or_insert(address, Wallet{}).set_field<&Wallet::name>(name);
//   ...on failure: undo(book, log);

#include <cstddef>
#include <optional>
#include <utility>

#include "revertible/change.h"
#include "revertible/change_log.h"
#include "revertible/dyn.h"
#include "revertible/recorder.h"

// GCC 12 reports moves of nested std::variant change records as maybe-uninitialized (a known false
// positive of its inliner); the records are always fully constructed.
#pragma GCC diagnostic push
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane::revertible {

template <class T>
class RevertibleRef;

// The result of a lookup that may find nothing: an optional handle. Unlike std::optional it has no
// `->` on a temporary (that would let a nested handle refer into the temporary), and `*` on an
// empty value throws InternalError instead of being undefined.
template <class H>
class OptionalRef {
 public:
  OptionalRef() = default;
  OptionalRef(std::nullopt_t) {}  // NOLINT: mirrors std::optional
  OptionalRef(H handle) : handle_(std::move(handle)) {}  // NOLINT

  bool has_value() const noexcept { return handle_.has_value(); }
  explicit operator bool() const noexcept { return handle_.has_value(); }

  H& operator*() & { return checked(); }
  H&& operator*() && { return std::move(checked()); }
  H* operator->() & { return &checked(); }
  H* operator->() && = delete;  // bind the result to a variable, or use `*`

 private:
  H& checked() {
    if (!handle_) throw InternalError("internal error: access to an empty optional handle");
    return *handle_;
  }
  std::optional<H> handle_;
};

namespace detail {

template <class T>
class RefCore {
 public:
  using Target = T;
  using Change = ChangeOf<T>;

  RefCore(T& target, Recorder<Change> recorder) : target_(&target), recorder_(std::move(recorder)) {}

  const T& get() const noexcept { return *target_; }
  const T& operator*() const noexcept { return *target_; }
  const T* operator->() const noexcept { return target_; }

  // Appends one record through this handle's recorder.
  void record(Change&& change) const { recorder_(std::move(change)); }
  // The value for an operation that records its own change with record(); the caller then owes
  // exactly the record that restores the value.
  T& unrecorded() noexcept { return *target_; }

 protected:
  // A recorder for a nested value: wraps each of its records with `wrap` and hands it to this
  // handle's recorder (referenced from an lvalue handle, taken over from an rvalue one).
  template <class ChildChange, class Wrap>
  Recorder<ChildChange> child_recorder(Wrap wrap) const& {
    return Recorder<ChildChange>(
        [parent = &recorder_, wrap = std::move(wrap)](ChildChange&& change) { (*parent)(wrap(std::move(change))); },
        recorder_.scope());
  }
  template <class ChildChange, class Wrap>
  Recorder<ChildChange> child_recorder(Wrap wrap) && {
    const LogScope* scope = recorder_.scope();
    return Recorder<ChildChange>([parent = std::move(recorder_), wrap = std::move(wrap)](ChildChange&& change) {
      parent(wrap(std::move(change)));
    }, scope);
  }

  T* target_;
  Recorder<Change> recorder_;
};

// Wraps a change of the value under `key` into the change of its map. `key` is the key in the
// value's own map node, which lives at least as long as the value's handle (the nodes of both map
// kinds never move): it is referred to, and copied only into the records, not per handle made.
template <class Map>
auto wrap_map_update(const typename Map::key_type& key) {
  using Change = MapChange<typename Map::key_type, typename Map::mapped_type>;
  return [key = &key](ChangeOf<typename Map::mapped_type>&& change) {
    return Change{typename Change::Update{*key, std::move(change)}};
  };
}

}  // namespace detail

// ---- plain values ----
template <class T>
class RevertibleRef : public detail::RefCore<T> {
  static_assert(PlainTarget<T>);

 public:
  using detail::RefCore<T>::RefCore;

  // Replaces the value; records the previous one.
  void set(T value) {
    T previous = std::exchange(*this->target_, std::move(value));
    this->record(Previous<T>{std::move(previous)});
  }
  // Applies `f` to the value; records the previous one (a copy taken first).
  template <class F>
  void modify(F&& f) {
    T previous = *this->target_;
    std::forward<F>(f)(*this->target_);
    this->record(Previous<T>{std::move(previous)});
  }
};

// ---- types with their own change type ----
template <OwnChangeTarget T>
class RevertibleRef<T> : public detail::RefCore<T> {
 public:
  using detail::RefCore<T>::RefCore;
};

// ---- records ----
template <RecordTarget T>
class RevertibleRef<T> : public detail::RefCore<T> {
  static constexpr std::size_t kFields = field_count<T>;
  using Change = ChangeOf<T>;

 public:
  using detail::RefCore<T>::RefCore;

  // Replaces the whole record; records WholeReplaced.
  void set(T value) {
    T previous = std::exchange(*this->target_, std::move(value));
    this->record(Change(std::in_place_index<0>, WholeReplaced<T>{std::move(previous)}));
  }

  // The handle of field I; its records arrive as FieldChanged<I>.
  template <std::size_t I>
  RevertibleRef<FieldType<T, I>> field() & {
    return {field_of<T, I>(*this->target_), this->template child_recorder<ChangeOf<FieldType<T, I>>>(wrap_field<I>())};
  }
  template <std::size_t I>
  RevertibleRef<FieldType<T, I>> field() && {
    auto& target = field_of<T, I>(*this->target_);
    return {target, std::move(*this).template child_recorder<ChangeOf<FieldType<T, I>>>(wrap_field<I>())};
  }
  template <auto M>
    requires(!std::is_integral_v<decltype(M)>)
  auto field() & {
    return field<index_of<M>()>();
  }
  template <auto M>
    requires(!std::is_integral_v<decltype(M)>)
  auto field() && {
    return std::move(*this).template field<index_of<M>()>();
  }

  // The handle of the value under `key` in the map field M, made in one step from this handle:
  // `field<M>().get_mut(key)` without the intermediate handle, whose recorder a chain would take
  // over (one allocation); this one refers to this handle's recorder. Records arrive as
  // FieldChanged<M>{Update{key, change}}.
  template <auto M>
    requires(!std::is_integral_v<decltype(M)>)
  auto get_mut_in(const typename std::remove_cvref_t<decltype(std::declval<T&>().*M)>::key_type& key) & {
    constexpr std::size_t I = index_of<M>();
    using Map = FieldType<T, I>;
    using V = typename Map::mapped_type;
    auto& map = field_of<T, I>(*this->target_);
    auto it = map.find(key);
    if (it == map.end()) return OptionalRef<RevertibleRef<V>>(std::nullopt);
    auto wrap = [outer = wrap_field<I>(), inner = detail::wrap_map_update<Map>(it->first)](ChangeOf<V>&& change) {
      return outer(inner(std::move(change)));
    };
    return OptionalRef<RevertibleRef<V>>(
        RevertibleRef<V>(it->second, this->template child_recorder<ChangeOf<V>>(std::move(wrap))));
  }

  // Replaces field I; records FieldReplaced<I> with the previous field value.
  template <std::size_t I>
  void set_field(FieldType<T, I> value) {
    auto previous = std::exchange(field_of<T, I>(*this->target_), std::move(value));
    this->record(Change(std::in_place_index<1 + kFields + I>, FieldReplaced<T, I>{std::move(previous)}));
  }
  // The parameter's type comes from the member pointer itself, not from its position: a call with
  // an index (as the one below) may substitute into this signature before the constraint discards
  // it (clang does), and looking up the position of an integer there fails hard.
  template <auto M>
    requires(!std::is_integral_v<decltype(M)>)
  void set_field(std::remove_cvref_t<decltype(std::declval<T&>().*M)> value) {
    set_field<index_of<M>()>(std::move(value));
  }

 private:
  template <auto M>
  static constexpr std::size_t index_of() {
    constexpr std::size_t index = field_index<T, M>();
    static_assert(index < kFields, "not a revertible field of this record");
    return index;
  }
  template <std::size_t I>
  static auto wrap_field() {
    return [](ChangeOf<FieldType<T, I>>&& change) {
      return Change(std::in_place_index<1 + I>, FieldChanged<T, I>{std::move(change)});
    };
  }
};

// ---- hash maps and ordered maps ----
template <MapTarget M>
class RevertibleRef<M> : public detail::RefCore<M> {
  using K = typename M::key_type;
  using V = typename M::mapped_type;
  using Change = MapChange<K, V>;

 public:
  using detail::RefCore<M>::RefCore;

  const V* get(const K& key) const {
    auto it = this->target_->find(key);
    return it == this->target_->end() ? nullptr : &it->second;
  }
  bool contains(const K& key) const { return this->target_->find(key) != this->target_->end(); }
  std::size_t size() const noexcept { return this->target_->size(); }

  // A handle on the value under `key`; its records arrive as Update{key, change}.
  OptionalRef<RevertibleRef<V>> get_mut(const K& key) & {
    auto it = this->target_->find(key);
    if (it == this->target_->end()) return std::nullopt;
    return RevertibleRef<V>(it->second, this->template child_recorder<ChangeOf<V>>(wrap_update(it->first)));
  }
  OptionalRef<RevertibleRef<V>> get_mut(const K& key) && {
    auto it = this->target_->find(key);
    if (it == this->target_->end()) return std::nullopt;
    return RevertibleRef<V>(it->second, std::move(*this).template child_recorder<ChangeOf<V>>(wrap_update(it->first)));
  }

  // Inserts or replaces; records Entry{key, previous}. Returns the previous value (a copy; the log
  // keeps the original), or, for values that cannot be copied (boxed states), whether there was one.
  auto insert(K key, V value) {
    auto it = this->target_->find(key);
    if (it != this->target_->end()) {
      V previous = std::exchange(it->second, std::move(value));
      auto result = returned(previous);
      this->record(Change{typename Change::Entry{std::move(key), std::move(previous)}});
      return result;
    }
    this->target_->emplace(key, std::move(value));
    this->record(Change{typename Change::Entry{std::move(key), std::nullopt}});
    return decltype(returned(std::declval<V&>())){};
  }

  // Removes; records Entry{key, removed}. Returns the removed value (a copy), or for values that
  // cannot be copied whether there was one. Removing an absent key changes and records nothing.
  auto remove(const K& key) {
    auto it = this->target_->find(key);
    if (it == this->target_->end()) return decltype(returned(std::declval<V&>())){};
    V removed = std::move(it->second);
    this->target_->erase(it);
    auto result = returned(removed);
    this->record(Change{typename Change::Entry{key, std::move(removed)}});
    return result;
  }

  // Inserts `initial` when the key is absent (recording Entry{key, none}), then returns the handle
  // of get_mut on the key.
  RevertibleRef<V> get_or_insert(const K& key, V initial) & {
    auto it = ensure(key, std::move(initial));
    return RevertibleRef<V>(it->second, this->template child_recorder<ChangeOf<V>>(wrap_update(it->first)));
  }
  RevertibleRef<V> get_or_insert(const K& key, V initial) && {
    auto it = ensure(key, std::move(initial));
    return RevertibleRef<V>(it->second, std::move(*this).template child_recorder<ChangeOf<V>>(wrap_update(it->first)));
  }

 private:
  static auto wrap_update(const K& key) { return detail::wrap_map_update<M>(key); }
  static auto returned(V& value) {
    if constexpr (std::is_copy_constructible_v<V>) {
      return std::optional<V>(value);
    } else {
      (void)value;
      return true;
    }
  }
  auto ensure(const K& key, V initial) {
    auto it = this->target_->find(key);
    if (it == this->target_->end()) {
      it = this->target_->emplace(key, std::move(initial)).first;
      this->record(Change{typename Change::Entry{key, std::nullopt}});
    }
    return it;
  }
};

// ---- growable lists ----
template <VecTarget L>
class RevertibleRef<L> : public detail::RefCore<L> {
  using E = typename L::value_type;
  using Change = VecChange<E>;

 public:
  using detail::RefCore<L>::RefCore;

  std::size_t size() const noexcept { return this->target_->size(); }
  const E* get(std::size_t index) const noexcept {
    return index < this->target_->size() ? &(*this->target_)[index] : nullptr;
  }

  // Appends; records Inserted{former length}.
  void push(E value) {
    const std::size_t index = this->target_->size();
    this->target_->push_back(std::move(value));
    this->record(Change{typename Change::Inserted{index}});
  }
  // Inserts at `index` (at most the length); records Inserted{index}. False, with nothing changed,
  // when the index is past the end.
  bool insert(std::size_t index, E value) {
    if (index > this->target_->size()) return false;
    this->target_->insert(this->target_->begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
    this->record(Change{typename Change::Inserted{index}});
    return true;
  }
  // Removes the element at `index`; records Removed{index, element}. Returns a copy of the element
  // (for elements that cannot be copied: true), or nothing when the index is out of range.
  auto remove(std::size_t index) {
    using Result = std::conditional_t<std::is_copy_constructible_v<E>, std::optional<E>, bool>;
    if (index >= this->target_->size()) return Result{};
    auto position = this->target_->begin() + static_cast<std::ptrdiff_t>(index);
    E removed = std::move(*position);
    this->target_->erase(position);
    Result result;
    if constexpr (std::is_copy_constructible_v<E>) {
      result = removed;
    } else {
      result = true;
    }
    this->record(Change{typename Change::Removed{index, std::move(removed)}});
    return result;
  }

  // A handle on the element at `index`; its records arrive as Update{index, change}.
  OptionalRef<RevertibleRef<E>> get_mut(std::size_t index) & {
    if (index >= this->target_->size()) return std::nullopt;
    return RevertibleRef<E>((*this->target_)[index], this->template child_recorder<ChangeOf<E>>(wrap_update(index)));
  }
  OptionalRef<RevertibleRef<E>> get_mut(std::size_t index) && {
    if (index >= this->target_->size()) return std::nullopt;
    return RevertibleRef<E>((*this->target_)[index],
                            std::move(*this).template child_recorder<ChangeOf<E>>(wrap_update(index)));
  }

 private:
  static auto wrap_update(std::size_t index) {
    return [index](ChangeOf<E>&& change) { return Change{typename Change::Update{index, std::move(change)}}; };
  }
};

// ---- boxed type-erased states ----
template <DynTarget P>
class RevertibleRef<P> : public detail::RefCore<P> {
 public:
  using detail::RefCore<P>::RefCore;

  // The handle narrowed to the state's concrete type S (nullopt for another type). Its records go,
  // typed, into the state's journal; this handle's recorder receives a JournalMark when a run of
  // them starts. The recorder must lead to a change log (InternalError otherwise): a journal learns
  // the end of a scope from the log.
  template <class S>
  OptionalRef<RevertibleRef<S>> downcast() & {
    S* state = concrete<S>();
    if (state == nullptr) return std::nullopt;
    return RevertibleRef<S>(*state, journal_recorder<S>(*state, &this->recorder_));
  }
  template <class S>
  OptionalRef<RevertibleRef<S>> downcast() && {
    S* state = concrete<S>();
    if (state == nullptr) return std::nullopt;
    return RevertibleRef<S>(*state, journal_recorder<S>(*state, std::move(this->recorder_)));
  }

  // For an lvalue handle: a writer that appends the records of the state, when it is of concrete type
  // S, made in place into its journal, with the same marks as the recorder of downcast<S>() (nullopt
  // for another type). It refers to this handle's recorder.
  template <class S>
  std::optional<JournalWriter<ChangeOf<S>>> journal_writer() & {
    S* state = concrete<S>();
    if (state == nullptr) return std::nullopt;
    const LogScope* scope = this->recorder_.scope();
    if (scope == nullptr) throw InternalError("internal error: a type-erased state recorded outside a change log");
    return JournalWriter<ChangeOf<S>>(state->journal(), *scope, typeid(S), this->recorder_);
  }

 private:
  template <class S>
  S* concrete() {
    auto& boxed = *this->target_;
    return boxed ? boxed->template downcast<S>() : nullptr;
  }
  // `parent` is a pointer to this handle's recorder (an lvalue handle) or the recorder itself, taken
  // over (an rvalue handle).
  template <class S, class Parent>
  static Recorder<ChangeOf<S>> journal_recorder(S& state, Parent parent) {
    const Recorder<JournalMark>& parent_ref = deref(parent);
    const LogScope* scope = parent_ref.scope();
    if (scope == nullptr) throw InternalError("internal error: a type-erased state recorded outside a change log");
    auto* journal = &state.journal();
    return Recorder<ChangeOf<S>>(
        [journal, scope, parent = std::move(parent)](ChangeOf<S>&& change) {
          journal->record(std::move(change), *scope, typeid(S),
                          [&parent](JournalMark&& mark) { deref(parent)(std::move(mark)); });
        },
        scope);
  }
  static const Recorder<JournalMark>& deref(const Recorder<JournalMark>* recorder) { return *recorder; }
  static const Recorder<JournalMark>& deref(const Recorder<JournalMark>& recorder) { return recorder; }
};

}  // namespace corvane::revertible

#pragma GCC diagnostic pop
