// Stored forms of the market-data rows: encode and decode throughput of lists of exchange-rate
// rows and pool-call rows, in MessagePack (the cache's form) and JSON (compact and pretty), with
// the peak resident memory of the process after each run. PythonMsgpackDecode/N decodes the same
// MessagePack bytes with Python's msgpack module (timed inside Python), for comparison.
//
// Counters: rows/s (items), bytes/s over the payload, payload_mb, peak_rss_mb.

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "market/data/records.h"
#include "market/service/testing/child_process.h"
#include "records/json.h"
#include "records/msgpack.h"

#ifndef CORVANE_PYTHON
// Interpreter that PythonMsgpackDecode runs. A build can define CORVANE_PYTHON to choose another
// one; otherwise the command is python3.
#define CORVANE_PYTHON "python3"
#endif

namespace {

namespace md = corvane::market::data;
using corvane::records::Content;
using corvane::records::JsonStyle;

// getrusage reports ru_maxrss as the largest resident size this process has had so far, in
// kibibytes on Linux. Dividing by 1024 turns 524288 into 512.0. The value never falls, so a run
// reports at least the peak of every run before it.
double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Builds n rows once and keeps them in a function-local static, so repeated runs with the same n
// reuse them and a different n rebuilds them in place. Row i has a default time, block 17000000 +
// i and rate 1800 + 0.0131 * i; row 100 is block 17000100 at 1801.31.
const std::vector<md::UniswapV3PoolExchangeRateRowData>& rates(size_t n) {
  static std::vector<md::UniswapV3PoolExchangeRateRowData> rows;
  if (rows.size() != n) {
    rows.clear();
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i)
      rows.push_back({md::DateTime{}, 17000000 + i, 1800.0 + static_cast<double>(i) * 0.0131});
  }
  return rows;
}

// Row i takes one of four argument shapes, chosen by i % 4. The name comes from kNames at the same
// index. Its block is 17000000 + i / 3, so three consecutive rows share a block. For example, i =
// 5 gives the swap shape, block 17000001, 5 as the third field and an address with every byte
// 0x05.
md::UniswapV3PoolCallsRowData call(size_t i) {
  // Turns a literal into a Content string so the maps below read as plain pairs.
  auto s = [](const char* text) { return Content(text); };
  Content::Map data;
  const Content recipient = s("0xc36442b4a4522e871399cd717abdd847ab11fe88");
  // Every value except zeroForOne is a string, so the long integers are encoded as text in both
  // forms.
  switch (i % 4) {
    case 0:
      data = {{s("recipient"), recipient}, {s("tickLower"), s("-887220")}, {s("tickUpper"), s("887220")},
              {s("amount"), s("1000000000000000")}};
      break;
    case 1:
      data = {{s("recipient"), recipient}, {s("zeroForOne"), Content(true)}, {s("amountSpecified"), s("-1000000000000")},
              {s("sqrtPriceLimitX96"), s("4295128740")}};
      break;
    case 2:
      data = {{s("tickLower"), s("-887220")}, {s("tickUpper"), s("887220")}, {s("amount"), s("1000000000000000")}};
      break;
    default:
      data = {{s("recipient"), recipient}, {s("tickLower"), s("-887220")}, {s("tickUpper"), s("887220")},
              {s("amount0Requested"), s("340282366920938463463374607431768211455")},
              {s("amount1Requested"), s("340282366920938463463374607431768211455")}};
  }
  // Indexed by i % 4, like the switch, so each name goes with its own argument shape.
  static const char* const kNames[] = {"mint", "swap", "burn", "collect"};
  md::AddressBytes from{};
  // The cast keeps only the low 8 bits of i, so rows 1 and 257 get the same address.
  from.fill(static_cast<std::uint8_t>(i));
  return {md::DateTime{}, 17000000 + i / 3, static_cast<std::uint32_t>(i % 300), kNames[i % 4], from,
          Content(std::move(data))};
}

// Same build-once cache as rates, holding call(i) for each i below n.
const std::vector<md::UniswapV3PoolCallsRowData>& calls(size_t n) {
  static std::vector<md::UniswapV3PoolCallsRowData> rows;
  if (rows.size() != n) {
    rows.clear();
    rows.reserve(n);
    for (size_t i = 0; i < n; ++i) rows.push_back(call(i));
  }
  return rows;
}

