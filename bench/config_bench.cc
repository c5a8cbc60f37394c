// Reading configuration sections: a spot list of N entries (the five kinds in turn) and N named
// transaction-generation sets, from YAML and from JSON texts (both in two stages: text to content,
// content to records). Reported per text, with entries per second; N = 100 and 1000.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "config/distribution.h"
#include "config/spot.h"
#include "records/json.h"
#include "records/yaml.h"

namespace {

using namespace corvane;

// Entry i takes kind i % 5 (0 gbm, 1 wgn, 2 ou, 3 custom, 4 historical), so N = 100 or 1000 holds
// all five kinds in equal numbers. The name T<i>/USDC keeps every entry distinct.
std::string spot_entry_json(int i) {
  const std::string name = "\"T" + std::to_string(i) + "/USDC\"";
  switch (i % 5) {
    case 0: return "{\"name\":" + name + ",\"gbm\":{\"s0\":1800,\"mu\":\"0.01\",\"vol\":\"0.2\"}}";
    case 1: return "{\"name\":" + name + ",\"wgn\":{\"calibrate\":true}}";
    case 2: return "{\"name\":" + name + ",\"ou\":{\"s0\":1,\"mean\":1,\"vol\":\"0.1\"}}";
    case 3: return "{\"name\":" + name + ",\"custom\":{\"timestamps\":[0,60,120],\"path\":[\"1\",\"1.1\",\"1.2\"]}}";
    default: return "{\"name\":" + name + ",\"historical\":{\"process_start_timestamp\":1700000000}}";
  }
}

std::string spot_list_json(int n) {
  std::string out = "{\"spot_list\":[";
  // A comma goes before every entry but the first; n = 0 gives {"spot_list":[]}.
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + spot_entry_json(i);
  return out + "]}";
}

// The same content in block YAML: one entry per item, flow maps for the parameters.
std::string spot_list_yaml(int n) {
  std::string out = "spot_list:\n";
  // Each JSON entry object is written unchanged as a YAML flow map after "- ", indented under the
  // spot_list key.
  for (int i = 0; i < n; ++i) out += "  - " + spot_entry_json(i) + "\n";
  return out;
}

std::string set_json(int i) {
  return "\"set_" + std::to_string(i) +
         "\":{\"tick_spacing\":60,\"frequency\":{\"poisson\":{\"nb_of_users_to_simulate\":3}},"
         "\"values\":{\"amount\":{\"uniform\":{\"min\":1,\"max\":\"5\"}},\"token\":{\"discrete\":{\"weights\":[0.2,0.8]}}}}";
}

std::string sets_json(int n) {
  std::string out = "{";
  // The sets are joined as in spot_list_json, with a comma before every set but the first, into
  // one JSON object keyed by set name.
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + set_json(i);
  return out + "}";
}

std::string sets_yaml(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    std::string s = set_json(i);
    // The first colon is the one after the quoted key, since the set names hold none. For i = 0, s
    // begins "set_0": with the colon at 7, so substr(1, 5) gives set_0 and the line becomes
    // "set_0: {...}".
    const size_t colon = s.find(':');
    out += s.substr(1, colon - 2) + ": " + s.substr(colon + 1) + "\n";
  }
  return out;
}

// Both stages run inside the timed loop, so each iteration parses the text into content and then
// converts that content into T. Items processed are range(0) entries per iteration, and bytes are
// the text's length.
template <class T>
void read_text(benchmark::State& state, const std::string& text, bool yaml) {
  for (auto _ : state) {
    auto content = yaml ? records::parse_yaml(text) : records::from_json<records::Content>(text);
    auto r = records::from_content<T>(*content);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void SpotListJson(benchmark::State& state) {
  // range(0) is both the entry count written into the text and the item count that read_text
  // reports.
  read_text<config::SpotList>(state, spot_list_json(static_cast<int>(state.range(0))), false);
}
void SpotListYaml(benchmark::State& state) {
  read_text<config::SpotList>(state, spot_list_yaml(static_cast<int>(state.range(0))), true);
}
void GenerationSetsJson(benchmark::State& state) {
  read_text<config::TransactionGeneration>(state, sets_json(static_cast<int>(state.range(0))), false);
}
void GenerationSetsYaml(benchmark::State& state) {
  read_text<config::TransactionGeneration>(state, sets_yaml(static_cast<int>(state.range(0))), true);
}

BENCHMARK(SpotListJson)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(SpotListYaml)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerationSetsJson)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(GenerationSetsYaml)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
