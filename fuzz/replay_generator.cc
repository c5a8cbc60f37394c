// The stored replay generator (pool calls of recorded blocks handed out as requests):
// write -> read -> write must be stable.
#include <memory>

#include "fuzz_support.h"
#include "protocols/uniswap_v3/replay_generator/generator.h"
#include "registrations.h"

namespace hg = corvane::uniswap_v3::replay_generator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::register_native_forms();
  corvane::fuzz::check_stable(
      corvane::fuzz::as_text(data, size), hg::generator_from_json,
      [](const std::unique_ptr<hg::KestrixHistoricalGenerator>& g) { return hg::generator_to_json(*g); });
  return 0;
}
