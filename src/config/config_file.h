#pragma once

// The root of a simulation configuration text, tagged by its version:
//
//   version: 1.0.0                 # the only version; the tag may stand anywhere in the map
//   common: {...}                  # common.h
//   actors: [...]                  # actor.h (absent: none)
//   simulation_environment: {...}  # or backtest_environment (environment.h)
//   spot: {...}                    # spot.h (absent or null: none)
//
// Both text forms are read in two stages (the whole text into buffered content, then the
// records), so a YAML and a JSON text with the same content give the same records and messages.
// The first failure ends the reading; the errors carry the reader's position where it has one.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/actor.h"
#include "config/common.h"
#include "config/environment.h"
#include "config/spot.h"
#include "records/content.h"
#include "records/error.h"

namespace corvane::config {

struct ConfigVersion {
  CommonConfig common;
  std::vector<ActorConfig> actors;
  SimulationOrBacktestEnvironment simulation_or_backtest_environment;
  std::optional<SpotList> spot;
  friend bool operator==(const ConfigVersion&, const ConfigVersion&) = default;

  // The body of version "1.0.0": the entries of the root map once the tag was taken out.
  static records::Result<ConfigVersion> deserialize_content(const records::Content& entries);
};

// The versioned envelope; `Version100` ("1.0.0") is its one member.
struct ConfigFile {
  std::variant<ConfigVersion> version;

  const ConfigVersion& config() const { return std::get<0>(version); }
  friend bool operator==(const ConfigFile&, const ConfigFile&) = default;

  static records::Result<ConfigFile> deserialize_json(std::string_view text);
  static records::Result<ConfigFile> deserialize_yaml(std::string_view text);
};

inline constexpr std::string_view kConfigVersion100 = "1.0.0";

// `Version100(ConfigVersion { common: ..., actors: [...], simulation_or_backtest_environment: ..., spot: None })`
std::string debug_string(const ConfigVersion& c);
std::string debug_string(const ConfigFile& f);

}  // namespace corvane::config
