// The stored arbitrager (its record inside the generator family's envelope): write -> read ->
// write must be stable, and a record that reads is one the generator can run.
#include "engine/tagged_forms.h"
#include "fuzz_support.h"
#include "records/json.h"
#include "registrations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::register_native_forms();
  corvane::fuzz::check_stable(
      corvane::fuzz::as_text(data, size),
      [](std::string_view text) { return corvane::records::from_json<corvane::engine::SharedGenerator>(text); },
      [](const corvane::engine::SharedGenerator& g) { return corvane::records::to_json(g); });
  return 0;
}
