// The liquidity profile of many positions, and a whole pool load answered from warm caches.
//
// LoadFromWarmCaches/N: `load_pool_data` of the USDC/WETH pool with N positions, every answer
// read from the cache files a first load wrote (the pool-info and positions query caches, the
// node's transport cache); the stand-ins of the service and of the node serve that first load
// only. Counters: the bytes allocated per load and the peak of live heap bytes during one load.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>

#include "market/service/protobuf_wire.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/uniswap_v3_service.h"
#include "protocols/uniswap_v3/pool_data/liquidity_profile.h"
#include "protocols/uniswap_v3/pool_data/load.h"
#include "market/cache/test_support.h"
#include "market/cache/testing/json_rpc_node.h"

// Live and peak heap bytes of the program (each block carries its size in front of it).
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::int64_t> g_allocated{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* tracked_new(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = size;
  const auto live = g_live.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
                    static_cast<std::int64_t>(size);
  g_allocated.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed);
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  return block + kHeader;
}
void tracked_delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<unsigned char*>(p) - kHeader;
  g_live.fetch_sub(static_cast<std::int64_t>(*reinterpret_cast<std::size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) { return tracked_new(size); }
void* operator new[](std::size_t size) { return tracked_new(size); }
void operator delete(void* p) noexcept { tracked_delete(p); }
void operator delete[](void* p) noexcept { tracked_delete(p); }
void operator delete(void* p, std::size_t) noexcept { tracked_delete(p); }    // NOLINT
void operator delete[](void* p, std::size_t) noexcept { tracked_delete(p); }  // NOLINT

namespace {

using namespace corvane::uniswap_v3::pool_data;

std::vector<Position> random_positions(std::size_t n) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> tick(-2000, 2000);
  std::vector<Position> out(n);
  for (auto& p : out) {
    const int a = tick(rng) * 10, b = tick(rng) * 10;
    p.tick_lower = std::min(a, b);
    p.tick_upper = std::max(a, b) + 10;
    p.lp_amount = static_cast<unsigned __int128>(rng()) << 20;
  }
  return out;
}

void BM_TicksFromPositions(benchmark::State& state) {
  const auto positions = random_positions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ticks_from_positions(positions));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TicksFromPositions)->Arg(100)->Arg(10'000)->Arg(1'000'000);

void BM_CheckAndLiquidity(benchmark::State& state) {
  const auto positions = random_positions(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(check_positions(positions, 10));
    benchmark::DoNotOptimize(liquidity_at_tick(0, positions));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CheckAndLiquidity)->Arg(10'000);

namespace md = corvane::market::data;
namespace svc = corvane::market::service;

std::string position_message(std::int32_t lower, std::int32_t upper, std::uint64_t amount, std::uint64_t id) {
  std::string p;
  svc::protobuf::append_varint_field(p, 1, static_cast<std::uint64_t>(static_cast<std::int64_t>(lower)));
  svc::protobuf::append_varint_field(p, 2, static_cast<std::uint64_t>(static_cast<std::int64_t>(upper)));
  std::string bytes;
  for (int shift = 56; shift >= 0; shift -= 8) {
    if (!bytes.empty() || (amount >> shift) != 0) bytes += static_cast<char>(amount >> shift);
  }
  svc::protobuf::append_bytes_field(p, 3, bytes);
  svc::protobuf::append_bytes_field(p, 4, std::string(20, '\x44'));
  svc::protobuf::append_optional_varint_field(p, 10, id);
  std::string out;
  svc::protobuf::append_bytes_field(out, 1, p);
  return out;
}

// The stand-ins, the cache and the data-source file, made once: the node's provider reads the
// process's data-source file once per process (the benchmark function runs several times).
struct Warm {
  corvane::market::cache::testing::TempDir dir;
  svc::testing::LoopbackServer server;
  corvane::market::cache::testing::JsonRpcNode node;
  std::string config = "[grpc]\nurl = \"" + server.url() + "\"\n[eth-rpc]\nurl = \"" + node.url() + "\"\n";

  Warm() {
    std::ofstream(dir / "source.toml") << config;
    ::setenv("KESTRIX_CONFIG", (dir / "source.toml").c_str(), 1);
    ::setenv("KESTRIX_CACHE_DIR", (dir / "cache").c_str(), 1);  // the node's transport cache
    std::filesystem::create_directory(dir / "cache");
    // sqrt price 2^96 (tick 0), tick 0.
    const std::string words = std::string(39, '0') + "1" + std::string(24, '0') + std::string(64 * 6, '0');
    node.script(R"({"eth_call": {"result": "\"0x)" + words +
                R"(\""}, "eth_getBlockByNumber": {"result": "{\"timestamp\":\"0x65920080\"}"}})");
  }
  static Warm& get() {
    static Warm instance;
    return instance;
  }
};

void BM_LoadFromWarmCaches(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  Warm& warm = Warm::get();
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> tick(-2000, 2000);
  std::string positions;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = tick(rng) * 10, b = tick(rng) * 10;
    positions += position_message(std::min(a, b), std::max(a, b) + 10, rng() >> 8, i + 1);
  }
  warm.server.script({.path = svc::kGetPoolPositionsPath, .messages = {positions}});
  corvane::market::cache::Settings settings;
  settings.cache_dir = warm.dir / "cache";
  const corvane::market::cache::KestrixContext context{
      settings, std::make_shared<const svc::DataSource>(*svc::DataSource::parse(warm.config))};
  const auto pool = *md::parse_eth_address("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640");
  // The block names the number of positions, so each size has its own cache files.
  const std::uint64_t block = 1'000'000 + n;
  if (auto first = corvane::uniswap_v3::pool_data::load_pool_data(context, pool, block); !first) {
    state.SkipWithError(first.error().display().c_str());
    return;
  }
  std::int64_t peak = 0;
  const std::int64_t allocated_before = g_allocated.load();
  for (auto _ : state) {
    const std::int64_t live = g_live.load();
    g_peak.store(live);
    auto data = corvane::uniswap_v3::pool_data::load_pool_data(context, pool, block);
    if (!data || data->ticks.empty()) {
      state.SkipWithError("a warm load failed");
      return;
    }
    benchmark::DoNotOptimize(data);
    peak = std::max(peak, g_peak.load() - live);
  }
  state.counters["bytes_allocated_per_load"] = benchmark::Counter(
      static_cast<double>(g_allocated.load() - allocated_before) / static_cast<double>(state.iterations()));
  state.counters["peak_live_bytes"] = benchmark::Counter(static_cast<double>(peak));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadFromWarmCaches)->Arg(100)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
