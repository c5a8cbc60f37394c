// The versioned configuration file of a simulation, as YAML and as JSON text: the whole root
// (version tag, common block, actors, environment, spot list) read, shown in its debug form, and
// built into a simulator as `SimulatorConfig.build()` builds it (the default protocol factory, its
// schema check, read and field checks), over offline services. The file has no writer: every text
// must read and build, or fail cleanly.
//
// Input: byte 0 (bit 0: the text is YAML, else JSON), then the text. Besides libFuzzer's own
// mutations, a third of the mutations are typed: one value inside a protocol entry (an entry of
// `protocols_to_simulate` or `protocols_to_replay`: the entry itself, a member, an item, at any
// depth) is replaced by a value of some JSON type, and the root is written back as JSON. Byte-wise
// mutations rarely turn a number into a map; these put every kind of value everywhere a protocol's
// configuration has a member, and the input they leave is a plain configuration text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "config_build/build.h"
#include "config_build/offline_services.h"
#include "fuzz_support.h"
#include "records/json.h"
#include "records/yaml.h"
#include "registrations.h"

namespace config = corvane::config;
namespace records = corvane::records;
using records::Content;

namespace {

// Builds reach nothing outside the process. A block range asks the block source for every block
// of the range: more than 4,096 blocks, or blocks from 10^9 on, are refused (a range of 2^64 blocks
// fails at once, and no block time leaves the 64-bit range).
const corvane::config_build::BuildServices& offline_services() {
  static const corvane::config_build::BuildServices services = corvane::config_build::testing::offline_services(
      std::make_shared<corvane::config_build::testing::NumberedBlocks>(4096, 1'000'000'000));
  return services;
}

// ---- typed mutations of a protocol entry ---------------------------------------------------------

// JSON texts of every type, the ones no reader of a protocol entry expects where it meets them
// included: numbers beyond every float and integer, texts that look like numbers, nested containers.
constexpr std::string_view kTypedValues[] = {
    R"({"unit":"token1"})", "[1]", "1.5", "true", "false", "null", "1e400", "-1e400", "1e-400",
    "1606938044258990275541962092341162602522202993782792835301376", "18446744073709551616",
    "-9223372036854775809", "-1", "0", "6.0", "-0.0", R"("x")", R"("")", R"("1e400")", R"("0x10")", R"("NaN")",
    "{}", "[]", "[[[]]]", R"({"a":{"b":[null]}})", R"([{"unit":"token1"},1.5,"x"])",
};
constexpr std::string_view kMarker = "@corvane-fuzz-typed-value@";

Content* member(Content& map, std::string_view key) {
  auto* entries = map.get<Content::Map>();
  if (!entries) return nullptr;
  for (auto& [k, v] : *entries) {
    const auto* text = k.get<std::string>();
    if (text && *text == key) return &v;
  }
  return nullptr;
}

// Every value inside `node`, `node` first.
void collect(Content& node, std::vector<Content*>& out) {
  out.push_back(&node);
  if (auto* seq = node.get<Content::Seq>()) {
    for (auto& item : *seq) collect(item, out);
  } else if (auto* map = node.get<Content::Map>()) {
    for (auto& entry : *map) collect(entry.second, out);
  }
}

// The input of the root with one value of its protocol entries replaced by a typed value, as JSON;
// nothing when the input does not read or has no protocol entry.
std::optional<std::string> mutate_protocol_entry(std::string_view input, std::minstd_rand& random) {
  if (input.empty()) return std::nullopt;
  const auto text = input.substr(1);
  auto root = (input[0] & 1) != 0 ? records::parse_yaml(text) : records::from_json<Content>(text);
  if (!root) return std::nullopt;
  std::vector<Content*> values;
  for (auto [environment, protocols] : {std::pair{"simulation_environment", "protocols_to_simulate"},
                                        std::pair{"backtest_environment", "protocols_to_replay"}}) {
    Content* env = member(*root, environment);
    Content* entries = env ? member(*env, protocols) : nullptr;
    auto* map = entries ? entries->get<Content::Map>() : nullptr;
    if (!map) continue;
    for (auto& entry : *map) collect(entry.second, values);
  }
  if (values.empty()) return std::nullopt;
  *values[random() % values.size()] = Content(std::string(kMarker));
  std::string out(1, '\0');  // JSON
  records::append_json(out, *root);
  const std::string quoted = "\"" + std::string(kMarker) + "\"";
  out.replace(out.find(quoted), quoted.size(), kTypedValues[random() % std::size(kTypedValues)]);
  return out;
}

void read_and_build(const records::Result<config::ConfigFile>& file) {
  if (!file) {
    (void)file.error().to_string();
    return;
  }
  (void)config::debug_string(*file);
  auto built = corvane::config_build::build_config(*file, {}, offline_services());
  if (!built) (void)built.error().error.message();
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 3 == 0) {
    if (auto mutated = mutate_protocol_entry(corvane::fuzz::as_text(data, size), random);
        mutated && mutated->size() <= max_size) {
      std::copy(mutated->begin(), mutated->end(), data);
      return mutated->size();
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  corvane::fuzz::register_native_forms();  // as the module registers them at import
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  read_and_build((data[0] & 1) != 0 ? config::ConfigFile::deserialize_yaml(text)
                                    : config::ConfigFile::deserialize_json(text));
  return 0;
}
