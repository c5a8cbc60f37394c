#pragma once

// `SimulatorConfig`: a configuration text read once, built into a new `Simulator` on every
// `build()`.

#include <string>
#include <vector>

#include "config/config_file.h"
#include "python/class_kit.h"

namespace corvane::python {

struct SimulatorConfigValue {
  config::ConfigFile config_file;
  std::vector<std::string> protocol_factories;  // ids of the added native factories, in order
};

extern PyClass<SimulatorConfigValue> kSimulatorConfigClass;

}  // namespace corvane::python
