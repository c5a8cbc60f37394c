#pragma once

#include "python/catalogue.h"
#include "python/class_kit.h"

namespace corvane::python {

// The type-object cell of a catalogue class: the class's own once its behaviour has landed, else
// its declared stand-in (declared_classes.cc), which carries the catalogue's facts only.
TypeObjectCell& class_cell(const ClassFacts& facts);

// The ClassSpec of a catalogue class: its facts (name, module, documentation, flags) with the
// class's own method table, properties and slots.
ClassSpec catalogue_spec(const char* class_name, PyMethodDef* methods, PyGetSetDef* getset = nullptr,
                         std::vector<PyType_Slot> slots = {});

// Registers, in catalogue order, every class that start-up puts into `scope`.
int register_scope(PyObject* module, Scope scope);

}  // namespace corvane::python
