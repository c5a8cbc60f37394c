// `test_common.assert_protocol_native(simulator, value)`: the state of a simulator's only native
// Uniswap V3 pool against expected decimal texts. A test script's expectation that does not hold
// is the script's data, not a broken invariant: it raises AssertionError (a differing value, no
// such pool, more than one) or KeyError (an expected key missing), never the panic exception.
#include <map>
#include <string>
#include <utility>

#include "logging/subscriber.h"
#include "python/class_kit.h"
#include "python/module_kit.h"
#include "python/panic.h"
#include "python/simulator_classes.h"
#include "python/tracing.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::python {

namespace {

constexpr const char* kTestCommonTarget = "corvane::test_common";
constexpr const char* kTooMany = "Too many elements are matching the query";
constexpr const char* kNoPool = "the simulator has no native Uniswap V3 protocol";
constexpr const char* kMissingState = "protocols should always exist in shared state if they exist in the simulator";

using uniswap_v3::protocol::PoolProtocolState;
using uniswap_v3::protocol::UniswapV3Native;

// `value`: a dict of str to str, copied.
std::optional<std::map<std::string, std::string>> expected_texts(PyObject* value) {
  if (!PyDict_Check(value)) {
    raise_cast_error(value, "PyDict");
    prefix_argument_error("value");
    return std::nullopt;
  }
  std::map<std::string, std::string> out;
  PyObject* key = nullptr;
  PyObject* item = nullptr;
  Py_ssize_t position = 0;
  while (PyDict_Next(value, &position, &key, &item)) {
    auto k = convert_str(key, "value");
    if (!k) return std::nullopt;
    auto v = convert_str(item, "value");
    if (!v) return std::nullopt;
    out.insert_or_assign(std::move(*k), std::move(*v));
  }
  return out;
}

// The one native pool of the simulator (in the order of its protocol map), or nullptr with the
// AssertionError set.
const UniswapV3Native* unique_native_pool(const engine::Simulator& simulator) {
  const UniswapV3Native* found = nullptr;
  for (const auto& [id, protocol] : simulator.shared_state().protocols) {
    if (protocol->type_name() != "UniswapV3Native") continue;
    if (found) {
      PyErr_SetString(PyExc_AssertionError, kTooMany);
      return nullptr;
    }
    found = static_cast<const UniswapV3Native*>(protocol.get());
  }
  if (!found) PyErr_SetString(PyExc_AssertionError, kNoPool);
  return found;
}

const uniswap_v3::UniswapV3State& pool_state(const engine::Simulator& simulator, const UniswapV3Native& pool) {
  const auto& states = simulator.shared_state().protocol_states;
  const auto it = states.find(pool.id());
  const auto* state = it == states.end() ? nullptr : it->second->downcast<PoolProtocolState>();
  if (!state) throw Panic(kMissingState);
  return state->state();
}

constexpr const char* kTestCommonNames[] = {"simulator", "value"};
constexpr ArgumentSpec kAssert{"assert_protocol_native", nullptr, kTestCommonNames, 2, 2};

PyObject* assert_protocol_native(PyObject*, PyObject* const* parameters) {
  Borrow<SimulatorValue> simulator;
  if (!kSimulatorClass.borrow_shared(parameters[0], "simulator", simulator)) return nullptr;
  auto texts = expected_texts(parameters[1]);
  if (!texts) return nullptr;
  MethodSpan span(kTestCommonTarget, "assert_protocol_native");
  uniswap_v3::actions::ExpectedPoolState expected;
  for (auto [key, slot] : {std::pair{"sqrt_price_x96", &expected.sqrt_price_x96},
                           std::pair{"liquidity", &expected.liquidity}, std::pair{"tick", &expected.tick}}) {
    const auto it = texts->find(key);
    if (it == texts->end()) {
      PyErr_SetString(PyExc_KeyError, key);
      return nullptr;
    }
    *slot = it->second;
  }
  const UniswapV3Native* pool = unique_native_pool(*simulator->inner);
  if (!pool) return nullptr;
  auto checked = uniswap_v3::actions::assert_pool_state(pool_state(*simulator->inner, *pool), expected);
  if (!checked) {
    set_error_text(PyExc_AssertionError, checked.error().message());
    return nullptr;
  }
  span.returned([] { return std::string("()"); });
  Py_RETURN_NONE;
}

PyMethodDef kAssertDef{"assert_protocol_native",
                       as_cfunction(&fast_method<kAssert, assert_protocol_native>), METH_FASTCALL | METH_KEYWORDS,
                       "assert_protocol_native(simulator, value)\n--\n\n"};

}  // namespace

int init_test_common(PyObject* submodule) {
  PyObject* module_name = PyModule_GetNameObject(submodule);
  if (!module_name) return -1;
  PyObject* function = PyCFunction_NewEx(&kAssertDef, nullptr, module_name);
  Py_DECREF(module_name);
  if (!function) return -1;
  return add_object(submodule, kAssertDef.ml_name, function);
}

}  // namespace corvane::python
