#pragma once

// The Python classes that seed a run's shared state: `SpotOracleBuilder` (the spot-price sources)
// and `SharedStateBuilder` (the engine's shared-state builder made from a finished spot builder).
// Both hold their value until the next stage takes it, leaving the object empty for good.

#include <optional>

#include "engine/shared_state.h"
#include "python/class_kit.h"
#include "spot/oracle.h"

namespace corvane::python {

struct SpotOracleBuilderSlot {
  std::optional<spot::SpotOracleBuilder> builder;
};

struct SharedStateBuilderSlot {
  std::optional<engine::SharedStateBuilder> builder;
};

extern PyClass<SpotOracleBuilderSlot> kSpotOracleBuilderClass;
extern PyClass<SharedStateBuilderSlot> kSharedStateBuilderClass;

inline constexpr const char* kTakenSpotOracleBuilder = "Uninitialized or already taken SpotOracleBuilder";
inline constexpr const char* kTakenSharedStateBuilder = "Uninitialized or already taken BuilderSharedState";

}  // namespace corvane::python
