// The versioned configuration file of a simulation, as YAML and as JSON text: the whole root
// (version tag, common block, actors, environment, spot list) read and shown in its debug form.
// The file has no writer: every text must read or fail cleanly.
#include "config/config_file.h"
#include "fuzz_support.h"

namespace config = corvane::config;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool yaml = (data[0] & 1) != 0;
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  auto file = yaml ? config::ConfigFile::deserialize_yaml(text) : config::ConfigFile::deserialize_json(text);
  if (file) (void)config::debug_string(*file);
  else (void)file.error().to_string();
  return 0;
}
