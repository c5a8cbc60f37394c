/*
 * Replays a pool's recorded calls as transaction requests, block by block. create reads the pool's
 * token decimals through the data client, builds a loader, and sets up a chunked replay cache
 * whose loaded chunks are merged into a queue kept in block order. next hands out every queued
 * entry up to the current block and hints the next block that has work; return_unexecuted puts
 * requests the engine did not run back at the front of the queue. The remainder gives the
 * generator a stored form: it is written straight from the live object and read into
 * GeneratorForm, which rebuilds a generator on the process-wide data client.
 */
#include "protocols/uniswap_v3/replay_generator/generator.h"

#include <algorithm>
#include <utility>

#include "engine/shared_state.h"
#include "engine/tagged_forms.h"
#include "logging/subscriber.h"
#include "market/history/cache_form.h"
#include "records/byte_leaves.h"
#include "records/json.h"
#include "records/record.h"
#include "records/tagged_registry.h"
#include "records/tuple_codec.h"
#include "type_records/codecs.h"

namespace corvane::uniswap_v3::replay_generator {

using uniswap_v3::actions::BigDecimal;
using uniswap_v3::actions::HistoricalLoader;

// The source label is the pool address in hex; both fetch_chunk's requests and source() use it.
std::string replay_source(const AddressBytes& pool_address) { return market::data::address_hex(pool_address); }

// Fails, in this order, with no client, on a worker thread (block_on is not entered from one),
// when the query cannot complete, when the service reports an error, and when the pool is unknown.
tl::expected<HistoricalLoader, EngineError> fetch_pool_info(runtime::Runtime& rt, const types::IdentifierOrAddr& name,
                                                            const AddressBytes& pool_address,
                                                            const market::data::ClientHandle& client) {
  if (!client) return tl::make_unexpected(EngineError::generic(std::string(kMissingClient)));
  if (rt.on_worker_thread()) return tl::make_unexpected(EngineError(EngineError::Async{std::string(kFetchOnWorker)}));
  // Three layers are unwrapped below: done is the runtime's result, info inside it the service's,
  // and *info an optional pool record.
  auto done = rt.block_on([&] { return client->pool_info(market::data::PoolInfoQuery{pool_address}); });
  if (!done) return tl::make_unexpected(EngineError(EngineError::Async{std::move(done.error())}));
  auto& info = *done;
  if (!info) return tl::make_unexpected(EngineError(EngineError::Generic{std::move(info.error())}));
  if (!*info) return tl::make_unexpected(EngineError(EngineError::PoolNotFound{spot::Asset{pool_address}}));
  // Only the two token decimals from the pool record reach the loader.
  return HistoricalLoader::create(market::data::context_handle(client), name, pool_address, (*info)->token0_decimals,
                                  (*info)->token1_decimals);
}

tl::expected<std::vector<ReplayEntry>, EngineError> fetch_chunk(const HistoricalLoader& loader, std::uint64_t start,
                                                                std::uint64_t stop) {
  // The client is recovered from the loader's stored source, which for a loader read from storage
  // is the process-wide client.
  const market::data::ClientHandle client = market::data::client_of(loader.source);
  if (!client) return tl::make_unexpected(EngineError::generic(std::string(kMissingClient)));
  // The query's end is inclusive, so the half-open chunk [start, stop) asks for start to stop-1;
  // 1000 and 2000 ask for 1000 to 1999. A stop of 0 asks for 0, and the filter below then drops
  // every row.
  auto rows = client->pool_calls(
      market::data::PoolCallsQuery{loader.pool_address, start, stop == 0 ? 0 : stop - 1, std::nullopt, std::nullopt});
  if (!rows) return tl::make_unexpected(EngineError(EngineError::Generic{std::move(rows.error())}));
  // Every request is addressed to the loader's protocol name, with the pool's hex address as its
  // source; the two unset fields stay empty.
  uniswap_v3::actions::RequestTemplate tmpl{loader.name, types::SharedStr(replay_source(loader.pool_address)), std::nullopt,
                                   std::nullopt};
  auto entries = calls_to_requests(*rows, tmpl);
  if (!entries) return tl::make_unexpected(EngineError::json(entries.error()));
  // Rows outside the chunk would be handed out twice (the neighbouring chunk has them too) or late.
  std::erase_if(*entries, [&](const ReplayEntry& e) { return e.block < start || e.block >= stop; });
  // The hand-out by block needs the entries in block order; the service's order is kept within a
  // block (the order of the recorded calls).
  std::stable_sort(entries->begin(), entries->end(),
                   [](const ReplayEntry& a, const ReplayEntry& b) { return a.block < b.block; });
  return std::move(*entries);
}

// A successful fetch always yields a chunk, never an empty optional; fetch errors pass through
// unchanged.
tl::expected<std::optional<PoolCallLoader::Data>, EngineError> PoolCallLoader::load(std::uint64_t start,
                                                                                    std::uint64_t stop) const {
  auto entries = fetch_chunk(loader, start, stop);
  if (!entries) return tl::make_unexpected(std::move(entries.error()));
  return std::optional<Data>(std::move(*entries));
}

// Prints the loader's fields in a fixed layout; the source is written as a constant name and is
// not read from the client.
std::string PoolCallLoader::debug() const {
  return "HistoricalLoader { source: KestrixDataSource, name: " + loader.name.debug() +
         ", pool_address: " + market::data::address_hex(loader.pool_address) +
         ", factor: " + loader.factor.to_string() + ", factor0: " + loader.factor0.to_string() +
         ", factor1: " + loader.factor1.to_string() + " }";
}

// ---- the generator ----------------------------------------------------------------------------

tl::expected<std::unique_ptr<KestrixHistoricalGenerator>, EngineError> KestrixHistoricalGenerator::create(
    const types::IdentifierOrAddr& protocol, const AddressBytes& pool_address, std::uint64_t start_block,
    const std::optional<std::uint64_t>& stop_block, const runtime::RuntimeHandle& rt,
    const market::data::ClientHandle& client) {
  // The id is the protocol name prefixed with backtest_; a name that cannot form a valid
  // identifier fails creation.
  auto id = types::Identifier::make("backtest_" + std::string(protocol.as_str()));
  if (!id) return tl::make_unexpected(EngineError::generic(std::string(kBadIdentifier)));
  runtime::RuntimeHandle runtime = rt;
  // With no runtime handle given, the process-wide runtime is used, and failing to get it fails
  // creation.
  if (!runtime) {
    auto global = runtime::global_runtime();
    if (!global) return tl::make_unexpected(EngineError(EngineError::Async{std::move(global.error())}));
    runtime = std::move(*global);
  }
  auto loader = fetch_pool_info(*runtime, protocol, pool_address, client);
  if (!loader) return tl::make_unexpected(std::move(loader.error()));
  // The cache begins at start_block with chunks of kChunkSize and at most kMaxCache of them; its
  // ignore_past setting is switched on here, as clone reads back.
  ReplayCache cache(true, kChunkSize, kMaxCache, start_block,
                    std::make_shared<const PoolCallLoader>(PoolCallLoader{std::move(*loader)}));
  auto generator = std::make_unique<KestrixHistoricalGenerator>(std::move(*id), std::move(cache),
                                                                std::deque<ReplayEntry>());
  // The first chunk is started before the generator is handed back, then ensure_loaded is asked
  // for start_block; every chunk it delivers goes through merge.
  generator->cache_.start_first_chunk(*runtime, stop_block);
  // g points at the heap object, which stays where it is when the unique_ptr is returned.
  auto* g = generator.get();
  auto loaded = g->cache_.ensure_loaded(
      *runtime, [g](std::vector<ReplayEntry>&& entries) { g->merge(std::move(entries)); }, stop_block, start_block);
  if (!loaded) return tl::make_unexpected(std::move(loaded.error()));
  return generator;
}

std::unique_ptr<engine::TxGenerator> KestrixHistoricalGenerator::clone() const {
  // The clone's cache keeps the same settings, resumes at cached_up_to and holds its own copy of
  // the loader; the queued entries are copied from this const generator.
  ReplayCache cache(cache_.ignore_past(), cache_.chunk_size(), cache_.max_cache(), cache_.cached_up_to(),
                    std::make_shared<const PoolCallLoader>(*cache_.gen()));
  return std::make_unique<KestrixHistoricalGenerator>(id_, std::move(cache), values_);
}

std::string KestrixHistoricalGenerator::debug() const {
  // Each queued entry prints as (BlockNumber(block), trace index, request).
  std::string out = "KestrixHistoricalGenerator { id: " + id_.debug() + ", cache: " + cache_.debug() + ", values: [";
  bool first = true;
  for (const ReplayEntry& e : values_) {
    if (!first) out += ", ";
    first = false;
    out += "(BlockNumber(" + std::to_string(e.block) + "), " + std::to_string(e.trace_index) + ", " +
           e.request.debug() + ")";
  }
  out += "] }";
  return out;
}

std::vector<types::IdentifierOrAddr> KestrixHistoricalGenerator::privileged_protocols() const {
  // Only the replayed pool's protocol is listed as privileged.
  return {cache_.gen()->loader.name};
}

std::string KestrixHistoricalGenerator::source() const { return replay_source(cache_.gen()->loader.pool_address); }

void KestrixHistoricalGenerator::merge(std::vector<ReplayEntry>&& entries) {
  // A chunk that overlaps what is queued (a chunk loaded again) contributes only what follows.
  auto it = entries.begin();
  // This relies on the block order fetch_chunk gives each chunk. Example: with the queue ending at
  // block 120 and a chunk covering 100 to 199, every entry of blocks 100 to 120 in the chunk is
  // skipped, block 120's included, and entries from 121 on are appended.
  if (!values_.empty()) {
    const std::uint64_t last = values_.back().block;
    while (it != entries.end() && it->block <= last) ++it;
  }
  for (; it != entries.end(); ++it) values_.push_back(std::move(*it));
}

tl::expected<engine::BlockHint, EngineError> KestrixHistoricalGenerator::next(const engine::SimulationClock& clock,
                                                                              engine::SharedState& state,
                                                                              const std::vector<engine::TxRequest>&,
                                                                              const engine::ObserverOutputs&,
                                                                              std::vector<engine::TxRequest>& out) {
  const std::uint64_t block = clock.current_block();
  // The state's runtime is used when it has one; otherwise the process-wide runtime is used, and
  // failing to get it fails the step.
  runtime::RuntimeHandle runtime = state.runtime.handle;
  if (!runtime) {
    auto global = runtime::global_runtime();
    if (!global) return tl::make_unexpected(EngineError(EngineError::Async{std::move(global.error())}));
    runtime = std::move(*global);
  }
  // The cache is asked to have loaded up to the current block, bounded by the simulation's stop
  // block; any new chunk joins the queue through merge.
  auto loaded = cache_.ensure_loaded(
      *runtime, [this](std::vector<ReplayEntry>&& entries) { merge(std::move(entries)); },
      clock.simulation_time()->stop_block(), block);
  if (!loaded) return tl::make_unexpected(std::move(loaded.error()));

  // handed_out_ holds only this step's hand-out, which is what return_unexecuted pairs the
  // returned requests with.
  handed_out_.clear();
  // Entries of blocks the engine did not visit (a run continued from a later block) are replayed
  // now, before this block's: left at the front they would hold back every later call.
  std::size_t late = 0;
  // Example: at block 50 with queued blocks 48, 50, 50 and 52, the first three go out, one is
  // counted late, and 52 becomes the hint.
  while (!values_.empty() && values_.front().block <= block) {
    ReplayEntry& e = values_.front();
    if (e.block < block) ++late;
    handed_out_.push_back(HandedOut{e.block, e.trace_index});
    out.push_back(std::move(e.request));
    values_.pop_front();
  }
  if (late != 0) {
    CORVANE_WARN(kLogTarget, std::to_string(late) + " replayed call(s) of earlier blocks handed out at block " +
                                 std::to_string(block));
  }
  // With an empty queue the hint is where the cache's loaded range ends.
  std::uint64_t hint = values_.empty() ? cache_.cached_up_to() : values_.front().block;
  // Never ask for this block or an earlier one again.
  if (hint <= block) hint = market::history::saturating_add(block, 1);
  return engine::BlockHint(hint);
}

void KestrixHistoricalGenerator::return_unexecuted(std::vector<engine::TxRequest>&& requests) {
  const std::size_t n = requests.size();
  // Walking backwards and pushing each request to the front restores their original order in the
  // queue.
  for (std::size_t k = n; k-- > 0;) {
    // The returned requests are the last step's, in order; pair them with what was handed out.
    const std::size_t meta = handed_out_.size() >= n ? handed_out_.size() - n + k : handed_out_.size();
    // The fallback is the last hand-out's block and trace index or, with no hand-out at all, the
    // cache's loaded end with trace index 0.
    const HandedOut where = meta < handed_out_.size()     ? handed_out_[meta]
                            : handed_out_.empty()         ? HandedOut{cache_.cached_up_to(), 0}
                                                          : handed_out_.back();
    values_.push_front(ReplayEntry{where.block, where.trace_index, std::move(requests[k])});
  }
  // Cleared, so a second return before the next step finds nothing to pair with and uses the
  // fallback.
  handed_out_.clear();
}

}  // namespace corvane::uniswap_v3::replay_generator

