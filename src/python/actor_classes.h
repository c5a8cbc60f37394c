#pragma once

// `ActorBuilder` (one actor's description: name, balances in whole tokens, required metrics) and
// `ActorHandle` (the actor's request queue, shared with the engine's actor once it is added).

#include <Python.h>

#include "engine/actors.h"
#include "engine/simulator_builder.h"
#include "python/class_kit.h"

namespace corvane::python {

struct ActorBuilderValue {
  engine::ActorSpec spec;  // the name is a valid identifier
};

struct ActorHandleValue {
  engine::ActorHandle handle;
};

extern PyClass<ActorBuilderValue> kActorBuilderClass;
extern PyClass<ActorHandleValue> kActorHandleClass;

// A new `ActorHandle` object (nullptr with the pending exception).
PyObject* new_actor_handle(engine::ActorHandle handle);

}  // namespace corvane::python
