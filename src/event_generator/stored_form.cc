/*
 * Converts an event generator to and from its stored record form. Reading fills a GeneratorForm:
 * its events use the ActorEvent description, with RepeatCodec and FieldListCodec for two of their
 * members, and each action is read through ActorActionHelper and then built. built() turns the
 * form into a generator with the events in their stored order. Writing goes through Live, which
 * takes name, wallet and events straight from a live generator, using the same record name and
 * field order as the reader. register_stored_forms joins the pair to the engine's tagged generator
 * family through EventGeneratorAdapter.
 */
#include "event_generator/stored_form.h"

#include "engine/tagged_forms.h"
#include "fields/simulation_field_forms.h"
#include "logging/subscriber.h"
#include "records/records.h"
#include "type_records/codecs.h"

namespace corvane::event_generator::stored {

// An action as read: its condition text is optional (forms written before it was kept lack it).
struct ActorActionHelper {
  types::SharedStr name;
  // Written from whether a condition exists; on reading it only decides whether a missing
  // condition text draws a warning.
  bool has_condition = false;
  // Condition text only; build() wraps it into the action's condition and does not initialise it.
  std::optional<types::SharedStr> condition;
  ledger::TxRequest request;

  static constexpr auto describe() {
    using namespace corvane::records;
    using H = ActorActionHelper;
    // has_condition and condition are defaulted, so a form that lacks them reads as false and no
    // text; name and request are required.
    return record<H>("ActorActionHelper", field("name", &H::name), field("has_condition", &H::has_condition).defaulted(),
                     field("condition", &H::condition).defaulted(), field("request", &H::request));
  }

  // Usable only on an rvalue, so name, request and text are moved out. Text takes precedence over
  // the flag: text present gives a condition; flag true without text gives no condition and one
  // warning; flag false without text is silent.
  ActorAction build() && {
    ActorAction out;
    out.name = std::move(name);
    out.request = std::move(request);
    if (condition) {
      out.condition.emplace(std::move(*condition));
    } else if (has_condition) {
      CORVANE_WARN(kStoredFormLogTarget,
                   "ActorAction had a condition but conditions cannot be deserialized; condition will be None");
    }
    return out;
  }
};

// `repeat`: absent or null is none; 0 would never move the event on, so it is refused.
struct RepeatCodec {
  template <class W>
  static void write(W& w, const std::optional<std::uint64_t>& v) {
    // Written as the plain optional: none becomes null and a repeat of 10 becomes 10.
    records::Codec<std::optional<std::uint64_t>>::write(w, v);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, std::optional<std::uint64_t>& out) {
    // The plain optional read runs first; then only a present 0 is refused. For example, absent or
    // null stays none, 10 passes, and 0 fails with an invalid-value error.
    if (auto st = records::Codec<std::optional<std::uint64_t>>::read(r, t, out); !st) return st;
    if (out && *out == 0) {
      return records::fail(r.error(records::Error::invalid_value(records::describe_uint(0), "a repeat of at least 1 block")));
    }
    return {};
  }
};

// `expected_data`: a field has no empty value to read into, so the list is read element by element.
struct FieldListCodec {
  template <class W>
  static void write(W& w, const std::vector<fields::SimulationField>& list) {
    records::write_value(w, list);
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, std::vector<fields::SimulationField>& out) {
    // Anything but a sequence is a type error, raised before any element is consumed.
    if (t.kind != records::Tok::Seq) return records::fail(r.invalid_type(t, "a sequence", records::Want::Other));
    for (;;) {
      // seq_next yields an error, false at the end of the list (which ends the read successfully),
      // or true when another element follows.
      auto more = r.seq_next(t);
      if (!more) return records::fail(std::move(more.error()));
      if (!*more) return {};
      auto v = r.next();
      if (!v) return records::fail(std::move(v.error()));
      // Each element goes through the field reader from its own token and is then appended; a
      // failing element stops the read, and elements already pushed stay in out.
      auto field = fields::read_simulation_field(r, *v);
      if (!field) return records::fail(std::move(field.error()));
      out.push_back(std::move(*field));
    }
  }
};

struct GeneratorForm {
  types::Identifier name;
  ledger::EthAddr wallet;
  std::vector<ActorEvent> events;
};

struct Live {
  const EventBasedTxGenerator& generator;
};

}  // namespace corvane::event_generator::stored