// ---- stored form --------------------------------------------------------------------------------

namespace corvane::uniswap_v3::replay_generator::forms {

// A block number: an integer of up to 64 bits, a negative one reading as 0.
struct BlockNumberCodec {
  template <class W>
  static void write(W& w, const std::uint64_t& v) { w.u64(v); }
  template <class R>
  static records::Status read(R& r, records::Token& t, std::uint64_t& out) {
    // A negative token reads as block 0 instead of failing; every other token goes to the plain
    // unsigned codec and its checks.
    if (t.kind == records::Tok::NegInt) {
      out = 0;
      return {};
    }
    return records::Codec<std::uint64_t>::read(r, t, out);
  }
};

// A factor: a number (as written) or a decimal text.
struct BigDecimalCodec {
  // Always written as the decimal's text, whichever token it was read from.
  template <class W>
  static void write(W& w, const BigDecimal& v) { w.str(v.to_string()); }
  template <class R>
  static records::Status read(R& r, records::Token& t, BigDecimal& out) {
    std::string text;
    switch (t.kind) {
      case records::Tok::Str:
        if (!t.utf8_ok) return records::fail(r.utf8_error(t));
        text = std::string(t.s);
        break;
      // Integer tokens use their written text when the reader kept it, and otherwise the parsed
      // value printed back.
      case records::Tok::UInt: text = t.s.empty() ? std::to_string(t.u) : std::string(t.s); break;
      case records::Tok::NegInt: text = t.s.empty() ? std::to_string(t.i) : std::string(t.s); break;
      case records::Tok::Float:
        // A floating token is accepted only with its written text, never from the parsed double.
        if (t.s.empty()) return records::fail(r.error(records::Error::custom("a factor must be written exactly")));
        text = std::string(t.s);
        break;
      default: return records::fail(r.invalid_type(t, "a big decimal", records::Want::Other));
    }
    auto d = BigDecimal::parse(text);
    // A text that does not parse as a decimal fails the read with that text in the message.
    if (!d) return records::fail(r.error(records::Error::invalid_value(records::describe_str(text), "a big decimal")));
    out = std::move(*d);
    return {};
  }
};

// The loader's client: written as its kind; read as a text that is dropped, the process-wide
// client taking its place (a missing one fails the read with its text).
struct SourceSlot {
  // The handle becomes the rebuilt loader's source in GeneratorForm::build.
  std::shared_ptr<const void> handle;
};
struct SourceCodec {
  template <class W>
  static void write(W& w, const SourceSlot&) { w.str("KestrixDataSource"); }
  template <class R>
  static records::Status read(R& r, records::Token& t, SourceSlot& out) {
    std::string_view ignored;
    // The stored value must be text, but its content is discarded.
    if (auto st = records::read_text(r, t, ignored); !st) return st;
    auto client = market::data::shared_client();
    // Without a process-wide client the read fails, with the client's error as its message.
    if (!client) return records::fail(r.error(records::Error::custom(client.error())));
    out.handle = market::data::context_handle(std::move(*client));
    return {};
  }
};

struct LoaderForm {
  SourceSlot source;
  types::IdentifierOrAddr name;
  AddressBytes pool_address{};
  BigDecimal factor;
  BigDecimal factor0;
  BigDecimal factor1;

