// The configuration arguments of the native pool (initial state; simulation or back-test form),
// as YAML or JSON content, read and checked, and the protocol form on the validated road (schema
// check, read, field checks). They have no writer: every text must read or fail cleanly.
#include "fuzz_support.h"
#include "config_validation/validated_road.h"
#include "records/content.h"
#include "records/json.h"
#include "records/yaml.h"
#include "types/validation.h"
#include "protocols/uniswap_v3/factory/config.h"
#include "protocols/uniswap_v3/factory/config_checks.h"
#include "protocols/uniswap_v3/factory/validated_factory.h"

namespace factory = corvane::uniswap_v3::factory;
namespace records = corvane::records;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  auto content = (data[0] & 1) ? records::parse_yaml(text) : records::from_json<records::Content>(text);
  if (!content) return 0;
  corvane::types::ValidationReport report;
  const corvane::types::LazyPath path;
  if (auto state = factory::read_initial_state(*content); state) {
    if (const auto* custom = std::get_if<factory::UniswapV3CustomState>(&*state)) {
      factory::validate_custom_state(*custom, path, report);
    }
  }
  if (auto form = factory::read_simulation_or_backtest(*content); form) {
    factory::validate_simulation_or_backtest(*form, report);
  }
  (void)corvane::config_validation::deserialize_validated<factory::SimulationOrBacktest>(*content);
  return 0;
}
