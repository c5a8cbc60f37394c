// Encode/decode throughput of a list of 10^6 small records in each format.
#include <benchmark/benchmark.h>

#include "records/records.h"

namespace rec = corvane::records;

namespace {

// The fields span unsigned, signed, floating, string, optional and boolean values, so every format
// is timed on each of these kinds; describe() names each field for the records codecs.
struct Row {
  uint64_t block = 0;
  int32_t tick = 0;
  double price = 0.0;
  std::string pool;
  std::optional<uint64_t> fee;
  bool active = false;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Row>("Row", field("block", &Row::block), field("tick", &Row::tick), field("price", &Row::price),
                       field("pool", &Row::pool), field("fee", &Row::fee), field("active", &Row::active));
  }
};

constexpr size_t kRows = 1000000;

const std::vector<Row>& rows() {
  // A function-local static is built on the first call only, so generating the 10^6 rows happens
  // outside every timed loop and all cases read the same rows.
  static const std::vector<Row> data = [] {
    std::vector<Row> v;
    v.reserve(kRows);
    for (size_t i = 0; i < kRows; ++i) {
      // Worked rows: i = 0 gives block 18000000, tick -100000, price 1800.0, pool "WBTC/USDT", no
      // fee, active true; i = 1 gives tick -99999, price 1800.013, pool "USDC/WETH", fee 3000,
      // active false.
      v.push_back(Row{18000000 + i, static_cast<int32_t>(i % 200000) - 100000, 1800.0 + static_cast<double>(i) * 0.013,
                      i % 3 ? "USDC/WETH" : "WBTC/USDT", i % 2 ? std::optional<uint64_t>(3000) : std::nullopt,
                      i % 5 == 0});
    }
    return v;
  }();
  return data;
}

// Items are rows converted and bytes are the size of one encoded text or buffer, both multiplied
// by the iteration count.
void report(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRows));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_JsonEncode(benchmark::State& state) {
  const auto& v = rows();
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the buffer's capacity, so later iterations append into reused storage, and
    // the size left after the loop is that of one full encoding.
    out.clear();
    rec::append_json(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out.size());
}

void BM_JsonDecode(benchmark::State& state) {
  std::string text = rec::to_json(rows());
  for (auto _ : state) {
    auto r = rec::from_json<std::vector<Row>>(text);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state, text.size());
}

void BM_MsgpackEncode(benchmark::State& state) {
  const auto& v = rows();
  std::vector<uint8_t> out;
  for (auto _ : state) {
    out.clear();
    rec::append_msgpack(out, v);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, out.size());
}

void BM_MsgpackDecode(benchmark::State& state) {
  auto bytes = rec::to_msgpack(rows());
  for (auto _ : state) {
    auto r = rec::from_msgpack<std::vector<Row>>(bytes);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state, bytes.size());
}

void BM_MsgpackNamedDecode(benchmark::State& state) {
  // The named layout is decoded through the same from_msgpack call as the default layout above, so
  // this case times reading names instead of positions.
  auto bytes = rec::to_msgpack(rows(), rec::MsgpackLayout::Named);
  for (auto _ : state) {
    auto r = rec::from_msgpack<std::vector<Row>>(bytes);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state, bytes.size());
}

// YAML has no writer (configuration texts are never written back); block-style text is made
// from the pretty JSON layout's shape by hand.
void BM_YamlDecode(benchmark::State& state) {
  // The text is built once before the timed loop: each row becomes one block-sequence item with
  // indented keys, and an absent fee is written as null.
  std::string text;
  for (const auto& r : rows()) {
    text += "- block: " + std::to_string(r.block) + "\n  tick: " + std::to_string(r.tick) + "\n  price: ";
    // The price goes through the JSON float writer, so the YAML number has the same text a JSON
    // encoding of the row would give.
    rec::append_json_float(text, r.price);
    text += "\n  pool: " + r.pool + "\n  fee: " + (r.fee ? std::to_string(*r.fee) : std::string("null")) +
            "\n  active: " + (r.active ? "true" : "false") + "\n";
  }
  for (auto _ : state) {
    auto c = rec::parse_yaml(text);
    if (!c) {
      state.SkipWithError(c.error().to_string().c_str());
      break;
    }
    // Parsing to content and then binding the content to rows are two separate steps, and both are
    // inside the timed loop.
    auto r = rec::from_content<std::vector<Row>>(*c);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  report(state, text.size());
}

}  // namespace

BENCHMARK(BM_JsonEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgpackEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgpackDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgpackNamedDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YamlDecode)->Unit(benchmark::kMillisecond)->Iterations(1);
