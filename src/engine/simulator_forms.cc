/*
 * Writes a Simulator or a SharedState as JSON and reads it back through wire structs that copy the
 * stored layout field by field, with records codecs specialised for the types that only exist in
 * that layout. Writing copies the live values into the wire struct, cloning each protocol state,
 * and renders it. Reading parses the wire struct with null floats taken as NaN, rebuilds the
 * shared state with the process runtime from global_runtime, grants the generators' origin rights
 * again, constructs the Simulator and then applies the stored mem pool and current block. A
 * process-wide getter, guarded by one mutex, supplies the market-data handle whenever a stored
 * state names one.
 */
#include "engine/simulator_forms.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "clock/clock_json.h"
#include "engine/origin_rights.h"
#include "engine/tagged_forms.h"
#include "fields/global_field.h"
#include "fields/simulation_field_forms.h"
#include "records/json.h"
#include "records/keyed_map.h"
#include "ledger/address_book_forms.h"
#include "ledger/tx_request.h"
#include "spot/spot_json.h"
#include "type_records/codecs.h"

namespace corvane::engine {

namespace {

// Function-local statics are created on first use, so setting or reading the getter during static
// initialisation still finds them constructed.
std::mutex& getter_mutex() {
  static std::mutex m;
  return m;
}
MarketDataGetter& market_data_getter() {
  static MarketDataGetter getter;
  return getter;
}

}  // namespace

// The swap happens under the lock, so a reader sees either the old getter or the new one.
void set_market_data_getter(MarketDataGetter getter) {
  std::lock_guard lock(getter_mutex());
  market_data_getter() = std::move(getter);
}

// Returns a copy, so the caller runs the getter outside the lock and a concurrent set cannot
// change it mid-call.
MarketDataGetter current_market_data_getter() {
  std::lock_guard lock(getter_mutex());
  return market_data_getter();
}

namespace forms {

// A map keyed by protocol id, written with the id's text as key, in id order.
template <class V>
struct ProtocolMap {
  // std::map keeps the entries sorted by IdentifierOrAddr's ordering, which makes the written
  // order independent of the live container's order. The tests show addresses first, then
  // identifiers by their bytes.
  std::map<IdentifierOrAddr, V> value;
};

// Stores nothing. It is written as a fixed string and read back from any string, and from_wire
// takes the runtime from global_runtime instead.
struct RuntimeMarker {};
struct MarketDataMarker {
  MarketDataHandle handle;
};

// Optional so that a wire struct can exist before its registry is read. from_wire refuses an empty
// slot with a missing "registry" field error.
struct RegistrySlot {
  std::optional<SimulatorRegistry> value;
};

struct SharedStateWire {
  AddressBook address_book;
  ProtocolMap<BoxedState> protocol_states;
  ProtocolMap<SharedProtocol> protocols;
  RuntimeMarker runtime;
  MarketDataMarker kestrix_client;
  RegistrySlot registry;
  spot::json::SpotOracleWire spot_oracle;

  // The order of the fields here is the order of the keys in the written object.
  static constexpr auto describe() {
    using namespace corvane::records;
    using W = SharedStateWire;
    return record<W>("SharedState", field("address_book", &W::address_book),
                     field("protocol_states", &W::protocol_states), field("protocols", &W::protocols),
                     field("runtime", &W::runtime), field("kestrix_client", &W::kestrix_client).defaulted(),
                     field("registry", &W::registry), field("spot_oracle", &W::spot_oracle));
  }
};

struct MemPoolWire {
  std::vector<TxRequest> tx;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<MemPoolWire>("LegacySimulatorMemPool", field("tx", &MemPoolWire::tx));
  }
};

// A vector of pairs rather than a map, so the stored entries keep the order of the simulator's
// aggregations and are written as [target, [field, ...]] arrays.
struct Aggregated {
  std::vector<std::pair<SimulationField, std::vector<SimulationField>>> entries;
};

// The generator's words as JSON numbers (every digit kept), read from numbers or strings.
struct U128Number {
  // A writer that takes raw numbers gets the full decimal text, which keeps every digit beyond 64
  // bits. Any other writer falls back to U128's own codec.
  template <class W>
  static void write(W& w, const spot::json::U128& v) {
    if constexpr (requires { w.raw_number(std::string_view{}); }) {
      w.raw_number(spot::json::u128_text(v.value));
    } else {
      records::write_value(w, v);
    }
  }
  // Only a float token that carries text is tried as a 128-bit integer. Other tokens, and text
  // that does not parse, go to U128's own codec.
  template <class R>
  static records::Status read(R& r, records::Token& t, spot::json::U128& out) {
    if (t.kind == records::Tok::Float && !t.s.empty()) {
      // An integer beyond 64 bits arrives as a float token that keeps its text.
      if (auto v = spot::json::parse_u128(t.s)) {
        out.value = *v;
        return {};
      }
    }
    return records::Codec<spot::json::U128>::read(r, t, out);
  }
};

// The random generator is stored as its two 128-bit words, and Simulator's reader rebuilds it from
// them as random::Pcg64(state, increment).
struct RngWire {
  spot::json::U128 state;
  spot::json::U128 increment;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<RngWire>("Pcg64", field_with<U128Number>("state", &RngWire::state),
                           field_with<U128Number>("increment", &RngWire::increment));
  }
};

