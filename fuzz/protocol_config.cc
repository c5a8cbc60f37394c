// Protocol parser configurations (the metric catalogue of a protocol), as YAML (read, then
// checked) and as JSON (read and checked in one step).
#include <utility>

#include "fields/protocol_config.h"
#include "fuzz_support.h"

namespace fields = corvane::fields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = corvane::fuzz::as_text(data, size);
  auto unchecked = fields::protocol_config_from_yaml(text);
  if (unchecked) (void)std::move(*unchecked).check();
  corvane::fuzz::check_reads(text, [](std::string_view t) { return fields::protocol_config_from_json(t); });
  return 0;
}
