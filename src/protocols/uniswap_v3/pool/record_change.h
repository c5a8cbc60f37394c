#pragma once

// The change of one revertible record: either the whole previous record or the previous value of
// exactly one of its fields. A record lists its fields, in declaration order, as
//   static constexpr auto fields() { return std::make_tuple(&R::a, &R::b, ...); }
// RecordChange<R> is then std::variant<R, A, B, ...>: alternative 0 the whole record, alternative
// 1 + i the previous value of field i (field types may repeat; alternatives are told apart by index).

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane::uniswap_v3 {

template <class R>
inline constexpr std::size_t record_field_count = std::tuple_size_v<decltype(R::fields())>;

template <class R, std::size_t I>
using RecordFieldType = std::remove_cvref_t<decltype(std::declval<R&>().*std::get<I>(R::fields()))>;

namespace detail {
template <class R, class Seq>
struct RecordChangeOf;
template <class R, std::size_t... I>
struct RecordChangeOf<R, std::index_sequence<I...>> {
  using type = std::variant<R, RecordFieldType<R, I>...>;
};
}  // namespace detail

template <class R>
using RecordChange = typename detail::RecordChangeOf<R, std::make_index_sequence<record_field_count<R>>>::type;

// The change that carries the whole previous record.
template <class R>
RecordChange<R> whole_record_change(const R& previous) {
  return RecordChange<R>(std::in_place_index<0>, previous);
}

// Sets field I of `record` and returns the change that carries its previous value.
template <std::size_t I, class R, class V>
RecordChange<R> set_record_field(R& record, V&& value) {
  auto& field = record.*std::get<I>(R::fields());
  RecordChange<R> change(std::in_place_index<1 + I>, std::move(field));
  field = std::forward<V>(value);
  return change;
}

// The previous value of exactly one field of R, without the whole-record alternative: alternative
// i is field i. For records whose whole value is large (the metrics collector), this keeps the
// change record the size of its largest field.
namespace detail {
template <class R, class Seq>
struct RecordFieldChangeOf;
template <class R, std::size_t... I>
struct RecordFieldChangeOf<R, std::index_sequence<I...>> {
  using type = std::variant<RecordFieldType<R, I>...>;
};
}  // namespace detail

template <class R>
using RecordFieldChange = typename detail::RecordFieldChangeOf<R, std::make_index_sequence<record_field_count<R>>>::type;

// Sets field I of `record` and returns the field-only change that carries its previous value.
template <std::size_t I, class R, class V>
RecordFieldChange<R> set_record_field_only(R& record, V&& value) {
  auto& field = record.*std::get<I>(R::fields());
  RecordFieldChange<R> change(std::in_place_index<I>, std::move(field));
  field = std::forward<V>(value);
  return change;
}

template <class R>
void undo_record_field_change(R& record, RecordFieldChange<R>&& change) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((change.index() == I ? (record.*std::get<I>(R::fields()) = std::move(std::get<I>(change)), 0) : 0), ...);
  }(std::make_index_sequence<record_field_count<R>>{});
}

// Writes the carried value back into the record (or the whole record).
template <class R>
void undo_record_change(R& record, RecordChange<R>&& change) {
  if (change.index() == 0) {
    record = std::move(std::get<0>(change));
    return;
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((change.index() == 1 + I ? (record.*std::get<I>(R::fields()) = std::move(std::get<1 + I>(change)), 0) : 0),
     ...);
  }(std::make_index_sequence<record_field_count<R>>{});
}

}  // namespace corvane::uniswap_v3