  static constexpr auto describe() {
    using namespace corvane::records;
    using L = LoaderForm;
    // The record is named HistoricalLoader; pool_address is read through AddressField and the
    // three factors through BigDecimalCodec.
    return record<L>("HistoricalLoader", field_with<SourceCodec>("source", &L::source), field("name", &L::name),
                     field_with<records::AddressField>("pool_address", &L::pool_address),
                     field_with<BigDecimalCodec>("factor", &L::factor),
                     field_with<BigDecimalCodec>("factor0", &L::factor0),
                     field_with<BigDecimalCodec>("factor1", &L::factor1));
  }
};

using CacheForm = market::history::CacheForm<LoaderForm, records::Codec<LoaderForm>, BlockNumberCodec>;

// A replayed call as [block, trace index, request].
struct EntryFaults {
  static constexpr records::TupleFaults faults{"a tuple of size 3", "a tuple of size 3"};
};
using EntryCodec =
    records::TupleCodec<ReplayEntry, EntryFaults, records::part<&ReplayEntry::block, BlockNumberCodec>,
                        records::part<&ReplayEntry::trace_index>, records::part<&ReplayEntry::request>>;

struct ValuesCodec {
  template <class W>
  static void write(W& w, const std::vector<ReplayEntry>& values) {
    w.begin_seq(values.size());
    for (const auto& e : values) EntryCodec::write(w, e);
    w.end_seq();
  }
  template <class R>
  static records::Status read(R& r, records::Token& t, std::vector<ReplayEntry>& out) {
    // Anything but a sequence fails; elements are then read one by one into the back of out until
    // the sequence ends or the first error stops the read.
    if (t.kind != records::Tok::Seq) return records::fail(r.invalid_type(t, "a sequence", records::Want::Other));
    for (;;) {
      auto more = r.seq_next(t);
      if (!more) return records::fail(std::move(more.error()));
      if (!*more) return {};
      auto v = r.next();
      if (!v) return records::fail(std::move(v.error()));
      if (auto st = EntryCodec::read(r, *v, out.emplace_back()); !st) return st;
    }
  }
};

struct GeneratorForm {
  types::Identifier id;
  CacheForm cache;
  std::vector<ReplayEntry> values;

