#include "fields/simulation_field.h"

#include <fmt/format.h>

namespace corvane::fields {

const DynField& SimulationField::field() const noexcept {
  return std::visit([](const auto& v) -> const DynField& { return v.field; }, *value_);
}

const types::IdentifierOrAddr* SimulationField::protocol() const noexcept {
  if (const auto* p = std::get_if<ProtocolField>(value_.get())) return &p->protocol;
  if (const auto* a = std::get_if<ActorProtocolField>(value_.get())) return &a->protocol;
  return nullptr;
}

const types::Identifier* SimulationField::actor() const noexcept {
  if (const auto* a = std::get_if<ActorProtocolField>(value_.get())) return &a->actor;
  return nullptr;
}

std::uint64_t SimulationField::compute_hash() const {
  FieldHasher hasher;
  hasher.write_u64(value_->index());
  field().hash_into(hasher);
  // The names are fed as bytes, not as their own hashes, so that the value can be written down from
  // the names alone: a protocol is its kind (1 identifier, 0 address), then an identifier's bytes
  // closed by 0xFF or an address's length and its 20 decoded bytes (two spellings of one address
  // hash alike); an actor is its bytes closed by 0xFF.
  if (const auto* protocol_id = protocol()) {
    if (const auto* address = protocol_id->address()) {
      const auto& bytes = address->to_address();
      hasher.write_u64(0);
      hasher.write_u64(bytes.size());
      hasher.write(bytes.data(), bytes.size());
    } else {
      hasher.write_u64(1);
      hasher.write(protocol_id->as_str());
      hasher.write_u8(0xff);
    }
  }
  if (const auto* actor_name = actor()) {
    hasher.write(actor_name->as_str());
    hasher.write_u8(0xff);
  }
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
  return std::visit(Visitor{}, *value_);
}

}  // namespace corvane::fields
