#pragma once

// `ObservableRegistration`: the registration record of one user object, lent to its `register`
// call; what the object adds ends up in the run's metric registry.

#include <Python.h>

#include "fields/registry.h"
#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"

namespace corvane::python {

struct ObservableRegistrationValue {
  owned_refs::OwnedRefMut<fields::ObservableRegistration> handle;
};

extern PyClass<ObservableRegistrationValue> kObservableRegistrationClass;

PyObject* new_observable_registration(owned_refs::OwnedRefMut<fields::ObservableRegistration> handle);

}  // namespace corvane::python
