#pragma once

#include <Python.h>

#include <optional>
#include <string>

#include "logging/level.h"

namespace corvane::python {

// Appends `name` to the module's `__all__` (creating the list on first use) and sets the attribute.
// Steals the reference to `object`. Returns 0, or -1 with a Python exception set.
int add_object(PyObject* module, const char* name, PyObject* object);

// A new submodule named `name` with an empty documentation text, filled by `init`, then added to
// `parent` with add_object. It is not entered in the interpreter's table of loaded modules.
int add_submodule(PyObject* parent, const char* name, int (*init)(PyObject* submodule));

// What activate_log() announces once its subscriber is in place: "Log enabled with level: {level}"
// when the subscriber knows its most verbose level, "Log enabled" when it does not.
std::string log_enabled_message(std::optional<logging::LevelFilter> hint);

}  // namespace corvane::python
