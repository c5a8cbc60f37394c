/*
 * Reads and writes simulation fields and the field-parser registry for the record framework's
 * JSON, MessagePack and content readers. A simulation field is a one-entry map whose key picks one
 * of three variants, by name or by position, and whose value holds that variant's one to three
 * members, either as a sequence or as a map of member names. read_field_entry collects the members
 * into a Members value, and read_simulation_field then builds the matching SimulationField from
 * them. The registry is read through SimulatorRegistryBody, and its parser map goes through a
 * keyed map codec whose keys are protocol ids.
 */
#include "fields/simulation_field_forms.h"

#include <array>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "records/content_reader.h"
#include "records/keyed_map.h"
#include "records/record.h"
#include "records/tagged_registry.h"

namespace corvane::fields {
namespace {

using records::Error;
using records::fail;
using records::Status;
using records::Tok;
using records::Token;
using records::Want;

// Positions here are the variant indexes accepted as integer keys and used by the switch in
// read_simulation_field. Variant v has v + 1 members, which are the first v + 1 names in kMembers.
constexpr std::array<std::string_view, 3> kVariants = {"BaseField", "ProtocolField", "ActorProtocolField"};
// Member names in positional order. Sequence element i and map key kMembers[i] both fill member i
// in read_member.
constexpr std::array<std::string_view, 3> kMembers = {"field", "protocol", "actor"};

// For example, v = 1 gives "struct variant SimulationField::ProtocolField", which error messages
// then embed.
std::string variant_text(std::size_t v) { return fmt::format("struct variant SimulationField::{}", kVariants[v]); }
// For example, v = 1 gives "... with 2 elements", and v = 0 gives the singular "with 1 element".
std::string variant_length_text(std::size_t v) {
  return fmt::format("{} with {} {}", variant_text(v), v + 1, v == 0 ? "element" : "elements");
}

// Members are held here until the variant is known. read_field_entry fails unless each member
// below the variant's count was read, so the optionals are dereferenced later only when they are
// filled.
struct Members {
  std::shared_ptr<const Field> field;
  std::optional<types::IdentifierOrAddr> protocol;
  std::optional<types::Identifier> actor;
};

// Takes the next token and reads member 0 as a tagged Field. Members 1 and 2 are read as text: 1
// through IdentifierOrAddr::from_str and any other index through Identifier::make. When a type
// refuses the text, its own display message becomes a custom error.
template <class R>
Status read_member(R& r, std::size_t member, Members& out) {
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  if (member == 0) return field_family().read(r, *t, out.field);
  std::string_view text;
  if (auto st = records::read_text(r, *t, text); !st) return st;
  if (member == 1) {
    auto protocol = types::IdentifierOrAddr::from_str(text);
    if (!protocol) return fail(r.error(Error::custom(protocol.error().display())));
    out.protocol = std::move(*protocol);
  } else {
    auto actor = types::Identifier::make(text);
    if (!actor) return fail(r.error(Error::custom(actor.error().display())));
    out.actor = std::move(*actor);
  }
  return {};
}

// -1: a key that names no member of the variant (skipped).
template <class R>
records::Result<int> member_index(R& r, const Token& key, std::size_t count) {
  // Only the first count names are compared. For a ProtocolField (count 2), the key "actor"
  // therefore gives -1 and is skipped rather than rejected.
  switch (key.kind) {
    case Tok::Str:
    case Tok::Bytes:
      for (std::size_t i = 0; i < count; ++i)
        if (kMembers[i] == key.s) return static_cast<int>(i);
      return -1;
    // An integer key is a position, and positions at or past count are skipped the same way
    // unknown names are.
    case Tok::UInt: return key.u < count ? static_cast<int>(key.u) : -1;
    default: return fail(r.invalid_type(key, "field identifier", Want::Other));
  }
}

// ---- registry bodies ----

struct ProtocolRegistryEntryBody {
  // Both parsers are required. The test expects "missing field `protocol`" for an entry that lacks
  // one.
  std::unique_ptr<FieldParser> actor;
  std::unique_ptr<FieldParser> protocol;
  static constexpr auto describe() {
    using namespace corvane::records;
    using B = ProtocolRegistryEntryBody;
    return record<B>("ProtocolRegistryEntry", field("actor", &B::actor), field("protocol", &B::protocol));
  }
};

// The parser map is wrapped in its own type so that it can take the Codec specialization defined
// further down.
struct ParsersBody {
  SimulatorRegistry::ParserMap parsers;
};

// The members are listed in the writer's positional order: base_parser 0, actors 1, parsers 2.
struct SimulatorRegistryBody {
  std::unique_ptr<FieldParser> base_parser;
  std::vector<types::Identifier> actors;
  ParsersBody parsers;
  static constexpr auto describe() {
    using namespace corvane::records;
    using B = SimulatorRegistryBody;
    return record<B>("SimulatorRegistry", field("base_parser", &B::base_parser), field("actors", &B::actors),
                     field("parsers", &B::parsers));
  }
};

// The one entry of a field's map: the variant named by its key, then the variant's members (a
// sequence, or a map of member names).
template <class R>
Status read_field_entry(R& r, Token& t, std::size_t& variant, Members& members) {
  // Reads the key and the value of the map's single entry: the key sets variant, and the value
  // fills members.
  auto entry = [&](Token& key) -> Status {
    if (key.kind == Tok::Str || key.kind == Tok::Bytes) {
      // A text key must be valid UTF-8 before it is compared. Bytes keys are compared as they are.
      if (key.kind == Tok::Str && !key.utf8_ok) return fail(r.utf8_error(key));
      // kVariants.size() serves as the "no match" marker checked just below.
      variant = kVariants.size();
      for (std::size_t i = 0; i < kVariants.size(); ++i)
        if (kVariants[i] == key.s) variant = i;
      if (variant == kVariants.size()) {
        return fail(r.error(Error::unknown_variant(key.s, kVariants.data(), kVariants.size())));
      }
    } else if (key.kind == Tok::UInt) {
      // For example, key 3 gives "invalid value: integer `3`, expected variant index 0 <= i < 3".
      if (key.u >= kVariants.size()) {
        return fail(r.error(Error::invalid_value(records::describe_uint(key.u), "variant index 0 <= i < 3")));
      }
      variant = static_cast<std::size_t>(key.u);
    } else {
      return fail(r.invalid_type(key, "variant identifier", Want::Other));
    }

    // For example, ActorProtocolField (variant 2) reads three members.
    const std::size_t count = variant + 1;
    auto content = r.next();
    if (!content) return fail(std::move(content.error()));
    if (content->kind == Tok::Seq) {
      // Exactly count elements must be present. For ProtocolField, [F] fails on the second element
      // with "invalid length 1".
      for (std::size_t i = 0; i < count; ++i) {
        auto element = r.seq_next(*content);
        if (!element) return fail(std::move(element.error()));
        if (!*element) return fail(r.error(Error::invalid_length(i, variant_length_text(variant))));
        if (auto st = read_member(r, i, members); !st) return fail(std::move(st.error()));
      }
      if (auto st = r.end_record_seq(*content, count); !st) return fail(std::move(st.error()));
    } else if (content->kind == Tok::Map) {
      // Bit i records that member i was read. At most three bits are used, so an unsigned is wide
      // enough.
      unsigned seen = 0;
      auto member = [&](Token& member_key) -> Status {
        auto index = member_index(r, member_key, count);
        if (!index) return fail(std::move(index.error()));
        // The value of an unknown key is still consumed, so that the reader stays on the next key.
        if (*index < 0) return r.skip_value();
        const unsigned bit = 1U << *index;
        if (seen & bit) return fail(r.error(Error::duplicate_field(kMembers[static_cast<std::size_t>(*index)])));
        seen |= bit;
        return read_member(r, static_cast<std::size_t>(*index), members);
      };
      if (auto st = records::read_map_entries(r, *content, member); !st) return st;
      // Members may come in any order, but every member of the variant must appear once.
      for (std::size_t i = 0; i < count; ++i) {
        if ((seen & (1U << i)) == 0) return fail(r.error(Error::missing_field(kMembers[i])));
      }
    } else {
      // Any other kind of content, such as the string "x", is reported as an invalid type, with
      // the variant text as the expected form.
      if (content->kind == Tok::Str && !content->utf8_ok) return fail(r.utf8_error(*content));
      return fail(r.invalid_type(*content, variant_text(variant), Want::Other));
    }
    return {};
  };
  auto none = [&] { return r.error(records::single_key_fault()); };
  // The last two callbacks supply the errors for a map without an entry and for surplus entries.
  return records::read_single_entry(r, t, entry, none, [&] { return records::surplus_entry(r); });
}

}  // namespace
}  // namespace corvane::fields

