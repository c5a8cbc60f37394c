#pragma once

// The stored forms and payload readers of the native components. Their tables take entries only
// before first use, so the module registers everything it ships once, before its body runs and
// before Python code can read or write any simulation.

namespace corvane::python {

// Registers every native type once per process; later calls do nothing. False when a table was
// already in use before the first call (a registration came too late).
bool register_native_types();

}  // namespace corvane::python
