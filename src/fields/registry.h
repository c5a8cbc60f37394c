#pragma once

// The field-parser registry of one simulation: which actors exist, which protocol ids exist and
// which parsers understand the fields of each. It turns a parsed field name into a
// SimulationField and, through the same parsers, a SimulationField back into its canonical text.
//
// Two protocol keys are reserved and present in every registry:
//   all     protocol parser EmptyFieldParser, actor parser ActorAnyProtocolFieldParser
//   common  protocol parser CommonFieldParser, actor parser EmptyFieldParser
// The registry is built once per simulation (`build`) and only read afterwards.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "errors/variant_error.h"
#include "fields/errors.h"
#include "fields/field_parser.h"
#include "fields/simulation_field.h"
#include "types/format.h"
#include "types/identifier.h"
#include "types/shared_str.h"

namespace corvane::fields {

// The two parsers of one protocol id. Copying clones both parsers.
struct ProtocolRegistryEntry {
  std::unique_ptr<FieldParser> actor;     // fields of <actor>.<protocol>.<field>
  std::unique_ptr<FieldParser> protocol;  // fields of <protocol>.<field>

  ProtocolRegistryEntry(std::unique_ptr<FieldParser> actor_parser, std::unique_ptr<FieldParser> protocol_parser)
      : actor(std::move(actor_parser)), protocol(std::move(protocol_parser)) {}
  ProtocolRegistryEntry(const ProtocolRegistryEntry& other);
  ProtocolRegistryEntry& operator=(const ProtocolRegistryEntry& other);
  ProtocolRegistryEntry(ProtocolRegistryEntry&&) noexcept = default;
  ProtocolRegistryEntry& operator=(ProtocolRegistryEntry&&) noexcept = default;

  std::string debug() const;  // ProtocolRegistryEntry { actor: ..., protocol: ... }
};

// One protocol that an observable asks to register.
struct ProtocolEntryRegistration {
  std::string name;
  std::unique_ptr<FieldParser> protocol_parser;
  std::unique_ptr<FieldParser> actor_parser;
};

// What one observable object contributes to the registry.
struct ObservableRegistration {
  std::vector<std::string> common_tokens;  // for the whitelists of `all` and `common`
  std::vector<std::string> agent_ids;      // actor names
  std::vector<ProtocolEntryRegistration> protocol_entries;