namespace corvane::records {

// Writes four fields in order; has_condition is derived from the condition, and the condition is
// written as its raw text or null, so its initialised state is not stored.
template <>
struct Codec<event_generator::ActorAction> {
  template <class W>
  static void write(W& w, const event_generator::ActorAction& a) {
    w.begin_record("ActorAction", 4);
    w.field("name", 0);
    write_value(w, a.name);
    w.field("has_condition", 1);
    write_value(w, a.condition.has_value());
    w.field("condition", 2);
    if (a.condition) {
      write_value(w, a.condition->raw());
    } else {
      write_value(w, std::optional<types::SharedStr>());
    }
    w.field("request", 3);
    write_value(w, a.request);
    w.end_record();
  }
  template <class R>
  static Status read(R& r, Token& t, event_generator::ActorAction& out) {
    // Reading goes through the helper so that build() can reconcile the flag with missing
    // condition text.
    event_generator::stored::ActorActionHelper helper;
    if (auto st = Codec<event_generator::stored::ActorActionHelper>::read(r, t, helper); !st) return st;
    out = std::move(helper).build();
    return {};
  }
};

template <>
struct Describe<event_generator::ActorEvent> {
  static constexpr auto describe() {
    using E = event_generator::ActorEvent;
    // repeat is the only defaulted member; expected_data is read element by element through
    // FieldListCodec.
    return record<E>("ActorEvent", field("name", &E::name), field("execute_at", &E::execute_at),
                     field_with<event_generator::stored::RepeatCodec>("repeat", &E::repeat).defaulted(),
                     field("actions", &E::actions), field_with<event_generator::stored::FieldListCodec>("expected_data", &E::expected_data));
  }
};

template <>
struct Describe<event_generator::stored::GeneratorForm> {
  static constexpr auto describe() {
    using G = event_generator::stored::GeneratorForm;
    // The record name and field order match Live's writer, so text that was written reads back,
    // including the positional form [name, wallet, events].
    return record<G>("EventBasedTxGenerator", field("name", &G::name), field("wallet", &G::wallet),
                     field("events", &G::events));
  }
};

// A writer only: the live generator is written through its accessors, and reading goes to
// GeneratorForm.
template <>
struct Codec<event_generator::stored::Live> {
  template <class W>
  static void write(W& w, const event_generator::stored::Live& v) {
    w.begin_record("EventBasedTxGenerator", 3);
    w.field("name", 0);
    write_value(w, v.generator.name());
    w.field("wallet", 1);
    write_value(w, v.generator.wallet());
    w.field("events", 2);
    write_value(w, v.generator.events());
    w.end_record();
  }
};

}  // namespace corvane::records

namespace corvane::event_generator {

namespace {

std::unique_ptr<EventBasedTxGenerator> built(stored::GeneratorForm&& form) {
  // Taken as written: the stored order is the event order already.
  return std::make_unique<EventBasedTxGenerator>(std::move(form.name), form.wallet, std::move(form.events));
}

// Binds the tag to the concrete type: make builds a shared generator from a read body, and body
// wraps a live generator for writing.
struct EventGeneratorAdapter {
  static constexpr std::string_view tag = EventBasedTxGenerator::kTypeName;
  using Concrete = EventBasedTxGenerator;
  using Body = stored::GeneratorForm;
  static engine::SharedGenerator make(Body&& body) { return engine::SharedGenerator(built(std::move(body))); }
  static stored::Live body(const EventBasedTxGenerator& g) { return stored::Live{g}; }
};

}  // namespace

bool register_stored_forms() {
  // Initialisation of a function-local static is thread-safe in C++, so concurrent first calls
  // still register only once.
  static const bool registered = engine::register_tx_generator_type(
      records::tagged_type<engine::SharedGenerator, engine::TxGenerator, EventGeneratorAdapter>());
  return registered;
}

// Writes the untagged record; the tagged form comes from writing an engine::SharedGenerator.
std::string generator_to_json(const EventBasedTxGenerator& generator) {
  return records::to_json(stored::Live{generator});
}

records::Result<std::unique_ptr<EventBasedTxGenerator>> generator_from_json(std::string_view text) {
  // A reading error is returned before anything is built.
  auto form = records::from_json<stored::GeneratorForm>(text);
  if (!form) return records::fail(std::move(form.error()));
  return built(std::move(*form));
}

records::Result<ActorEvent> actor_event_from_json(std::string_view text) { return records::from_json<ActorEvent>(text); }

records::Result<ActorAction> actor_action_from_json(std::string_view text) {
  return records::from_json<ActorAction>(text);
}

}  // namespace corvane::event_generator
