// The stored simulator (a whole run: state, protocols, generators, registry), the Python layer's
// document around it and the shared state alone: write -> read -> write must be stable.
#include "engine/simulator_forms.h"
#include "fuzz_support.h"
#include "registrations.h"

namespace engine = corvane::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  corvane::fuzz::register_native_forms();
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  const auto write = [](const engine::Simulator& s) { return engine::simulator_to_json(s); };
  switch (data[0] % 3) {
    case 0: corvane::fuzz::check_stable(text, engine::simulator_from_json, write); break;
    case 1:
      corvane::fuzz::check_stable(text, engine::py_simulator_from_json,
                                  [&](const engine::Simulator& s) { return "{\"inner\":" + write(s) + "}"; });
      break;
    default:
      corvane::fuzz::check_stable(text, engine::shared_state_from_json,
                                  [](const engine::SharedState& s) { return engine::shared_state_to_json(s); });
      break;
  }
  return 0;
}
