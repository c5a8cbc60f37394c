// Unsigned integer texts of the configuration ("1_000e15") and block numbers given to the Python
// layer ("+18000000"): read -> decimal text -> read is stable.
#include <optional>
#include <string>

#include "config/value_forms.h"
#include "engine/python_helpers.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::check_stable(
      corvane::fuzz::as_text(data, size),
      [](std::string_view t) { return corvane::config::parse_uint64_text(t); },
      [](std::uint64_t v) { return std::to_string(v); });
  corvane::fuzz::check_stable(
      corvane::fuzz::as_text(data, size), [](std::string_view t) { return corvane::engine::parse_block_number(t); },
      [](std::uint64_t v) { return std::to_string(v); });
  return 0;
}
