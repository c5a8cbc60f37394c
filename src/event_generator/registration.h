#pragma once

// The event generator's stored form in the engine's generator family. Declared apart from the
// generator so that start-up code registers it without compiling the generator's headers.

namespace corvane::event_generator {

// Registers the stored form in the engine's generator family (once per process; later calls
// repeat the first answer). Call at start-up, before the family is first used.
bool register_stored_forms();

}  // namespace corvane::event_generator