  std::string debug() const;
};

struct RegistryParseErrorAlternatives {
  struct UnknownProtocol {
    std::string text;
  };
  struct UnknownActor {
    std::string text;
  };
  struct ParseError {
    ErrorReport report;
  };
  struct InvalidIdentifier {
    std::string text;
  };
  using Variant = std::variant<UnknownProtocol, UnknownActor, ParseError, InvalidIdentifier>;
};

// Errors of resolving a field name: "Unknown protocol {text}", "Unknown actor {text}",
// "Error parsing field: {report}", "Invalid identifier {text}". The causes of a parser's report
// are the causes of the error.
class RegistryParseError : public errors::VariantError<RegistryParseError, RegistryParseErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  static std::string display_of(const UnknownProtocol& e) { return "Unknown protocol " + e.text; }
  static std::string display_of(const UnknownActor& e) { return "Unknown actor " + e.text; }
  static std::string display_of(const ParseError& e) { return "Error parsing field: " + e.report.display(); }
  static std::string display_of(const InvalidIdentifier& e) { return "Invalid identifier " + e.text; }
  static std::string debug_of(const UnknownProtocol& e) { return "UnknownProtocol(" + errors::debug_quote(e.text) + ")"; }
  static std::string debug_of(const UnknownActor& e) { return "UnknownActor(" + errors::debug_quote(e.text) + ")"; }
  static std::string debug_of(const ParseError& e) { return "ParseError(" + e.report.debug() + ")"; }
  static std::string debug_of(const InvalidIdentifier& e) {
    return "InvalidIdentifier(" + errors::debug_quote(e.text) + ")";
  }
  static void causes_of(const ParseError& e, std::vector<std::string>& out) {
    auto inner = e.report.causes();
    out.insert(out.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
  }
};

struct RegistryBuildErrorAlternatives {
  struct ProtocolAlreadyExists {
    types::IdentifierOrAddr id;
  };
  struct ActorAlreadyExists {
    types::Identifier actor;
  };
  // The name is no identifier: the identifier's validation report.
  struct InvalidActorName {
    types::ValidationReport report;
  };
  // The protocol id is neither an address nor an identifier.
  struct InvalidProtocolId {
    types::IdentifierOrAddrParseError error;
  };
  using Variant = std::variant<ProtocolAlreadyExists, ActorAlreadyExists, InvalidActorName, InvalidProtocolId>;
};

// Errors of adding an actor or a protocol: "Protocol already exists {id}", "Actor already exists
// {actor}", or the underlying error's text.
class RegistryBuildError : public errors::VariantError<RegistryBuildError, RegistryBuildErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  static std::string display_of(const ProtocolAlreadyExists& e) {
    return "Protocol already exists " + std::string(e.id.as_str());
  }
  static std::string display_of(const ActorAlreadyExists& e) {
    return "Actor already exists " + std::string(e.actor.as_str());
  }
  static std::string display_of(const InvalidActorName& e) { return e.report.display(); }
  static std::string display_of(const InvalidProtocolId& e) { return e.error.display(); }
  static std::string debug_of(const ProtocolAlreadyExists& e) { return "ProtocolAlreadyExists(" + e.id.debug() + ")"; }
  static std::string debug_of(const ActorAlreadyExists& e) { return "ActorAlreadyExists(" + e.actor.debug() + ")"; }
  static std::string debug_of(const InvalidActorName& e) { return e.report.debug(); }
  static std::string debug_of(const InvalidProtocolId& e) { return e.error.debug(); }
};

// Adds actor names to the actor list of an actor-field parser: every name is validated as an
// identifier first (the first invalid one is the result and nothing is added), then each name that
// the list does not hold yet (compared by text) is appended, in order.
tl::expected<void, types::ValidationReport> add_actors(std::vector<types::Identifier>& actors,
                                                       std::span<const std::string> names);

// "Cannot add {description} with reserved word '{key}'" when `key` is exactly "all" or "common".
tl::expected<void, ErrorReport> check_reserved_name(std::string_view key, std::string_view description);

// What the simulator builder hands to SimulatorRegistry::build.
struct RegistryInputs {
  // Tokens of the run (the spot-oracle builder's token list), added to the whitelists of `all`
  // and `common` before any registration; repetitions are dropped.
  std::vector<std::string> common_tokens;
  // The registrations of the observable protocols with their protocol ids, in any order: they are
  // visited in the byte order of the id texts, so whitelist positions never depend on the order of
  // a hash map.
  std::vector<std::pair<std::string, ObservableRegistration>> protocols;
  // The registrations of the observable transaction generators, in the simulator's generator order.
  std::vector<ObservableRegistration> generators;
};

class SimulatorRegistry {
 public:
  using ActorSet = std::unordered_set<types::Identifier, types::FixedHash<types::Identifier>>;
  using ParserMap =
      std::unordered_map<types::IdentifierOrAddr, ProtocolRegistryEntry, types::FixedHash<types::IdentifierOrAddr>>;

  struct ProtocolLookup {
    const types::IdentifierOrAddr* key;  // the key as registered
    const ProtocolRegistryEntry* entry;
  };

  // The default registry: a GlobalFieldParser as base parser, no actor, and the reserved keys
  // `all` and `common` with their parsers.
  static SimulatorRegistry make_default();

  // The registry of one simulation (see RegistryInputs). Every failure is returned as a report
  // with the underlying error's text; nothing of a failed build survives.
  static tl::expected<SimulatorRegistry, ErrorReport> build(RegistryInputs inputs);

