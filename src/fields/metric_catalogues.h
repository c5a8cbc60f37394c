#pragma once

// Metric catalogues: the configuration texts in which protocols declare the metrics they can be
// observed for. Each protocol registers its own catalogue at start-up (the Python module's
// initialisation); the field layer holds them by their configuration's `name` and names no
// protocol itself.
//
//   const ProtocolParserConfig& pool = register_metric_catalogue(kText, "Failed to parse ... config");
//   const ProtocolParserConfig* found = metric_catalogue("<configuration name>");

#include <string_view>

#include "fields/protocol_config.h"

namespace corvane::fields {

// Reads and checks `text` once and keeps it under its name. The texts are part of the build: one
// that does not read or check is a broken build (std::logic_error, `failure` and the reader's
// message). Registering a name again returns the catalogue kept first. Safe from any thread; the
// reference stays valid for the life of the process.
const ProtocolParserConfig& register_metric_catalogue(std::string_view text, std::string_view failure);

// The catalogue registered under `name`, or null.
const ProtocolParserConfig* metric_catalogue(std::string_view name);

}  // namespace corvane::fields
