// The provider's column results handed to Python: `move_as_dict()` over 10^6 rows of each column
// kind (integers, floats, texts, addresses, decimals, big integers, JSON objects), through an
// embedded interpreter. Items per second are converted elements (rows times columns); the peak
// resident memory gained during one conversion is reported beside the native data's size, to show
// that native and Python copies coexist for one column at a time only.
#include <Python.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "python/kestrix_methods.h"

namespace {

namespace kestrix = corvane::python::kestrix;
namespace md = corvane::market::data;
using corvane::records::Content;

constexpr std::size_t kRows = 1'000'000;

void start() {
  if (Py_IsInitialized()) return;
  Py_InitializeEx(0);
}

// Resident set size now, in kB (the kernel's own count, so freed memory is seen too).
long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

corvane::types::AddressBytes address(std::size_t i) {
  corvane::types::AddressBytes a{};
  for (std::size_t b = 0; b < 8; ++b) a[19 - b] = static_cast<std::uint8_t>(i >> (8 * b));
  return a;
}

template <class Make>
void convert(benchmark::State& state, std::size_t columns, Make make) {
  start();
  long peak_gain = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PyObject* result = make();
    if (!result) {
      PyErr_Print();
      state.SkipWithError("no result");
      return;
    }
    const long before = rss_kb();
    state.ResumeTiming();
    PyObject* dict = PyObject_CallMethod(result, "move_as_dict", nullptr);
    state.PauseTiming();
    peak_gain = std::max(peak_gain, rss_kb() - before);
    if (!dict) {
      PyErr_Print();
      state.SkipWithError("move_as_dict failed");
      return;
    }
    Py_DECREF(dict);
    Py_DECREF(result);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows * columns));
  state.counters["rss_gain_MB"] = static_cast<double>(peak_gain) / 1024.0;
}

void BM_IntColumns(benchmark::State& state) {  // BlockInfoColumns: two integer columns
  convert(state, 2, [] {
    std::vector<md::BlockInfo> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) rows[i] = {18'000'000 + i, {1'700'000'000 + static_cast<std::int64_t>(i), 0}};
    return kestrix::new_columns(std::move(rows));
  });
}

void BM_FloatColumns(benchmark::State& state) {  // exchange rates: two integer columns and one float column
  convert(state, 3, [] {
    std::vector<md::UniswapV3PoolExchangeRateRowData> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) rows[i].exchange_rate = 1.0 + static_cast<double>(i) * 1e-6;
    return kestrix::new_columns(std::move(rows));
  });
}

void BM_TextAndAddressColumns(benchmark::State& state) {  // all tokens: address, two texts, two numbers
  convert(state, 5, [] {
    std::vector<md::TokenInfo> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      rows[i].address = address(i);
      rows[i].name = "Token number " + std::to_string(i);
      rows[i].symbol = "T" + std::to_string(i);
    }
    return kestrix::new_columns(std::move(rows));
  });
}

void BM_DecimalAndTextColumns(benchmark::State& state) {  // token-pair pools: 13 columns, one of decimals
  convert(state, 13, [] {
    std::vector<md::UniswapV3TokenPairPoolsRowData> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      rows[i].pool_address = address(i);
      rows[i].fee_tier = i % 2 ? 3000 : 500;
      rows[i].token0_symbol = "USDC";
    }
    return kestrix::new_columns(std::move(rows));
  });
}

void BM_BigIntegerColumns(benchmark::State& state) {  // positions: lp_amount above 2^64 on every row
  convert(state, 5, [] {
    std::vector<md::UniswapV3PoolLiquidityPositionsRowData> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      rows[i].owner = address(i);
      rows[i].lp_amount = (static_cast<unsigned __int128>(i + 1) << 64) | i;
      rows[i].token_id = i;
    }
    return kestrix::new_columns(std::move(rows));
  });
}

void BM_JsonObjectColumns(benchmark::State& state) {  // pool calls: a `data` object of three entries per row
  convert(state, 6, [] {
    std::vector<md::UniswapV3PoolCallsRowData> rows(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
      rows[i].call_name = "swap";
      rows[i].data = Content(Content::Map{{Content("recipient"), Content("0xabc")},
                                         {Content("amount"), Content(static_cast<std::uint64_t>(i))},
                                         {Content("zeroForOne"), Content(true)}});
    }
    return kestrix::new_columns(std::move(rows));
  });
}

BENCHMARK(BM_IntColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloatColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TextAndAddressColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecimalAndTextColumns)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_BigIntegerColumns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JsonObjectColumns)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
