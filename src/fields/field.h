#pragma once

// Field objects: the typed last part of a simulation field (a global quantity, an actor's total
// fees, a pool's liquidity...). Each family of fields has its own concrete type, produced and
// written back by the field parser that owns the family; the engine and the registry see them
// only through the Field interface and the shared handle DynField.
//
// Field objects are immutable. Two objects are equal only when they have the same concrete type
// and equal values; their hash feeds the type's own words into a fixed-key SipHash, so maps keyed
// by fields iterate in the same order in every process.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "types/format.h"
#include "types/siphash.h"

namespace corvane::fields {

using FieldHasher = types::SipHasher13;

class Field {
 public:
  virtual ~Field() = default;

  // The type name and contents, for diagnostics.
  virtual std::string debug() const = 0;
  virtual std::unique_ptr<Field> clone() const = 0;
  // True when `other` has the same concrete type and an equal value.
  virtual bool equals(const Field& other) const = 0;
  // Feeds the value into the hasher (the variant number first, then the payload words).
  virtual void hash_into(FieldHasher& hasher) const = 0;
  // The name under which the type is stored.
  virtual std::string_view type_tag() const = 0;

  // Type identity: equal for two objects exactly when they have the same concrete type.
  const std::type_info& type_id() const noexcept { return typeid(*this); }
};

// The object as a `T`, or null when its concrete type is another one.
template <class T>
const T* field_cast(const Field& field) noexcept {
  return typeid(field) == typeid(T) ? static_cast<const T*>(&field) : nullptr;
}

// Implements clone, equals and hash_into for a concrete field type with `operator==` and a
// `hash_words(FieldHasher&)` member.
template <class Derived>
class FieldBase : public Field {
 public:
  std::unique_ptr<Field> clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }
  bool equals(const Field& other) const override {
    const Derived* same = field_cast<Derived>(other);
    return same != nullptr && *same == static_cast<const Derived&>(*this);
  }
  void hash_into(FieldHasher& hasher) const override { static_cast<const Derived&>(*this).hash_words(hasher); }
};

// A shared, immutable handle to one field object; never empty. Copies share the object.
class DynField {
 public:
  explicit DynField(std::shared_ptr<const Field> field);
  template <class T, class... Args>
  static DynField make(Args&&... args) {
    return DynField(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  const Field& get() const noexcept { return *field_; }
  const Field* operator->() const noexcept { return field_.get(); }
  const Field& operator*() const noexcept { return *field_; }
  template <class T>
  const T* as() const noexcept {
    return field_cast<T>(*field_);
  }
  const std::shared_ptr<const Field>& shared() const noexcept { return field_; }

  void hash_into(FieldHasher& hasher) const { field_->hash_into(hasher); }
  std::uint64_t hash() const;
  // "DynField(" the object's debug text ")"
  std::string debug() const;

  friend bool operator==(const DynField& a, const DynField& b) {
    return a.field_ == b.field_ || a.field_->equals(*b.field_);
  }

 private:
  std::shared_ptr<const Field> field_;
};

// One option of a field text: a key and a value that may be absent (then it is not written).
struct FieldOption {
  std::string_view key;
  std::optional<std::string_view> value;
};

// The canonical text of a field with options: the name, then, when at least one option has a
// value, ":{" followed by the present options as key="value", stably sorted by key in byte
// order and separated by ", ", and "}". Values are written as given, without escaping.
void write_named_field(std::string& out, std::string_view name, std::span<const FieldOption> options);

}  // namespace corvane::fields

template <>
struct std::hash<corvane::fields::DynField> {
  std::size_t operator()(const corvane::fields::DynField& f) const { return f.hash(); }
};
template <>
struct fmt::formatter<corvane::fields::DynField> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') ++it;
    return it;
  }
  auto format(const corvane::fields::DynField& f, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", f.debug());
  }
};