namespace corvane::records {

// Protocol ids as keys of the parser map, with the id's own message for a text it refuses.
struct ParserIdText {
  using Key = types::IdentifierOrAddr;
  // Key text for the parser map. A text that parse refuses is reported with the id's own message,
  // which the test expects to contain the key, for example "0x1".
  static std::string_view text(const Key& id) { return id.as_str(); }
  static tl::expected<Key, std::string> parse(std::string_view text) {
    auto id = Key::from_str(text);
    if (!id) return tl::unexpected(id.error().display());
    return std::move(*id);
  }
};

// A registry entry read through its body record.
struct RegistryEntryCodec {
  // A placeholder holding two null parsers, which read replaces only after the body has been read
  // in full.
  static fields::ProtocolRegistryEntry initial_value() { return fields::ProtocolRegistryEntry(nullptr, nullptr); }
  template <class R>
  static Status read(R& r, Token& t, fields::ProtocolRegistryEntry& out) {
    fields::ProtocolRegistryEntryBody entry;
    if (auto st = Codec<fields::ProtocolRegistryEntryBody>::read(r, t, entry); !st) return st;
    // The parsers are moved out of the body only after the whole body record has been read.
    out = fields::ProtocolRegistryEntry(std::move(entry.actor), std::move(entry.protocol));
    return {};
  }
};

template <>
struct Codec<fields::ParsersBody> {
  using Entries = KeyedMapCodec<fields::SimulatorRegistry::ParserMap, TextKey<ParserIdText>, RegistryEntryCodec>;
  template <class W>
  static void write(W& w, const fields::ParsersBody&) {
    w.null();  // the registry's writer writes the map itself
  }
  template <class R>
  static Status read(R& r, Token& t, fields::ParsersBody& out) {
    // Keys are parsed by ParserIdText, and values are read by RegistryEntryCodec.
    return Entries::read(r, t, out.parsers);
  }
};

}  // namespace corvane::records

