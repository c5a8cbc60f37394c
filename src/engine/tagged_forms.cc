/*
 * Builds the three process-wide tagged families (protocol states, protocols, transaction
 * generators) and the codecs that carry the engine's owning pointers through them. Each family is
 * a function-local static created on first call and seeded with built-in implementations through
 * adapters, which give a tag, the concrete type, the record body, and the way from a body to a new
 * object and back. Writing dereferences the pointer and hands the object to its family. Reading
 * hands the token to the family, which fills the output pointer. The explicit instantiations at
 * the end compile the writers and readers here, where the codec bodies are visible.
 */
#include "engine/tagged_forms.h"

#include <stdexcept>

#include "engine/actors.h"
#include "engine/shared_state.h"
#include "records/compiled_codec_impl.h"

namespace corvane::engine {

// EmptyState is a unit record: written as the unit value and read only from it.
struct EmptyStateBody {};

}  // namespace corvane::engine

namespace corvane::records {

// EmptyState has nothing to store, so its record is the unit value: written as null and accepted
// only as null.
template <>
struct Codec<engine::EmptyStateBody> {
  template <class W>
  static void write(W& w, const engine::EmptyStateBody&) {
    w.null();
  }
  template <class R>
  static Status read(R& r, Token& t, engine::EmptyStateBody&) {
    if (t.kind == Tok::Null) return {};
    // A string with bad UTF-8 reports the encoding error rather than a type mismatch. Any other
    // non-null token, such as the 1 in {"EmptyState":1}, falls through to the invalid-type failure
    // below.
    if (t.kind == Tok::Str && !t.utf8_ok) return fail(r.utf8_error(t));
    return fail(r.invalid_type(t, "unit struct EmptyState", Want::Other));
  }
};

}  // namespace corvane::records

namespace corvane::engine {

namespace {

// The body carries nothing, so make ignores it and boxes a fresh EmptyState in the unique pointer
// BoxedState, and body returns a new empty value.
struct EmptyStateAdapter {
  static constexpr std::string_view tag = "EmptyState";
  using Concrete = EmptyState;
  using Body = EmptyStateBody;
  static BoxedState make(Body&&) { return std::make_unique<EmptyState>(); }
  static Body body(const EmptyState&) { return {}; }
};

// The actors' generator; its record keeps the actors' names and addresses only.
struct CoreObservablesAdapter {
  // Taking the tag from the class's own kTypeName keeps the written tag and the type's declared
  // name the same.
  static constexpr std::string_view tag = CoreObservables::kTypeName;
  using Concrete = CoreObservables;
  using Body = CoreObservables;
  // Body is the generator type itself, so the read fills a whole CoreObservables, and only its
  // actors are moved into the new shared instance.
  static SharedGenerator make(Body&& body) { return std::make_shared<CoreObservables>(std::move(body.actors)); }
  // Returns the generator itself as its own record, so writing makes no copy.
  static const Body& body(const CoreObservables& generator) { return generator; }
};

// A lone actor as a generator; the same record as inside CoreObservables.
struct ActorAdapter {
  static constexpr std::string_view tag = ActorGenerator::kTypeName;
  using Concrete = ActorGenerator;
  using Body = Actor;
  static SharedGenerator make(Body&& body) { return std::make_shared<ActorGenerator>(std::move(body)); }
  // The record is the wrapped actor, so a lone actor is stored exactly as one entry of
  // CoreObservables' actor list.
  static const Body& body(const ActorGenerator& generator) { return generator.actor; }
};

}  // namespace

// Function-local static: built on the first call from any caller, so registration and codecs never
// depend on the order of static initialisation across files.
ProtocolStateFamily& protocol_state_family() {
  static ProtocolStateFamily family("ProtocolState",
                                    {records::tagged_type<BoxedState, ProtocolState, EmptyStateAdapter>()});
  return family;
}

ProtocolFamily& protocol_family() {
  // No built-in protocols: every protocol tag must arrive through register_protocol_type, or every
  // read of a SharedProtocol fails.
  static ProtocolFamily family("Protocol", {});
  return family;
}

TxGeneratorFamily& tx_generator_family() {
  static TxGeneratorFamily family(
      "TxGenerator", {records::tagged_type<SharedGenerator, TxGenerator, CoreObservablesAdapter>(),
                      records::tagged_type<SharedGenerator, TxGenerator, ActorAdapter>()});
  return family;
}

// Each register function passes on the family's answer from add, so a false result tells the
// caller its type was not taken.
bool register_protocol_state_type(const ProtocolStateFamily::Type& type) { return protocol_state_family().add(type); }
bool register_protocol_type(const ProtocolFamily::Type& type) { return protocol_family().add(type); }
bool register_tx_generator_type(const TxGeneratorFamily::Type& type) { return tx_generator_family().add(type); }

}  // namespace corvane::engine

namespace corvane::engine {

struct BoxedStateCodec {
  template <class W>
  static void write(W& w, const BoxedState& state) {
    // A null pointer has no concrete type from which to choose a tag, so writing it throws instead
    // of producing a record that could not be read back.
    if (!state) throw std::logic_error("an absent protocol state cannot be written");
    protocol_state_family().write(w, *state);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, BoxedState& out) {
    // The family reads the one-entry map, finds the tag among its registered types and sets out.
    // Unknown tags and malformed maps come back as a failed Status.
    return protocol_state_family().read(r, t, out);
  }
};

struct SharedProtocolCodec {
  template <class W>
  static void write(W& w, const SharedProtocol& protocol) {
    // Same rule as for states: a null shared protocol has no tag, so it throws.
    if (!protocol) throw std::logic_error("an absent protocol cannot be written");
    protocol_family().write(w, *protocol);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, SharedProtocol& out) {
    return protocol_family().read(r, t, out);
  }
};

struct SharedGeneratorCodec {
  template <class W>
  static void write(W& w, const SharedGenerator& generator) {
    // Same rule as for states: a null shared generator has no tag, so it throws.
    if (!generator) throw std::logic_error("an absent transaction generator cannot be written");
    tx_generator_family().write(w, *generator);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, SharedGenerator& out) {
    return tx_generator_family().read(r, t, out);
  }
};

}  // namespace corvane::engine

namespace corvane::records {

// The header declares these codecs without bodies, so the compiled writer and reader for each
// pointer type must be instantiated here, once, for other files to link against.
template struct CompiledWriter<engine::BoxedState, engine::BoxedStateCodec>;
template struct CompiledReader<engine::BoxedState, engine::BoxedStateCodec>;
template struct CompiledWriter<engine::SharedProtocol, engine::SharedProtocolCodec>;
template struct CompiledReader<engine::SharedProtocol, engine::SharedProtocolCodec>;
template struct CompiledWriter<engine::SharedGenerator, engine::SharedGeneratorCodec>;
template struct CompiledReader<engine::SharedGenerator, engine::SharedGeneratorCodec>;

}  // namespace corvane::records
