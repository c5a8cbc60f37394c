#pragma once

// Process-wide cells that hold Python objects (type objects, exception types, the module object)
// keep them for the life of the interpreter that made them. A program that embeds Python may
// finalize the interpreter and start a new one; the objects of the old one are then gone, so every
// such cell registers here to be emptied (without touching the dead objects) when the interpreter
// is finalized, and the next import creates them again.

#include <functional>

namespace corvane::python {

// Runs `forget` when the current interpreter is finalized. `key` identifies the cell: registering
// the same key again before that does nothing.
void forget_at_finalize(const void* key, std::function<void()> forget);

// Runs every registered `forget` now and clears the list (what finalization does; for tests).
void forget_all_cells();

}  // namespace corvane::python