// The field order is also the element order of the array form: the reader reports an array of nine
// elements as an invalid length against ten.
struct SimulatorWire {
  std::uint64_t observe_all_interval = 0;
  bool collect_all_observables = false;
  clock::SimulationTime time;
  std::vector<SharedGenerator> generators;
  MemPoolWire mem_pool;
  ProtocolMap<std::vector<ObservableRef>> observable_mapping;
  SharedStateWire shared_state;
  std::uint64_t current_block = 0;
  Aggregated aggregations;
  RngWire rng;

  static constexpr auto describe() {
    using namespace corvane::records;
    using W = SimulatorWire;
    return record<W>("Simulator", field("observe_all_interval", &W::observe_all_interval),
                     field("collect_all_observables", &W::collect_all_observables), field("time", &W::time),
                     field("generators", &W::generators), field("mem_pool", &W::mem_pool),
                     field("observable_mapping", &W::observable_mapping), field("shared_state", &W::shared_state),
                     field("current_block", &W::current_block), field("aggregations", &W::aggregations),
                     field("rng", &W::rng));
  }
};

// SimulationField is built from a concrete field, so the readers below need one to emplace an
// entry before they read into it, and each read then replaces it.
SimulationField placeholder_field() {
  return SimulationField::base(
      fields::DynField::make<fields::GlobalField>(fields::GlobalField(fields::GlobalField::Kind::CurrentTime)));
}

}  // namespace forms
}  // namespace corvane::engine

