/*
 * Builds and queries the field-parser registry of one simulation: the actor set, and one entry
 * with a protocol parser and an actor parser per protocol key. build starts from make_default (a
 * GlobalFieldParser as base plus the reserved keys `all` and `common`), extends the reserved
 * whitelists with the run's tokens, and then applies each observable registration: its actors, its
 * tokens, then its protocols. Last, every actor parser that keeps an actor list is given all
 * registered actors. resolve_field sends a parsed name to the base, protocol or actor parser by
 * its number of components, and format_field turns a field back into text through the same
 * entries. Copying a registry clones every parser.
 */
#include "fields/registry.h"

#include <algorithm>

#include <fmt/format.h>

#include "fields/actor_any_protocol_field.h"
#include "fields/common_field.h"
#include "fields/global_field.h"
#include "records/codec.h"

namespace corvane::fields {

namespace {

// The reserved keys. check_reserved_name refuses them for registrations, and reserved_parser looks
// them up first.
constexpr std::string_view kAll = "all";
constexpr std::string_view kCommon = "common";

}  // namespace

// ---- ProtocolRegistryEntry ----

ProtocolRegistryEntry::ProtocolRegistryEntry(const ProtocolRegistryEntry& other)
    : actor(other.actor->clone()), protocol(other.protocol->clone()) {}

// Assignment replaces each unique_ptr with a fresh clone, and the old parsers are destroyed as
// they are replaced. The self-check skips cloning an entry into itself.
ProtocolRegistryEntry& ProtocolRegistryEntry::operator=(const ProtocolRegistryEntry& other) {
  if (this != &other) {
    actor = other.actor->clone();
    protocol = other.protocol->clone();
  }
  return *this;
}

std::string ProtocolRegistryEntry::debug() const {
  // The doubled braces are fmt's escape for literal braces in the output.
  return fmt::format("ProtocolRegistryEntry {{ actor: {}, protocol: {} }}", actor->debug(), protocol->debug());
}

// Tokens and ids are quoted with debug_quote. A parser that build has already moved out of the
// registration prints as "None".
std::string ObservableRegistration::debug() const {
  std::string out = "ObservableRegistration { common_tokens: [";
  for (std::size_t i = 0; i < common_tokens.size(); ++i) {
    if (i != 0) out += ", ";
    out += errors::debug_quote(common_tokens[i]);
  }
  out += "], agent_ids: [";
  for (std::size_t i = 0; i < agent_ids.size(); ++i) {
    if (i != 0) out += ", ";
    out += errors::debug_quote(agent_ids[i]);
  }
  out += "], protocol_entries: [";
  for (std::size_t i = 0; i < protocol_entries.size(); ++i) {
    if (i != 0) out += ", ";
    const auto& e = protocol_entries[i];
    out += fmt::format("({}, {}, {})", errors::debug_quote(e.name), e.protocol_parser ? e.protocol_parser->debug() : "None",
                       e.actor_parser ? e.actor_parser->debug() : "None");
  }
  out += "] }";
  return out;
}

// Two passes. Every name is validated first, so a bad name returns before `actors` changes. Each
// valid name is then appended only if no held entry has the same text, and names appended earlier
// in the call count as held. Example: actors [x], names [y, x, y] gives [x, y].
tl::expected<void, types::ValidationReport> add_actors(std::vector<types::Identifier>& actors,
                                                       std::span<const std::string> names) {
  std::vector<types::Identifier> valid;
  valid.reserve(names.size());
  for (const auto& name : names) {
    auto actor = types::Identifier::make(name);
    if (!actor) return tl::unexpected(std::move(actor.error()));
    valid.push_back(std::move(*actor));
  }
  for (auto& actor : valid) {
    const bool known = std::any_of(actors.begin(), actors.end(),
                                   [&](const types::Identifier& held) { return held.as_str() == actor.as_str(); });
    if (!known) actors.push_back(std::move(actor));
  }
  return {};
}

tl::expected<void, ErrorReport> check_reserved_name(std::string_view key, std::string_view description) {
  // Only an exact byte match is refused, so texts such as "All" or "all " pass this check.
  if (key == kAll || key == kCommon) {
    return tl::unexpected(ErrorReport::message(fmt::format("Cannot add {} with reserved word '{}'", description, key)));
  }
  return {};
}

// ---- SimulatorRegistry ----

SimulatorRegistry::SimulatorRegistry(const SimulatorRegistry& other)
    : base_parser_(other.base_parser_->clone()), actors_(other.actors_), parsers_(other.parsers_) {}

// Same cloning rule as ProtocolRegistryEntry: the base parser is cloned, and the actor set and the
// parser map are copied through their elements, whose entries clone their own parsers.
SimulatorRegistry& SimulatorRegistry::operator=(const SimulatorRegistry& other) {
  if (this != &other) {
    base_parser_ = other.base_parser_->clone();
    actors_ = other.actors_;
    parsers_ = other.parsers_;
  }
  return *this;
}

// Only non-null parsers are checked: every other method dereferences base_parser_ and both entry
// parsers without testing them. A null pointer is a thrown invariant error, not a returned one.
SimulatorRegistry SimulatorRegistry::from_parts(std::unique_ptr<FieldParser> base_parser, ActorSet actors,
                                                ParserMap parsers) {
  if (!base_parser) throw FieldInvariantError("SimulatorRegistry without a base parser");
  for (const auto& [key, entry] : parsers) {
    if (!entry.actor || !entry.protocol) throw FieldInvariantError("ProtocolRegistryEntry without a parser");
  }
  return SimulatorRegistry(std::move(base_parser), std::move(actors), std::move(parsers));
}

// Built through the private constructor, then filled through add_protocol. `all` gets actor fields
// only (its protocol parser is EmptyFieldParser), and `common` gets protocol fields only.
SimulatorRegistry SimulatorRegistry::make_default() {
  SimulatorRegistry registry(std::make_unique<GlobalFieldParser>(), {}, {});
  auto all = registry.add_protocol(kAll, std::make_unique<EmptyFieldParser>(),
                                   std::make_unique<ActorAnyProtocolFieldParser>());
  auto common = registry.add_protocol(kCommon, std::make_unique<CommonFieldParser>(),
                                      std::make_unique<EmptyFieldParser>());
  if (!all || !common) throw FieldInvariantError("the reserved protocols cannot be added to a fresh registry");
  return registry;
}

// Unlike add_actors, a name that is already registered is an error. build relies on this: an agent
// id registered by two observables fails the whole build.
tl::expected<void, RegistryBuildError> SimulatorRegistry::add_actor(std::string_view name) {
  auto actor = types::Identifier::make(name);
  if (!actor) return tl::unexpected(RegistryBuildError(RegistryBuildError::InvalidActorName{std::move(actor.error())}));
  if (actors_.contains(*actor)) {
    return tl::unexpected(RegistryBuildError(RegistryBuildError::ActorAlreadyExists{std::move(*actor)}));
  }
  actors_.insert(std::move(*actor));
  return {};
}

tl::expected<void, RegistryBuildError> SimulatorRegistry::add_protocol(std::string_view name,
                                                                       std::unique_ptr<FieldParser> protocol_parser,
                                                                       std::unique_ptr<FieldParser> actor_parser) {
  // A null parser is a programming error and is thrown. A bad or taken name is a returned error.
  if (!protocol_parser || !actor_parser) throw FieldInvariantError("a protocol needs both of its parsers");
  auto key = types::IdentifierOrAddr::from_str(name);
  if (!key) return tl::unexpected(RegistryBuildError(RegistryBuildError::InvalidProtocolId{std::move(key.error())}));
  if (parsers_.contains(*key)) {
    return tl::unexpected(RegistryBuildError(RegistryBuildError::ProtocolAlreadyExists{std::move(*key)}));
  }
  // The entry constructor takes the actor parser first, the reverse of this method's parameter
  // order.
  parsers_.emplace(std::move(*key), ProtocolRegistryEntry(std::move(actor_parser), std::move(protocol_parser)));
  return {};
}

tl::expected<types::Identifier, RegistryParseError> SimulatorRegistry::find_actor(std::string_view text) const {
  // A text that is no identifier cannot be registered, so it needs no separate check: it is
  // reported as unknown like any other unregistered name.
  if (auto actor = types::Identifier::make(text); actor) {
    // Returns a copy of the stored identifier, not the one just made from `text`.
    if (auto it = actors_.find(*actor); it != actors_.end()) return *it;
  }
  return tl::unexpected(RegistryParseError(RegistryParseError::UnknownActor{std::string(text)}));
}

tl::expected<SimulatorRegistry::ProtocolLookup, RegistryParseError> SimulatorRegistry::find_protocol(
    std::string_view text) const {
  // A text that does not read as an IdentifierOrAddr falls through to the same UnknownProtocol
  // error as an unregistered key, keeping the caller's text.
  auto key = types::IdentifierOrAddr::from_str(text);
  if (key) {
    // The pointers refer into the map's stored key and entry. They stay usable while that entry
    // and the registry exist.
    if (auto it = parsers_.find(*key); it != parsers_.end()) return ProtocolLookup{&it->first, &it->second};
  }
  return tl::unexpected(RegistryParseError(RegistryParseError::UnknownProtocol{std::string(text)}));
}

tl::expected<SimulatorRegistry::ProtocolLookup, errors::ChainedError> SimulatorRegistry::protocol_parser(
    std::string_view text) const {
  auto found = find_protocol(text);
  if (!found) return tl::unexpected(errors::ChainedError::from(found.error()));
  return *found;
}

// Every option text is checked for UTF-8 first, and only then is the name routed by its number of
// components. Example: "common.market_spot" has two components, so the `common` entry's protocol
// parser parses "market_spot", and the field records the key as registered.
tl::expected<SimulationField, RegistryParseError> SimulatorRegistry::resolve_field(const ComposedIdentifier& identifier) const {
  const auto& parts = identifier.components;
  // Wraps a parser's report as ParseError; causes_of then exposes the report's causes as the
  // error's causes.
  const auto parse_error = [](ErrorReport report) {
    return tl::unexpected(RegistryParseError(RegistryParseError::ParseError{std::move(report)}));
  };
  // Parsers keep option texts as they are, and fields write them into stored forms whose readers
  // accept only UTF-8: a text that is not UTF-8 is refused here, before any parser sees it.
  const auto check_text = [](std::string_view text) -> std::optional<ErrorReport> {
    if (auto bad = records::utf8_check(text)) return ErrorReport::message("string found to be invalid utf8: " + *bad);
    return std::nullopt;
  };
  // Positional texts are checked first, then each named key before its value. The first failing
  // text is the one reported.
  for (const auto& value : identifier.positional) {
    if (auto bad = check_text(value)) return parse_error(std::move(*bad));
  }
  for (const auto& [key, value] : identifier.named) {
    if (auto bad = check_text(key)) return parse_error(std::move(*bad));
    if (auto bad = check_text(value)) return parse_error(std::move(*bad));
  }
  switch (parts.size()) {
    case 1: {
      auto field = base_parser_->parse_field(parts[0], identifier);
      if (!field) return parse_error(std::move(field.error()));
      return SimulationField::base(std::move(*field));
    }
    case 2: {
      auto protocol = find_protocol(parts[0]);
      // A protocol lookup failure is passed on unchanged, not wrapped as a parse error.
      if (!protocol) return tl::unexpected(std::move(protocol.error()));
      auto field = protocol->entry->protocol->parse_field(parts[1], identifier);
      if (!field) return parse_error(std::move(field.error()));
      return SimulationField::protocol_field(std::move(*field), *protocol->key);
    }
    case 3: {
      // The actor is looked up before the protocol, so a name whose actor and protocol are both
      // unknown reports the actor.
      auto actor = find_actor(parts[0]);
      if (!actor) return tl::unexpected(std::move(actor.error()));
      auto protocol = find_protocol(parts[1]);
      if (!protocol) return tl::unexpected(std::move(protocol.error()));
      auto field = protocol->entry->actor->parse_field(parts[2], identifier);
      if (!field) return parse_error(std::move(field.error()));
      return SimulationField::actor_protocol_field(std::move(*field), *protocol->key, std::move(*actor));
    }
    // Zero components, or four and more.
    default:
      return tl::unexpected(RegistryParseError(RegistryParseError::InvalidIdentifier{identifier.to_text()}));
  }
}

// Grammar errors keep only their display text. A registry error keeps its display text, prefix
// included, and a ParseError whose report has a cause keeps that cause as the cause of the
// returned report.
tl::expected<SimulationField, ErrorReport> SimulatorRegistry::parse_metric_name(std::string_view text) const {
  auto identifier = ComposedIdentifier::parse(text);
  if (!identifier) return tl::unexpected(ErrorReport::message(identifier.error().display()));
  auto field = resolve_field(*identifier);
  if (!field) {
    if (const auto* parse = field.error().get_if<RegistryParseError::ParseError>(); parse && parse->report.cause()) {
      return tl::unexpected(ErrorReport::with_cause(field.error().display(), *parse->report.cause()));
    }
    return tl::unexpected(ErrorReport::message(field.error().display()));
  }
  return std::move(*field);
}

std::string SimulatorRegistry::format_field(const SimulationField& field) const {
  // Base fields never reach this lookup. A protocol key missing from this registry is an invariant
  // failure, because such a field was made by another registry.
  const auto entry_of = [this](const types::IdentifierOrAddr& protocol) -> const ProtocolRegistryEntry& {
    auto it = parsers_.find(protocol);
    if (it == parsers_.end()) {
      throw FieldInvariantError(fmt::format("Protocol {} is not registered in this registry", protocol.as_str()));
    }
    return it->second;
  };
  struct Visitor {
    const SimulatorRegistry& self;
    const decltype(entry_of)& entry;
    std::string operator()(const SimulationField::BaseField& v) const { return self.base_parser_->field_text(v.field); }
    std::string operator()(const SimulationField::ProtocolField& v) const {
      const auto& parsers = entry(v.protocol);
      std::string out(v.protocol.as_str());
      out += '.';
      // write_field appends the field's own text after the "<protocol>." prefix already in `out`.
      parsers.protocol->write_field(out, v.field);
      return out;
    }
    std::string operator()(const SimulationField::ActorProtocolField& v) const {
      const auto& parsers = entry(v.protocol);
      std::string out(v.actor.as_str());
      out += '.';
      out += v.protocol.as_str();
      out += '.';
      parsers.actor->write_field(out, v.field);
      return out;
    }
  };
  // The visitor holds references to the registry and to the lambda, which both live through this
  // call.
  return std::visit(Visitor{*this, entry_of}, field.variant());
}

// Only FieldInvariantError becomes an error value; any other exception still propagates.
tl::expected<std::string, errors::ChainedError> SimulatorRegistry::try_format_field(const SimulationField& field) const {
  try {
    return format_field(field);
  } catch (const FieldInvariantError& e) {
    return tl::unexpected(errors::ChainedError(e.what()));
  }
}

namespace {

// The parser of type T behind the reserved key `reserved` when it is there, else the first one
// found by type; the reserved entry comes first so that the choice never depends on the order
// of the hash map.
template <class T>
T* reserved_parser(SimulatorRegistry::ParserMap& parsers, std::string_view reserved) {
  // The reserved entry is tried first, its protocol parser before its actor parser.
  if (auto key = types::IdentifierOrAddr::from_str(reserved); key) {
    if (auto it = parsers.find(*key); it != parsers.end()) {
      if (T* found = parser_cast<T>(*it->second.protocol)) return found;
      if (T* found = parser_cast<T>(*it->second.actor)) return found;
    }
  }
  // Fallback in the map's iteration order, reached only when the reserved key lacks a parser of
  // type T.
  for (auto& [key, entry] : parsers) {
    if (T* found = parser_cast<T>(*entry.protocol)) return found;
    if (T* found = parser_cast<T>(*entry.actor)) return found;
  }
  return nullptr;
}

}  // namespace

tl::expected<SimulatorRegistry, ErrorReport> SimulatorRegistry::build(RegistryInputs inputs) {
  // Starts from the default registry, so both reserved keys exist before any registration is
  // applied.
  SimulatorRegistry registry = make_default();

  // Both reserved whitelists are extended with the same views, which point into `tokens` and are
  // used only inside this call. If either parser cannot be found, the result is a reported error,
  // not a throw.
  const auto add_common_tokens = [&registry](std::span<const std::string> tokens) -> tl::expected<void, ErrorReport> {
    std::vector<std::string_view> views(tokens.begin(), tokens.end());
    auto* any = reserved_parser<ActorAnyProtocolFieldParser>(registry.parsers_, kAll);
    if (any == nullptr) return tl::unexpected(ErrorReport::message("ActorAnyProtocolFieldParser cannot be missing, big bug happened"));
    if (auto r = any->whitelist().extend_symbols(views); !r) return tl::unexpected(ErrorReport::message(r.error().display()));
    auto* common = reserved_parser<CommonFieldParser>(registry.parsers_, kCommon);
    if (common == nullptr) return tl::unexpected(ErrorReport::message("CommonFieldParser cannot be missing, big bug happened"));
    if (auto r = common->whitelist().extend_symbols(views); !r) return tl::unexpected(ErrorReport::message(r.error().display()));
    return {};
  };

  // The actor names in the order they were registered, for the parsers that keep a list of them.
  std::vector<std::string> actor_names;
  // Order within one registration: actors, then tokens, then protocols. A name is pushed to
  // actor_names only after add_actor succeeds, and add_actor refuses repeats, so actor_names never
  // holds one name twice.
  const auto register_one = [&](ObservableRegistration& registration) -> tl::expected<void, ErrorReport> {
    for (const auto& agent : registration.agent_ids) {
      if (auto r = registry.add_actor(agent); !r) return tl::unexpected(ErrorReport::message(r.error().display()));
      actor_names.push_back(agent);
    }
    if (auto r = add_common_tokens(registration.common_tokens); !r) return r;
    for (auto& entry : registration.protocol_entries) {
      // The description becomes, for example, "Cannot add all protocol with reserved word 'all'".
      if (auto r = check_reserved_name(entry.name, entry.name + " protocol"); !r) return r;
      // The parsers are moved out of the registration, which afterwards holds nulls for them.
      if (auto r = registry.add_protocol(entry.name, std::move(entry.protocol_parser), std::move(entry.actor_parser)); !r) {
        return tl::unexpected(ErrorReport::message(r.error().display()));
      }
    }
    return {};
  };

  // The run's tokens go in before any registration, so they come first in both whitelists.
  if (auto r = add_common_tokens(inputs.common_tokens); !r) return tl::unexpected(std::move(r.error()));
  // Sorted by id text; stable, so registrations with equal ids keep their input order.
  std::stable_sort(inputs.protocols.begin(), inputs.protocols.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [id, registration] : inputs.protocols) {
    if (auto r = register_one(registration); !r) return tl::unexpected(std::move(r.error()));
  }
  // Generators come after all protocols, in the order given.
  for (auto& registration : inputs.generators) {
    if (auto r = register_one(registration); !r) return tl::unexpected(std::move(r.error()));
  }
  // Every actor parser that keeps a list of actors learns all of them, whichever observable
  // registered the parser and whichever registered the actors.
  for (auto& [key, entry] : registry.parsers_) {
    // Null for parsers that keep no actor list; those are skipped.
    auto* list = entry.actor->actor_list();
    if (list == nullptr) continue;
    // add_actors skips names a list already holds, so a parser whose list already has some of
    // these names still ends up with each name once.
    if (auto r = add_actors(*list, actor_names); !r) return tl::unexpected(ErrorReport::message(r.error().display()));
  }
  // Any earlier failure returned before this point, and the partly built local registry is
  // discarded with it.
  return registry;
}

std::string SimulatorRegistry::debug() const {
  // Sorted, so that the text does not depend on the containers' order.
  std::vector<std::string> actors;
  // Both lists are sorted so the text does not depend on hash-set or hash-map order.
  for (const auto& actor : actors_) actors.push_back(actor.debug());
  std::sort(actors.begin(), actors.end());
  std::vector<std::pair<std::string, std::string>> entries;
  // Pairs sort by key text first, so each entry's position in the output is set by its key.
  for (const auto& [key, entry] : parsers_) entries.emplace_back(std::string(key.as_str()), key.debug() + ": " + entry.debug());
  std::sort(entries.begin(), entries.end());
  std::string out = fmt::format("SimulatorRegistry {{ base_parser: {}, actors: {{", base_parser_->debug());
  for (std::size_t i = 0; i < actors.size(); ++i) out += (i ? ", " : "") + actors[i];
  out += "}, parsers: {";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i].second;
  out += "} }";
  return out;
}

}  // namespace corvane::fields