namespace corvane::fields {

template <class R>
records::Result<SimulationField> read_simulation_field(R& r, Token& t) {
  // A bare string is never a simulation field. A known variant name is reported as a unit variant,
  // and any other name as an unknown variant.
  if (t.kind == Tok::Str) {
    if (!t.utf8_ok) return fail(r.utf8_error(t));
    for (auto name : kVariants)
      if (name == t.s) return fail(r.error(Error::invalid_type("unit variant", "struct variant")));
    return fail(r.error(Error::unknown_variant(t.s, kVariants.data(), kVariants.size())));
  }
  if (t.kind != Tok::Map) return fail(r.invalid_type(t, "enum SimulationField", Want::Other));
  // variant is overwritten by read_field_entry whenever that call succeeds.
  std::size_t variant = 0;
  Members members;
  if (auto st = read_field_entry(r, t, variant, members); !st) return fail(std::move(st.error()));

  DynField field(std::move(members.field));
  // The default branch is variant 2, ActorProtocolField, the only value left after 0 and 1.
  switch (variant) {
    case 0: return SimulationField::base(std::move(field));
    case 1: return SimulationField::protocol_field(std::move(field), std::move(*members.protocol));
    default:
      return SimulationField::actor_protocol_field(std::move(field), std::move(*members.protocol),
                                                   std::move(*members.actor));
  }
}

template <class R>
records::Result<SimulatorRegistry> read_registry(R& r, Token& t) {
  SimulatorRegistryBody body;
  if (auto st = records::Codec<SimulatorRegistryBody>::read(r, t, body); !st) return fail(std::move(st.error()));
  // The actors arrive as a sequence and are moved one by one into the registry's actor set.
  SimulatorRegistry::ActorSet actors;
  for (auto& actor : body.actors) actors.insert(std::move(actor));
  return SimulatorRegistry::from_parts(std::move(body.base_parser), std::move(actors), std::move(body.parsers.parsers));
}

// The templates are defined only in this file. These three reader types are therefore the ones
// that callers can link against.
template records::Result<SimulationField> read_simulation_field(records::JsonReader&, Token&);
template records::Result<SimulationField> read_simulation_field(records::MsgpackReader&, Token&);
template records::Result<SimulationField> read_simulation_field(records::ContentReader&, Token&);
template records::Result<SimulatorRegistry> read_registry(records::JsonReader&, Token&);
template records::Result<SimulatorRegistry> read_registry(records::MsgpackReader&, Token&);
template records::Result<SimulatorRegistry> read_registry(records::ContentReader&, Token&);

std::string simulation_field_to_json(const SimulationField& field) { return records::to_json(field); }

// finish runs only after a successful read, so that errors come from the value first and only then
// from what follows it.
records::Result<SimulationField> simulation_field_from_json(std::string_view text) {
  records::JsonReader r(text);
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  auto field = read_simulation_field(r, *t);
  if (!field) return field;
  if (auto st = r.finish(); !st) return fail(std::move(st.error()));
  return field;
}

std::vector<std::uint8_t> simulation_field_to_msgpack(const SimulationField& field) {
  // Positional layout writes records as arrays, which gives the {"ActorProtocolField":[F,P,A]}
  // form that the test checks byte by byte.
  return records::to_msgpack(field, records::MsgpackLayout::Positional, records::MsgpackMode::Binary);
}

// Unlike the JSON readers, this one returns straight after the value, without calling finish.
records::Result<SimulationField> simulation_field_from_msgpack(std::string_view bytes) {
  records::MsgpackReader r(bytes);
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  return read_simulation_field(r, *t);
}

std::string registry_to_json(const SimulatorRegistry& registry, records::JsonStyle style) {
  return records::to_json(registry, style);
}

records::Result<SimulatorRegistry> registry_from_json(std::string_view text) {
  records::JsonReader r(text);
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  auto registry = read_registry(r, *t);
  if (!registry) return registry;
  if (auto st = r.finish(); !st) return fail(std::move(st.error()));
  return registry;
}

}  // namespace corvane::fields