namespace corvane::records {

using namespace corvane::engine::forms;

// Delegates both directions to KeyedMapCodec over the sorted std::map.
template <class V>
struct Codec<ProtocolMap<V>> {
  using Entries = KeyedMapCodec<decltype(ProtocolMap<V>::value)>;
  template <class W>
  static void write(W& w, const ProtocolMap<V>& m) {
    Entries::write(w, m.value);
  }
  template <class R>
  static Status read(R& r, Token& t, ProtocolMap<V>& out) {
    return Entries::read(r, t, out.value);
  }
};

template <>
struct Codec<RuntimeMarker> {
  template <class W>
  static void write(W& w, const RuntimeMarker&) {
    w.str("StateRuntime");
  }
  template <class R>
  static Status read(R& r, Token& t, RuntimeMarker&) {
    if (t.kind != Tok::Str) return fail(r.invalid_type(t, "a string", Want::Other));
    return {};
  }
};

template <>
struct Codec<MarketDataMarker> {
  template <class W>
  static void write(W& w, const MarketDataMarker& m) {
    // An empty handle is written as null, and any handle as the fixed string.
    if (m.handle) {
      w.str("KestrixDataSource");
    } else {
      w.null();
    }
  }
  template <class R>
  static Status read(R& r, Token& t, MarketDataMarker& out) {
    // Resetting first means a null, a missing getter and a failed token all leave no handle
    // behind.
    out.handle.reset();
    if (t.kind == Tok::Null) return {};
    if (t.kind != Tok::Str) return fail(r.invalid_type(t, "a string or null", Want::Other));
    // Any string asks the registered getter for the process's handle; the text itself is not
    // compared. Without a getter, the context reads as absent.
    engine::MarketDataGetter getter = engine::current_market_data_getter();
    if (!getter) return {};
    auto handle = getter();
    if (!handle) return fail(r.error(Error::custom(handle.error())));
    out.handle = std::move(*handle);
    return {};
  }
};

template <>
struct Codec<RegistrySlot> {
  template <class W>
  static void write(W& w, const RegistrySlot& s) {
    // Dereferences without a check. to_wire always fills the slot from the live state's registry.
    write_value(w, *s.value);
  }
  template <class R>
  static Status read(R& r, Token& t, RegistrySlot& out) {
    auto registry = fields::read_registry(r, t);
    if (!registry) return fail(std::move(registry.error()));
    out.value = std::move(*registry);
    return {};
  }
};

template <>
struct Codec<Aggregated> {
  template <class W>
  static void write(W& w, const Aggregated& a) {
    w.begin_seq(a.entries.size());
    for (const auto& [target, terms] : a.entries) {
      w.begin_seq(2);
      write_value(w, target);
      write_value(w, terms);
      w.end_seq();
    }
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, Aggregated& out) {
    // Cleared first, so reading into a reused value never keeps entries from an earlier read.
    out.entries.clear();
    if (t.kind != Tok::Seq) return fail(r.invalid_type(t, "a sequence", Want::Other));
    for (;;) {
      auto more = r.seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      auto et = r.next();
      if (!et) return fail(std::move(et.error()));
      // The entry is appended before its parts are read, so the lambda fills it in place. On a
      // failure the partial entry stays in out, but the failing status is returned.
      auto& entry = out.entries.emplace_back(placeholder_field(), std::vector<fields::SimulationField>{});
      // FixedSeq demands exactly two elements and calls the lambda with index 0 for the target,
      // then index 1 for the list of fields.
      auto st = FixedSeq<void, 2>::read(r, *et, "a tuple of size 2", [&](size_t i) -> Status {
        if (i == 0) return read_value(r, entry.first);
        // The second element must itself be a sequence; each field is appended and then read in
        // place until the sequence ends.
        auto lt = r.next();
        if (!lt) return fail(std::move(lt.error()));
        if (lt->kind != Tok::Seq) return fail(r.invalid_type(*lt, "a sequence", Want::Other));
        for (;;) {
          auto m = r.seq_next(*lt);
          if (!m) return fail(std::move(m.error()));
          if (!*m) return {};
          auto& f = entry.second.emplace_back(placeholder_field());
          if (auto s = read_value(r, f); !s) return s;
        }
      });
      if (!st) return st;
    }
  }
};

}  // namespace corvane::records

