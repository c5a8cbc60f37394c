#pragma once

// The stored forms of the native components, registered as the module registers them at start-up:
// tagged families (protocols, states, generators, fields, parsers) read only what is registered.

#include "python/native_registrations.h"

namespace corvane::fuzz {

inline void register_native_forms() {
  static const bool registered = corvane::python::register_native_types();
  (void)registered;
}

}  // namespace corvane::fuzz
