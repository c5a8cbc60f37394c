// The stored field registry and simulation fields (JSON, MessagePack) with every native parser
// and field registered: write -> read -> write must be stable.
#include "fields/simulation_field_forms.h"
#include "fuzz_support.h"
#include "registrations.h"

namespace fields = corvane::fields;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  corvane::fuzz::register_native_forms();
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      corvane::fuzz::check_stable(text, fields::registry_from_json,
                                  [](const fields::SimulatorRegistry& r) { return fields::registry_to_json(r); });
      break;
    case 1:
      corvane::fuzz::check_stable(text, fields::simulation_field_from_json,
                                  [](const fields::SimulationField& f) { return fields::simulation_field_to_json(f); });
      break;
    default:
      corvane::fuzz::check_stable(text, fields::simulation_field_from_msgpack, [](const fields::SimulationField& f) {
        return fields::simulation_field_to_msgpack(f);
      });
      break;
  }
  return 0;
}