namespace corvane::engine {

namespace {

// Each protocol state is cloned, and a null state stays null. The protocols' shared pointers, the
// registry and the address book are copied into the wire struct.
forms::SharedStateWire to_wire(const SharedState& state) {
  forms::SharedStateWire w;
  w.address_book = state.address_book;
  for (const auto& [id, s] : state.protocol_states) w.protocol_states.value.emplace(id, s ? s->clone_state() : nullptr);
  w.protocols.value = state.protocols;
  w.kestrix_client.handle = state.kestrix_client;
  w.registry.value = state.registry;
  w.spot_oracle = spot::json::to_wire(state.spot_oracle);
  return w;
}

// The runtime, the oracle and the registry are checked in that order, and the first failure
// becomes the returned error.
tl::expected<SharedState, records::Error> from_wire(forms::SharedStateWire w) {
  auto runtime = runtime::global_runtime();
  if (!runtime) return tl::make_unexpected(records::Error::custom(runtime.error()));
  auto oracle = spot::json::from_wire(std::move(w.spot_oracle));
  if (!oracle) return tl::make_unexpected(records::Error::custom(oracle.error()));
  if (!w.registry.value) return tl::make_unexpected(records::Error::missing_field("registry"));
  return SharedState(std::move(w.address_book), std::move(w.protocol_states.value), std::move(w.protocols.value),
                     StateRuntime{std::move(*runtime)}, std::move(w.kestrix_client.handle),
                     std::move(*w.registry.value), std::move(*oracle));
}

// The writers put a non-finite float (a position's fee growth, a price process's start price, a
// request's order) as null: the readers take null back as NaN.
constexpr records::ReadOptions kReadOptions{.null_float_as_nan = true};

}  // namespace

// The writer uses its default JSON style here, whereas simulator_to_json takes the style as an
// argument.
std::string shared_state_to_json(const SharedState& state) { return records::to_json(to_wire(state)); }

records::Result<SharedState> shared_state_from_json(std::string_view text) {
  auto wire = records::from_json<forms::SharedStateWire>(text, kReadOptions);
  if (!wire) return tl::make_unexpected(std::move(wire).error());
  return from_wire(std::move(*wire));
}

// The fee and execution-cost models have no wire field and are left out, so a simulator read back
// has none.
std::string simulator_to_json(const Simulator& sim, records::JsonStyle style) {
  forms::SimulatorWire w;
  w.observe_all_interval = sim.observe_all_interval();
  w.collect_all_observables = sim.collect_all_observables();
  w.time = sim.time();
  w.generators = sim.generators();
  w.mem_pool.tx = sim.mem_pool();
  w.observable_mapping.value = sim.observable_mapping();
  w.shared_state = to_wire(sim.shared_state());
  w.current_block = sim.current_block();
  // Entries are copied in the order the simulator's aggregations map iterates.
  w.aggregations.entries.reserve(sim.aggregations().size());
  for (const auto& [target, terms] : sim.aggregations()) w.aggregations.entries.emplace_back(target, terms);
  w.rng.state.value = sim.rng().state();
  w.rng.increment.value = sim.rng().increment();
  return records::to_json(w, style);
}

namespace {

// The Python layer's document: the simulator under the single key "inner".
struct PySimulatorWire {
  forms::SimulatorWire inner;

  static constexpr auto describe() {
    using namespace corvane::records;
    return record<PySimulatorWire>("PySimulator", field("inner", &PySimulatorWire::inner));
  }
};

// Moves out of the wire's members, so the wire passed in is left spent.
records::Result<Simulator> from_simulator_wire(forms::SimulatorWire& w) {
  auto state = from_wire(std::move(w.shared_state));
  if (!state) return tl::make_unexpected(std::move(state).error());
  // The generators' rights are granted again: a stored protocol's own list may lack one.
  if (auto granted = grant_origin_rights(w.generators, state->protocols); !granted) {
    return tl::make_unexpected(records::Error::custom(granted.error().alternate()));
  }
  // The settings carry the generators, the mapping and the random generator rebuilt from its two
  // stored words.
  SimulatorSettings settings{.observe_all_interval = w.observe_all_interval,
                             .collect_all_observables = w.collect_all_observables,
                             .generators = std::move(w.generators),
                             .observable_mapping = std::move(w.observable_mapping.value),
                             .rng = random::Pcg64(w.rng.state.value, w.rng.increment.value)};
  // With insert_or_assign, a target that is stored twice keeps the last list of fields read for
  // it.
  for (auto& [target, terms] : w.aggregations.entries) {
    settings.aggregations.insert_or_assign(std::move(target), std::move(terms));
  }
  // The stored pending requests and block are applied to the constructed simulator, which lets the
  // next step continue from current_block.
  Simulator sim(std::move(w.time), std::move(*state), std::move(settings));
  sim.set_mem_pool(std::move(w.mem_pool.tx));
  sim.set_current_block(w.current_block);
  return sim;
}

}  // namespace

// Parse errors and rebuilding errors come back through the same records::Result.
records::Result<Simulator> simulator_from_json(std::string_view text) {
  auto wire = records::from_json<forms::SimulatorWire>(text, kReadOptions);
  if (!wire) return tl::make_unexpected(std::move(wire).error());
  return from_simulator_wire(*wire);
}

// Differs from simulator_from_json only in the outer "inner" key.
records::Result<Simulator> py_simulator_from_json(std::string_view text) {
  auto wire = records::from_json<PySimulatorWire>(text, kReadOptions);
  if (!wire) return tl::make_unexpected(std::move(wire).error());
  return from_simulator_wire(wire->inner);
}

}  // namespace corvane::engine
