#pragma once

// The native Uniswap V3 factory class and the adapters that carry native protocols and generators
// through Python.

#include "engine/fwd.h"
#include "python/class_kit.h"
#include "python/module_error.h"

namespace corvane::python {

struct NativeFactoryValue {};
struct ProtocolAdapterValue {
  engine::SharedProtocol protocol;
};
struct TxGeneratorAdapterValue {
  engine::SharedGenerator generator;
};

extern PyClass<NativeFactoryValue> kUniswapV3NativeFactoryClass;
extern PyClass<ProtocolAdapterValue> kProtocolAdapterClass;
extern PyClass<TxGeneratorAdapterValue> kTxGeneratorAdapterClass;

// The builder's conversions of adapters: a copy of the native value inside; any other object is
// refused with NotImplementedError until the bindings of Python protocols and generators land.
tl::expected<engine::SharedProtocol, ModuleError> protocol_of_adapter(PyObject* object);
tl::expected<engine::SharedGenerator, ModuleError> generator_of_adapter(PyObject* object);

}  // namespace corvane::python
