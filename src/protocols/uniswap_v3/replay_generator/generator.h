#pragma once

// The historical replay generator: replays, block by block, the mint, burn, swap and collect calls
// that a real pool received, against the simulated pool built from that pool's market data. The
// calls are loaded in chunks of blocks through the look-ahead cache (the next chunk loads on the
// runtime while the engine works through the current one) and handed out at their block.
//
// Its requests carry the source `replay_source(pool address)`. The pool protocol lets the requests
// of this generator (by the `origin` the engine stamps, not by the source, which anyone can write)
// act for accounts other than their sender, so whoever builds the pool and its generator lists the
// generator's id in the pool's `replay_generators`.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "market/history/cache.h"
#include "engine/generator.h"
#include "protocols/uniswap_v3/replay_generator/pool_call.h"
#include "market/data/client.h"
#include "runtime/runtime.h"
#include "engine/engine_error.h"
#include "types/identifier.h"
#include "protocols/uniswap_v3/actions/historical_loader.h"
#include "protocols/uniswap_v3/replay_generator/stored_forms.h"

namespace corvane::uniswap_v3::replay_generator {

using engine::EngineError;

inline constexpr std::string_view kTypeName = "KestrixHistoricalGenerator";
inline constexpr std::string_view kLogTarget = "historical_generator";
inline constexpr std::uint64_t kChunkSize = 50000;
inline constexpr std::uint64_t kMaxCache = 1000000;
inline constexpr std::string_view kBadIdentifier = "protocol name cannot be used to generate identifier for backtest";
inline constexpr std::string_view kMissingClient = "missing kestrix client";
inline constexpr std::string_view kFetchOnWorker =
    "cannot fetch the pool information blocking on a worker of the async runtime";

// The source text of the replayed requests of a pool: "0x" and its 40 lower-case hex digits.
std::string replay_source(const AddressBytes& pool_address);

// The pool's loader from its information record ("uniswap_v3_pool_info"), the query blocking on
// `rt`: name, address, the client (kept as the engine's market-data handle) and the factors of the
// pool's token decimals. A failed query is a generic error carrying it; an unknown pool
// "Pool not found: Asset { address: 0x… }". Called on a worker of `rt` it fails at once
// (`Async`, `kFetchOnWorker`): it blocks a thread until the query ends, and a worker blocked so
// is a worker the runtime's chunk loads wait for.
tl::expected<uniswap_v3::actions::HistoricalLoader, EngineError> fetch_pool_info(
    runtime::Runtime& rt, const types::IdentifierOrAddr& name, const AddressBytes& pool_address,
    const market::data::ClientHandle& client);

// The replay entries of blocks [start, stop): the query "uniswap_v3_pool_calls" for
// begin = start, end = stop - 1 (0 when stop is 0), its rows converted in block order (rows of
// one block keep the service's order). A failed query is a generic error carrying it, an
// unreadable row a JSON error. Rows the service returns outside [start, stop) are dropped.
tl::expected<std::vector<ReplayEntry>, EngineError> fetch_chunk(const uniswap_v3::actions::HistoricalLoader& loader,
                                                                std::uint64_t start, std::uint64_t stop);

// The look-ahead cache's loader.
struct PoolCallLoader {
  using Data = std::vector<ReplayEntry>;
  using Error = EngineError;

  uniswap_v3::actions::HistoricalLoader loader;

  tl::expected<std::optional<Data>, Error> load(std::uint64_t start, std::uint64_t stop) const;
  static Error async_error(std::string text) { return EngineError::Async{std::move(text)}; }
  // HistoricalLoader { source: KestrixDataSource, name: Identifier(..), pool_address: 0x.., factor: .., ... }
  std::string debug() const;
};

using ReplayCache = market::history::Cache<PoolCallLoader>;

class KestrixHistoricalGenerator final : public engine::TxGenerator {
 public:
  // Makes the generator of the pool `protocol` replaying the real pool at `pool_address` from
  // `start_block` on: id "backtest_<protocol>", the pool's loader (blocking on `rt`), the cache
  // (chunks of 50000 blocks, look-ahead 1000000, `ignore_past`), and returns once the first
  // chunk [start, min(start + 50000, stop + 1)) is loaded. Errors: the id, "missing kestrix
  // client" without a client, the pool-info fetch and the first chunk.
  static tl::expected<std::unique_ptr<KestrixHistoricalGenerator>, EngineError> create(
      const types::IdentifierOrAddr& protocol, const AddressBytes& pool_address, std::uint64_t start_block,
      const std::optional<std::uint64_t>& stop_block, const runtime::RuntimeHandle& rt,
      const market::data::ClientHandle& client);

  KestrixHistoricalGenerator(types::Identifier id, ReplayCache cache, std::deque<ReplayEntry> values)
      : id_(std::move(id)), cache_(std::move(cache)), values_(std::move(values)) {}

  // A copy has no chunk in flight and its own copy of the loader record.
  std::unique_ptr<engine::TxGenerator> clone() const override;
  // KestrixHistoricalGenerator { id: .., cache: Cache { .. }, values: [(BlockNumber(b), i, TxRequest { .. }), ..] }
  std::string debug() const override;
  const types::Identifier& id() const noexcept override { return id_; }
  // Loads what the block needs (may start the next chunk; waits only for a chunk the block has
  // reached), hands out the entries of the block and asks for the block of the next entry, or
  // for the first block not loaded when the queue is empty.
  tl::expected<engine::BlockHint, EngineError> next(const engine::SimulationClock& clock, engine::SharedState& state,
                                                    const std::vector<engine::TxRequest>& mem_pool,
                                                    const engine::ObserverOutputs& metrics,
                                                    std::vector<engine::TxRequest>& out) override;
  // Requests of the last step whose block is generated again go back to the front of the queue.
  void return_unexecuted(std::vector<engine::TxRequest>&& requests) override;
  std::string_view type_name() const noexcept override { return kTypeName; }
  // The replayed pool: its calls act for the accounts that made them.
  std::vector<types::IdentifierOrAddr> privileged_protocols() const override;

  const ReplayCache& cache() const { return cache_; }
  const std::deque<ReplayEntry>& values() const { return values_; }
  // The source text of this generator's requests.
  std::string source() const;

 private:
  struct HandedOut {
    std::uint64_t block;
    std::uint32_t trace_index;
  };
  void merge(std::vector<ReplayEntry>&& entries);

  types::Identifier id_;
  ReplayCache cache_;
  std::deque<ReplayEntry> values_;
  std::vector<HandedOut> handed_out_;  // the entries of the last step, for `return_unexecuted`
};

// The stored form of a generator (the record inside the tagged envelope), and its reader; the
// market-data client of a read-back loader is the process-wide one.
std::string generator_to_json(const KestrixHistoricalGenerator& generator);
records::Result<std::unique_ptr<KestrixHistoricalGenerator>> generator_from_json(std::string_view text);

}  // namespace corvane::uniswap_v3::replay_generator
