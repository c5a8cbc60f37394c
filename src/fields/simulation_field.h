#pragma once

// SimulationField: a field object qualified by where it lives. The key under which the engine
// stores observed values, aggregation targets and outputs; the name that consumers ask for.
//
//   BaseField          {field}                    text: <field>
//   ProtocolField      {field, protocol}          text: <protocol>.<field>
//   ActorProtocolField {field, protocol, actor}   text: <actor>.<protocol>.<field>
//
// Immutable; a copy shares the field object and the two names (one shared body). Equal when the variant and every
// component are equal (protocol ids as IdentifierOrAddr: addresses by their 20 bytes); the hash
// covers the variant, the names and the field object.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "fields/field.h"
#include "types/format.h"
#include "types/identifier.h"

namespace corvane::fields {

class SimulationField {
 public:
  struct BaseField {
    DynField field;
    friend bool operator==(const BaseField&, const BaseField&) = default;
  };
  struct ProtocolField {
    DynField field;
    types::IdentifierOrAddr protocol;
    friend bool operator==(const ProtocolField&, const ProtocolField&) = default;
  };
  struct ActorProtocolField {
    DynField field;
    types::IdentifierOrAddr protocol;
    types::Identifier actor;
    friend bool operator==(const ActorProtocolField&, const ActorProtocolField&) = default;
  };
  using Variant = std::variant<BaseField, ProtocolField, ActorProtocolField>;

  SimulationField(BaseField v) : SimulationField(Variant(std::move(v))) {}                    // NOLINT: each variant is a field
  SimulationField(ProtocolField v) : SimulationField(Variant(std::move(v))) {}                // NOLINT
  SimulationField(ActorProtocolField v) : SimulationField(Variant(std::move(v))) {}           // NOLINT

  // A copy shares the components (one count for all of them); a moved-from field stays the field it
  // was, as copies are what a field mostly goes through.
  SimulationField(const SimulationField&) = default;
  SimulationField& operator=(const SimulationField&) = default;
  SimulationField(SimulationField&& other) noexcept : value_(other.value_), hash_(other.hash_) {}
  SimulationField& operator=(SimulationField&& other) noexcept {
    value_ = other.value_;
    hash_ = other.hash_;
    return *this;
  }

  static SimulationField base(DynField field) { return BaseField{std::move(field)}; }
  static SimulationField protocol_field(DynField field, types::IdentifierOrAddr protocol) {
    return ProtocolField{std::move(field), std::move(protocol)};
  }
  static SimulationField actor_protocol_field(DynField field, types::IdentifierOrAddr protocol,
                                              types::Identifier actor) {
    return ActorProtocolField{std::move(field), std::move(protocol), std::move(actor)};
  }

  const Variant& variant() const noexcept { return *value_; }
  const DynField& field() const noexcept;
  // The owner: null for a base field.
  const types::IdentifierOrAddr* protocol() const noexcept;
  // Null unless an actor-protocol field.
  const types::Identifier* actor() const noexcept;

  // Computed once when the field is made: an observed value's name is looked up in several maps
  // on its way to the caller, and copies keep it.
  std::uint64_t hash() const noexcept { return hash_; }
  // e.g. ProtocolField { field: DynField(CurrentTime), protocol: Identifier(Identifier(SharedStr("x"))) }
  std::string debug() const;

  friend bool operator==(const SimulationField& a, const SimulationField& b) {
    return a.hash_ == b.hash_ && (a.value_ == b.value_ || *a.value_ == *b.value_);
  }

 private:
  explicit SimulationField(Variant v) : value_(std::make_shared<const Variant>(std::move(v))), hash_(compute_hash()) {}
  std::uint64_t compute_hash() const;

  // Shared by the copies: a field is copied into every map that holds a value under it, and one
  // count to raise and lower costs less than one per component.
  std::shared_ptr<const Variant> value_;
  std::uint64_t hash_;
};

}  // namespace corvane::fields

template <>
struct std::hash<corvane::fields::SimulationField> {
  std::size_t operator()(const corvane::fields::SimulationField& f) const { return f.hash(); }
};
template <>
struct fmt::formatter<corvane::fields::SimulationField> {
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '?') ++it;
    return it;
  }
  auto format(const corvane::fields::SimulationField& f, fmt::format_context& ctx) const {
    return fmt::format_to(ctx.out(), "{}", f.debug());
  }
};
