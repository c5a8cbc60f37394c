#pragma once

// The Python classes of a run's time: `SimulationTime` (the builder of the simulated period),
// `SimulationClock` (one block of a run, lent to every call the engine makes on a user object) and
// `RefSimulationTime` (the run's simulation time as a clock lends it out).

#include <Python.h>

#include <cstdint>
#include <optional>

#include "clock/simulation_time.h"
#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"

namespace corvane::python {

// A `SimulationTime` object: its value until the simulator builder takes it.
struct SimulationTimeSlot {
  std::optional<clock::SimulationTime> time;
};

// A `SimulationClock` object: the run's simulation time as lent for one engine call, and a block.
struct SimulationClockValue {
  owned_refs::OwnedRef<clock::SimulationTime> reference;
  std::uint64_t block = 0;
};

// A `RefSimulationTime` object: a copy of the reference of the clock that made it.
struct RefSimulationTimeValue {
  owned_refs::OwnedRef<clock::SimulationTime> reference;
};

extern PyClass<SimulationTimeSlot> kSimulationTimeClass;
extern PyClass<SimulationClockValue> kSimulationClockClass;
extern PyClass<RefSimulationTimeValue> kRefSimulationTimeClass;

// The text every reader of an emptied `SimulationTime` reports under its own error variant.
inline constexpr const char* kUninitializedSimulationTime = "Uninitialized SimulationTime";

// A new `SimulationClock` object over a lent reference (nullptr with the pending exception).
PyObject* new_simulation_clock(owned_refs::OwnedRef<clock::SimulationTime> reference, std::uint64_t block);

}  // namespace corvane::python