// Items are rows times iterations and bytes are payload times iterations, which gives rows/s and
// bytes/s. payload_mb uses 10^6 bytes, so 12,345,678 bytes report as 12.345678. It is called after
// the loop, so peak_rss_mb includes the memory the run itself used.
void report(benchmark::State& state, size_t rows, size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["payload_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

// make builds the rows before the loop, so that work is not timed. The template deduces Rows from
// the function pointer passed in.
template <class Rows>
void EncodeMsgpack(benchmark::State& state, const Rows& (*make)(size_t)) {
  const auto& v = make(static_cast<size_t>(state.range(0)));
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    // clear keeps the vector's capacity, so after the first pass the encoder writes into memory
    // already allocated. After the loop, out.size() is the size of one encoding.
    out.clear();
    md::write_msgpack(out, v);
    // Keeps the compiler from treating the encoded bytes as unused and dropping the write.
    benchmark::DoNotOptimize(out.data());
  }
  report(state, v.size(), out.size());
}

// Encodes once before the loop and then decodes the same bytes into a fresh Rows on every pass.
// Each pass therefore pays for building the vector and its rows from nothing. A failed read marks
// the run as skipped, with the error text as the reason.
template <class Rows>
void DecodeMsgpack(benchmark::State& state, const Rows& (*make)(size_t)) {
  const auto& v = make(static_cast<size_t>(state.range(0)));
  std::vector<std::uint8_t> bytes;
  md::write_msgpack(bytes, v);
  // read_msgpack takes a string_view, so the bytes are viewed as chars without a copy. The bytes
  // vector must outlive the loop.
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (auto _ : state) {
    Rows back;
    if (auto st = md::read_msgpack(view, back); !st) state.SkipWithError(st.error().to_string().c_str());
    benchmark::DoNotOptimize(back.data());
  }
  report(state, v.size(), bytes.size());
}

// The style also changes the payload, so compact and pretty runs report different payload_mb for
// the same rows.
template <class Rows>
void EncodeJson(benchmark::State& state, const Rows& (*make)(size_t), JsonStyle style) {
  const auto& v = make(static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    md::write_json(out, v, style);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, v.size(), out.size());
}

// The text is written in the same style it is then parsed from, so the pretty runs also parse its
// added whitespace.
template <class Rows>
void DecodeJson(benchmark::State& state, const Rows& (*make)(size_t), JsonStyle style) {
  const auto& v = make(static_cast<size_t>(state.range(0)));
  std::string text;
  md::write_json(text, v, style);
  for (auto _ : state) {
    Rows back;
    if (auto st = md::read_json(text, back); !st) state.SkipWithError(st.error().to_string().c_str());
    benchmark::DoNotOptimize(back.data());
  }
  report(state, v.size(), text.size());
}

// One iteration: one Python process that loads the bytes and times msgpack.unpackb alone.
template <class Rows>
void PythonMsgpackDecode(benchmark::State& state, const Rows& (*make)(size_t)) {
  const auto& v = make(static_cast<size_t>(state.range(0)));
  std::vector<std::uint8_t> bytes;
  md::write_msgpack(bytes, v);
  // The process id in the file name keeps runs in separate processes from sharing the file.
  const std::string path = "/tmp/corvane_market_data_bench_" + std::to_string(::getpid()) + ".msgpack";
  // The unnamed ofstream is destroyed at the end of this statement, which closes the file before
  // Python opens it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  // The script reads the file before starting its clock and prints only the time spent in unpackb.
  // Process start-up and the file read are therefore not counted. raw=False decodes MessagePack
  // strings into Python str.
  const std::vector<std::string> command = {CORVANE_PYTHON, "-c",
                                            "import msgpack,sys,time;b=open(sys.argv[1],'rb').read();"
                                            "t=time.perf_counter();msgpack.unpackb(b,raw=False);"
                                            "print(time.perf_counter()-t)",
                                            path};
  // Each pass starts one Python process. The registration fixes the count at three passes.
  for (auto _ : state) {
    const auto printed = corvane::market::service::testing::child_output(command);
    double seconds = 0;
    // The run is skipped if the child gives no output or prints nothing that parses as a number,
    // for example when the msgpack module is missing.
    if (!printed || std::sscanf(printed->c_str(), "%lf", &seconds) != 1) {
      state.SkipWithError("python msgpack not available");
    }
    // With UseManualTime, the reported time is the unpack time Python measured, not the time the
    // child process took.
    state.SetIterationTime(seconds);
  }
  std::remove(path.c_str());
  report(state, v.size(), bytes.size());
}

using RateRows = std::vector<md::UniswapV3PoolExchangeRateRowData>;
using CallRows = std::vector<md::UniswapV3PoolCallsRowData>;

// Registers seven benchmarks for one row kind: MessagePack encode and decode, compact and pretty
// JSON encode and decode, and the Python decode. Each runs at 100000 and 1000000 rows. Name## adds
// a suffix so the compact and pretty JSON runs get different names.
#define ROW_BENCHES(Name, Rows, make)                                                                      \
  BENCHMARK_CAPTURE(EncodeMsgpack, Name, &make)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(DecodeMsgpack, Name, &make)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(EncodeJson, Name##_compact, &make, JsonStyle::Compact)                                 \
      ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);                                          \
  BENCHMARK_CAPTURE(EncodeJson, Name##_pretty, &make, JsonStyle::Pretty)                                   \
      ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);                                          \
  BENCHMARK_CAPTURE(DecodeJson, Name##_compact, &make, JsonStyle::Compact)                                 \
      ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);                                          \
  BENCHMARK_CAPTURE(DecodeJson, Name##_pretty, &make, JsonStyle::Pretty)                                   \
      ->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);                                          \
  BENCHMARK_CAPTURE(PythonMsgpackDecode, Name, &make)                                                      \
      ->Arg(100000)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Runs go in registration order and the sizes alternate, so the cached rows are rebuilt at each
// change of size, outside the timed loop. Once a 1000000-row run has happened, every later
// peak_rss_mb is at least its peak.
ROW_BENCHES(exchange_rate, RateRows, rates)
ROW_BENCHES(pool_calls, CallRows, calls)

}  // namespace
