// The engine's whole path per request (generation into the reused buffer, mem-pool sort, revertible
// execution with its change logs, fee charge) against the bare protocol call, and the cost of a
// processed block without requests. Allocations are counted by replacing the global operator new.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/engine_test_support.h"

#include "allocation_counter.h"

namespace {

using namespace corvane::engine;           // NOLINT
using namespace corvane::engine::testing;  // NOLINT

class OneFee final : public FeeModel {
 public:
  void compute_fees(const TxRequest&, const SharedState&, std::vector<Fee>& out) const override {
    out.push_back(Fee{token_, 0.000001});
  }

 private:
  corvane::types::TokenSymbol token_ = sym("USDC");
};

AddressBook book_with(const EthAddr& sender) {
  AddressBook book;
  Wallet wallet = make_wallet("alice", {{"USDC", "1000000000000000000", 6}});
  book.wallets.emplace(sender, std::move(wallet));
  return book;
}

// Requests per block through the whole engine path, one block per `next` call.
void BM_WholePath(benchmark::State& state) {
  const auto per_block = static_cast<std::size_t>(state.range(0));
  const EthAddr sender = AddressBook::address_of("alice");
  const TxRequest prototype = request("pool", "gen", 0.0, sender);
  auto gen = std::make_shared<ScriptGenerator>(
      "gen", [&](std::uint64_t, std::vector<TxRequest>& out) -> tl::expected<BlockHint, EngineError> {
        for (std::size_t i = 0; i < per_block; ++i) {
          out.push_back(prototype);
          out.back().order = static_cast<double>((i * 7919) % per_block);
        }
        return BlockHint{};
      });
  SimulatorSettings settings{.observe_all_interval = 1, .collect_all_observables = true, .generators = {gen}};
  if (state.range(1) != 0) settings.fee_models.emplace(pid("pool"), std::make_shared<OneFee>());
  Simulator sim(block_range(0, std::nullopt), make_state({std::make_shared<CreditProtocol>("pool")}, book_with(sender)),
                std::move(settings));
  (void)sim.next();  // grow the reused buffers
  const std::uint64_t before = g_allocations.load();
  std::uint64_t blocks = 0;
  for (auto _ : state) {
    auto step = sim.next();
    benchmark::DoNotOptimize(step);
    ++blocks;
  }
  const double requests = static_cast<double>(blocks * per_block);
  state.counters["requests/s"] = benchmark::Counter(requests, benchmark::Counter::kIsRate);
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  state.counters["allocs/request"] = static_cast<double>(g_allocations.load() - before) / requests;
}
// Arguments: requests per block, with (1) or without (0) a fee model.
BENCHMARK(BM_WholePath)->Args({1, 1})->Args({100, 1})->Args({10000, 1})->Args({100, 0});

// The bare protocol call (with its recording) inside one execution context.
void BM_BareProtocolCall(benchmark::State& state) {
  const EthAddr sender = AddressBook::address_of("alice");
  SharedState shared = make_state({std::make_shared<CreditProtocol>("pool")}, book_with(sender));
  SharedProtocol protocol = shared.protocols.begin()->second;
  auto time = std::make_shared<const corvane::clock::SimulationTime>(block_range(0, std::nullopt));
  const SimulationClock clock(time, 0);
  const TxRequest prototype = request("pool", "gen", 0.0, sender);
  std::uint64_t calls = 0;
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    // 1000 calls per context so that the context's set-up is negligible.
    (void)shared.execute_revertible([&](SharedStateCtx& ctx) -> tl::expected<void, ChainedError> {
      for (int i = 0; i < 1000; ++i) (void)protocol->execute_tx(clock, ctx, TxRequest(prototype));
      return {};
    });
    calls += 1000;
  }
  state.counters["requests/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["allocs/request"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(calls);
}
BENCHMARK(BM_BareProtocolCall);

// Processed blocks without requests and without observation: a generator that asks for every
// block; each iteration runs 1000 blocks to the stop block.
class EveryBlock final : public TxGenerator {
 public:
  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<EveryBlock>(*this); }
  std::string debug() const override { return "EveryBlock"; }
  const corvane::types::Identifier& id() const noexcept override { return id_; }
  tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState&, const std::vector<TxRequest>&,
                                            const ObserverOutputs&, std::vector<TxRequest>&) override {
    return BlockHint{clock.current_block() + 1};
  }
  std::string_view type_name() const noexcept override { return "EveryBlock"; }

 private:
  corvane::types::Identifier id_ = ident("every");
};

// Argument 1: with a host's interrupt poll installed (one that never stops the run), as the
// Python layer runs it; 0: without one.
bool never_stop(void*) { return false; }

void BM_EmptyBlocks(benchmark::State& state) {
  Simulator sim(block_range(0, 999), make_state({}),
                {.observe_all_interval = 0, .generators = {std::make_shared<EveryBlock>()}});
  if (state.range(0) != 0) sim.set_interrupt_poll({&never_stop, nullptr});
  std::uint64_t blocks = 0;
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    sim.set_current_block(0);
    auto step = sim.next();
    benchmark::DoNotOptimize(step);
    blocks += 1000;
  }
  state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
  state.counters["allocs/block"] = static_cast<double>(g_allocations.load() - before) / static_cast<double>(blocks);
}
BENCHMARK(BM_EmptyBlocks)->Arg(0)->Arg(1);

}  // namespace