  static constexpr auto describe() {
    using namespace corvane::records;
    using G = GeneratorForm;
    return record<G>("KestrixHistoricalGenerator", field("id", &G::id), field("cache", &G::cache),
                     field_with<ValuesCodec>("values", &G::values));
  }

  // Callable only on an rvalue: the loader's fields are moved out of the form, the cache is
  // rebuilt around a new PoolCallLoader, and the stored values are queued in their stored order.
  std::unique_ptr<KestrixHistoricalGenerator> build() && {
    HistoricalLoader loader{std::move(cache.gen.source.handle), std::move(cache.gen.name), cache.gen.pool_address,
                            std::move(cache.gen.factor),       std::move(cache.gen.factor0), std::move(cache.gen.factor1)};
    ReplayCache c = cache.build(std::make_shared<const PoolCallLoader>(PoolCallLoader{std::move(loader)}));
    std::deque<ReplayEntry> queue(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    return std::make_unique<KestrixHistoricalGenerator>(std::move(id), std::move(c), std::move(queue));
  }
};

// Writes the live generator in the layout of `GeneratorForm` (the chunk in flight is left out).
struct LiveCodec {
  template <class W>
  static void write(W& w, const KestrixHistoricalGenerator& g) {
    const ReplayCache& c = g.cache();
    // Three fields are written, numbered 0 to 2, under the names and in the order GeneratorForm
    // reads, so generator_from_json reads what generator_to_json writes.
    w.begin_record("KestrixHistoricalGenerator", 3);
    w.field("id", 0);
    records::write_value(w, g.id());
    w.field("cache", 1);
    // The loader's cache form, its `gen` sharing ownership of the live loader (no copy).
    const auto form = uniswap_v3::actions::HistoricalLoaderCache::of(
        c, std::shared_ptr<const HistoricalLoader>(c.gen(), &c.gen()->loader));
    records::Codec<uniswap_v3::actions::HistoricalLoaderCache>::write(w, form);
    w.field("values", 2);
    w.begin_seq(g.values().size());
    for (const auto& e : g.values()) EntryCodec::write(w, e);
    w.end_seq();
    w.end_record();
  }
};

// Live wraps a reference so that a generator is written through the Codec specialization below
// without being copied; the generator has to outlive the wrapper.
struct Live {
  const KestrixHistoricalGenerator& generator;
};

}  // namespace corvane::uniswap_v3::replay_generator::forms

namespace corvane::records {
template <>
struct Codec<uniswap_v3::replay_generator::forms::Live> {
  template <class W>
  static void write(W& w, const uniswap_v3::replay_generator::forms::Live& v) {
    uniswap_v3::replay_generator::forms::LiveCodec::write(w, v.generator);
  }
};
}  // namespace corvane::records

namespace corvane::uniswap_v3::replay_generator {
namespace {

struct GeneratorAdapter {
  // Ties the tag kTypeName to the generator: make builds one from a read GeneratorForm, and body
  // wraps a live one for writing.
  static constexpr std::string_view tag = kTypeName;
  using Concrete = KestrixHistoricalGenerator;
  using Body = forms::GeneratorForm;
  static engine::SharedGenerator make(Body&& body) { return engine::SharedGenerator(std::move(body).build()); }
  static forms::Live body(const KestrixHistoricalGenerator& g) { return forms::Live{g}; }
};

}  // namespace

bool register_stored_forms() {
  // The function-local static runs the registration once, on the first call; every later call
  // returns that first result.
  static const bool registered = engine::register_tx_generator_type(
      records::tagged_type<engine::SharedGenerator, engine::TxGenerator, GeneratorAdapter>());
  return registered;
}

std::string generator_to_json(const KestrixHistoricalGenerator& generator) {
  // Written from the live generator through LiveCodec, so the chunk still loading is not included.
  return records::to_json(forms::Live{generator});
}

records::Result<std::unique_ptr<KestrixHistoricalGenerator>> generator_from_json(std::string_view text) {
  auto form = records::from_json<forms::GeneratorForm>(text);
  if (!form) return records::fail(std::move(form.error()));
  // Reaching here requires a process-wide data client, since reading the loader's source fails
  // without one.
  return std::move(*form).build();
}

}  // namespace corvane::uniswap_v3::replay_generator
