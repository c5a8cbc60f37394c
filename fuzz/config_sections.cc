// The sections of a simulation's configuration file, as YAML and as JSON texts: the common block
// range, the spot list and the transaction generation parameters, each read, checked and shown
// in its debug form. They have no writer: every text must read or fail cleanly.
#include "config/common.h"
#include "config/distribution.h"
#include "config/spot.h"
#include "fuzz_support.h"
#include "types/validation.h"

namespace config = corvane::config;
namespace types = corvane::types;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool yaml = (data[0] & 1) != 0;
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  types::ValidationReport report;
  const types::ValidationPath path;
  switch ((data[0] >> 1) % 3) {
    case 0: {
      auto c = yaml ? config::common_config_from_yaml(text) : config::common_config_from_json(text);
      if (c) (void)config::debug_string(*c);
      break;
    }
    case 1: {
      auto s = yaml ? config::spot_list_from_yaml(text) : config::spot_list_from_json(text);
      if (s) {
        for (const auto& spot : s->spot_list) config::validate_spot(spot, path, report);
      }
      break;
    }
    default: {
      auto p = yaml ? config::transaction_generation_params_from_yaml(text)
                    : config::transaction_generation_params_from_json(text);
      if (p) config::validate_transaction_generation_params(*p, path, report);
      break;
    }
  }
  return 0;
}