  // A registry as stored: used as it is, reserved keys and build rules are not checked again.
  static SimulatorRegistry from_parts(std::unique_ptr<FieldParser> base_parser, ActorSet actors, ParserMap parsers);

  SimulatorRegistry(const SimulatorRegistry& other);
  SimulatorRegistry& operator=(const SimulatorRegistry& other);
  SimulatorRegistry(SimulatorRegistry&&) noexcept = default;
  SimulatorRegistry& operator=(SimulatorRegistry&&) noexcept = default;

  tl::expected<void, RegistryBuildError> add_actor(std::string_view name);
  tl::expected<void, RegistryBuildError> add_protocol(std::string_view name, std::unique_ptr<FieldParser> protocol_parser,
                                                      std::unique_ptr<FieldParser> actor_parser);

  // The registered actor whose text equals `text` byte for byte (the text is not validated).
  tl::expected<types::Identifier, RegistryParseError> find_actor(std::string_view text) const;
  // The registered key equal to `text` read as an IdentifierOrAddr, with its entry; a text that
  // is no identifier or address is as unknown as one that is not registered.
  tl::expected<ProtocolLookup, RegistryParseError> find_protocol(std::string_view text) const;
  // find_protocol for callers that work with the general error value ("Unknown protocol {text}").
  tl::expected<ProtocolLookup, errors::ChainedError> protocol_parser(std::string_view text) const;

  // One component: base field; two: protocol field; three: actor-protocol field; any other
  // number: InvalidIdentifier with the name's text. The actor is checked before the protocol,
  // the protocol before the field.
  tl::expected<SimulationField, RegistryParseError> resolve_field(const ComposedIdentifier& identifier) const;

  // Parses a metric name text and resolves it: a text the grammar refuses fails with the
  // grammar's error text, a name the registry refuses with the registry's error text.
  tl::expected<SimulationField, ErrorReport> parse_metric_name(std::string_view text) const;

  // The canonical text of a field: "<actor>.<protocol>.<field text>", the protocol as spelled
  // when registered. A field whose protocol is not registered here, or that its parser did not
  // produce, throws FieldInvariantError.
  std::string format_field(const SimulationField& field) const;
  std::string field_name(const SimulationField& field) const { return format_field(field); }
  // format_field with the invariant failure as a value, for callers that format fields from
  // outside (a metric name made against another simulation).
  tl::expected<std::string, errors::ChainedError> try_format_field(const SimulationField& field) const;

  // The first parser of type T: through the entries, the protocol parser and then the actor
  // parser of each. Null when there is none.
  template <class T>
  const T* find_parser() const {
    for (const auto& [key, entry] : parsers_) {
      if (const T* found = parser_cast<T>(*entry.protocol)) return found;
      if (const T* found = parser_cast<T>(*entry.actor)) return found;
    }
    return nullptr;
  }
  template <class T>
  T* find_parser() {
    return const_cast<T*>(std::as_const(*this).find_parser<T>());
  }

  const FieldParser& base_parser() const noexcept { return *base_parser_; }
  const ActorSet& actors() const noexcept { return actors_; }
  const ParserMap& parsers() const noexcept { return parsers_; }

  std::string debug() const;

 private:
  SimulatorRegistry(std::unique_ptr<FieldParser> base_parser, ActorSet actors, ParserMap parsers)
      : base_parser_(std::move(base_parser)), actors_(std::move(actors)), parsers_(std::move(parsers)) {}

  std::unique_ptr<FieldParser> base_parser_;
  ActorSet actors_;
  ParserMap parsers_;
};

// The registry under the name by which metric-name users know it.
using MetricRegistry = SimulatorRegistry;

}  // namespace corvane::fields

template <>
struct fmt::formatter<corvane::fields::RegistryParseError> : corvane::types::DisplayDebugFormatter {};
template <>
struct fmt::formatter<corvane::fields::RegistryBuildError> : corvane::types::DisplayDebugFormatter {};
