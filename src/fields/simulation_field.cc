#include "fields/simulation_field.h"

#include <fmt/format.h>

namespace corvane::fields {

const DynField& SimulationField::field() const noexcept {
  return std::visit([](const auto& v) -> const DynField& { return v.field; }, value_);
}

const types::IdentifierOrAddr* SimulationField::protocol() const noexcept {
  if (const auto* p = std::get_if<ProtocolField>(&value_)) return &p->protocol;
  if (const auto* a = std::get_if<ActorProtocolField>(&value_)) return &a->protocol;
  return nullptr;
}

const types::Identifier* SimulationField::actor() const noexcept {
  if (const auto* a = std::get_if<ActorProtocolField>(&value_)) return &a->actor;
  return nullptr;
}

std::uint64_t SimulationField::compute_hash() const {
  FieldHasher hasher;
  hasher.write_u64(value_.index());
  field().hash_into(hasher);
  if (const auto* protocol_id = protocol()) hasher.write_u64(protocol_id->hash());
  if (const auto* actor_name = actor()) hasher.write_u64(actor_name->hash());
  return hasher.finish();
}

std::string SimulationField::debug() const {
  struct Visitor {
    std::string operator()(const BaseField& v) const { return fmt::format("BaseField {{ field: {} }}", v.field.debug()); }
    std::string operator()(const ProtocolField& v) const {
      return fmt::format("ProtocolField {{ field: {}, protocol: {} }}", v.field.debug(), v.protocol.debug());
    }
    std::string operator()(const ActorProtocolField& v) const {
      return fmt::format("ActorProtocolField {{ field: {}, protocol: {}, actor: {} }}", v.field.debug(),
                         v.protocol.debug(), v.actor.debug());
    }
  };
  return std::visit(Visitor{}, value_);
}

}  // namespace corvane::fields
