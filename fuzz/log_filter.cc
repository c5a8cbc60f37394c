// The log filter directives of the CORVANE_LOG environment variable ("info,simulator=debug"):
// every text must give a filter (bad directives are skipped with a warning) that answers for
// any level and target.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "logging/filter.h"

namespace logging = corvane::logging;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> warnings;
  const auto filter = logging::DirectiveFilter::parse(corvane::fuzz::as_text(data, size), &warnings);
  for (auto level : {logging::Level::Error, logging::Level::Trace}) {
    (void)filter.enabled(level, "simulator::wallet");
    (void)filter.enabled(level, "");
  }
  (void)filter.max_level();
  return 0;
}
