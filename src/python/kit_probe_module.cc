// `_corvane_kit_probe`: a test-only extension module whose small classes are made with the class
// kit, so that pytest can show the kit's rules on live instances while the module's own classes
// are still being filled in. It is built into the build tree only and never installed.
#include <Python.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "market/data/client.h"
#include "owned_refs/owned_refs.h"
#include "python/class_kit.h"
#include "python/initial_state.h"
#include "python/lending.h"
#include "python/module_kit.h"
#include "python/panic.h"
#include "python/spot_classes.h"
#include "python/time_classes.h"
#include "python/wallet_classes.h"

namespace corvane::python {
namespace {

// --- Counter: borrows, properties, item assignment --------------------------------------------

struct Counter {
  long value = 0;
  double order = 0.0;
};

extern PyClass<Counter> kCounter;

constexpr const char* kCounterNames[] = {"start", "step"};
constexpr ArgumentSpec kCounterNew{"__new__", "Counter", kCounterNames, 2, 1};

PyObject* counter_new(PyTypeObject* subtype, PyObject* const* parameters) {
  auto start = convert_i64(parameters[0], "start");
  if (!start) return nullptr;
  return kCounter.new_instance(Counter{static_cast<long>(*start), 0.0}, subtype);
}

// Calls `callback` while holding a borrow of the instance (exclusive or shared).
template <bool Exclusive>
PyObject* counter_holding(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Counter> keeper;
    if (!(Exclusive ? kCounter.borrow_exclusive(self, nullptr, keeper) : kCounter.borrow_shared(self, nullptr, keeper))) {
      return nullptr;
    }
    return PyObject_CallNoArgs(callback);
  });
}

PyObject* get_value(const Counter& c) { return PyLong_FromLong(c.value); }
PyObject* get_order(const Counter& c) { return PyFloat_FromDouble(c.order); }
std::optional<std::int64_t> to_value(PyObject* o, const char* name) { return convert_i64(o, name); }
std::optional<double> to_order(PyObject* o, const char* name) { return convert_f64(o, name); }
void set_value(Counter& c, std::int64_t&& v) { c.value = static_cast<long>(v); }
void set_order(Counter& c, double&& v) { c.order = v; }

PyObject* counter_subscript(PyObject* self, PyObject* key) {
  return guarded([&]() -> PyObject* {
    Borrow<Counter> keeper;
    if (!kCounter.borrow_shared(self, nullptr, keeper)) return nullptr;
    const long index = PyLong_AsLong(key);
    if (index == -1 && PyErr_Occurred()) return nullptr;
    return PyLong_FromLong(keeper->value + index);
  });
}

int counter_assign(PyObject* self, PyObject*, PyObject* value) {
  Borrow<Counter> keeper;
  if (!kCounter.borrow_exclusive(self, nullptr, keeper)) return -1;
  const long number = PyLong_AsLong(value);
  if (number == -1 && PyErr_Occurred()) return -1;
  keeper->value = number;
  return 0;
}

PyMethodDef kCounterMethods[] = {
    {"with_exclusive", &counter_holding<true>, METH_O, "with_exclusive($self, callback)\n--\n\n"},
    {"with_shared", &counter_holding<false>, METH_O, "with_shared($self, callback)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
PyGetSetDef kCounterGetSet[] = {
    {"value", &property_get<Counter, kCounter, get_value>,
     &property_set<Counter, kCounter, std::int64_t, to_value, set_value>, nullptr, const_cast<char*>("value")},
    {"order", &property_get<Counter, kCounter, get_order>,
     &property_set<Counter, kCounter, double, to_order, set_order>, nullptr, const_cast<char*>("order")},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
const ClassSpec kCounterSpec{"Counter",
                             "_corvane_kit_probe",
                             "Counter(start, step=1)\n--\n\n",
                             false,
                             false,
                             nullptr,
                             kCounterMethods,
                             kCounterGetSet,
                             {{Py_tp_new, reinterpret_cast<void*>(&constructor<kCounterNew, counter_new>)},
                              {Py_mp_subscript, reinterpret_cast<void*>(&counter_subscript)},
                              {Py_mp_ass_subscript, reinterpret_cast<void*>(&item_assignment<counter_assign>)}}};
PyClass<Counter> kCounter{kCounterSpec};

// --- Bound: a thread-bound class ----------------------------------------------------------------

struct Nothing {};
extern PyClass<Nothing> kBound;

constexpr const char* kNoNames[] = {nullptr};
constexpr ArgumentSpec kBoundNew{"__new__", "Bound", kNoNames, 0, 0};

PyObject* bound_new(PyTypeObject* subtype, PyObject* const*) { return kBound.new_instance(Nothing{}, subtype); }

PyObject* bound_touch(PyObject* self) {
  Borrow<Nothing> keeper;
  if (!kBound.borrow_exclusive(self, nullptr, keeper)) return nullptr;
  Py_RETURN_NONE;
}

PyMethodDef kBoundMethods[] = {
    {"touch", &noargs_method<bound_touch>, METH_NOARGS, "touch($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
const ClassSpec kBoundSpec{"Bound",
                           "_corvane_kit_probe",
                           "Bound()\n--\n\n",
                           false,
                           false,
                           "_corvane_kit_probe::Bound",
                           kBoundMethods,
                           nullptr,
                           {{Py_tp_new, reinterpret_cast<void*>(&constructor<kBoundNew, bound_new>)}}};
PyClass<Nothing> kBound{kBoundSpec};

// --- Lent: a view of a value lent for one call ----------------------------------------------------

using Handle = owned_refs::OwnedRefMut<Counter>;
extern PyClass<Handle> kLent;

PyObject* lent_get(PyObject* self) {
  Borrow<Handle> keeper;
  if (!kLent.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto view = lend_read(*keeper);
  if (!view) return nullptr;
  return PyLong_FromLong((*view)->value);
}

// Holds a write view while it calls `callback`, then stores the number it returned.
PyObject* lent_set_from(PyObject* self, PyObject* callback) {
  return guarded([&]() -> PyObject* {
    Borrow<Handle> keeper;
    if (!kLent.borrow_shared(self, nullptr, keeper)) return nullptr;
    auto view = lend_write(*keeper);
    if (!view) return nullptr;
    PyObject* result = PyObject_CallNoArgs(callback);
    if (!result) return nullptr;
    const long number = PyLong_AsLong(result);
    Py_DECREF(result);
    if (number == -1 && PyErr_Occurred()) return nullptr;
    (*view)->value = number;
    Py_RETURN_NONE;
  });
}

PyMethodDef kLentMethods[] = {
    {"get", &noargs_method<lent_get>, METH_NOARGS, "get($self)\n--\n\n"},
    {"set_from", &lent_set_from, METH_O, "set_from($self, callback)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};
const ClassSpec kLentSpec{"Lent", "_corvane_kit_probe", "", false, false, nullptr, kLentMethods};
PyClass<Handle> kLent{kLentSpec};

// --- Module functions ----------------------------------------------------------------------------

// lend(value, callback): lends a counter holding `value` to `callback` as two objects sharing the
// loan, ends the loan when the callback returns, and returns (callback's result, value after).
PyObject* lend(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 2) {
      PyErr_SetString(PyExc_TypeError, "lend(value, callback)");
      return nullptr;
    }
    auto value = convert_i64(args[0], "value");
    if (!value) return nullptr;
    Counter counter{static_cast<long>(*value), 0.0};
    PyObject* result = nullptr;
    {
      auto [guard, handle] = owned_refs::RefMutGuard<Counter>::make(counter);
      PyObject* first = kLent.new_instance(handle);
      PyObject* second = first ? kLent.new_instance(handle) : nullptr;
      if (second) result = PyObject_CallFunctionObjArgs(args[1], first, second, nullptr);
      Py_XDECREF(first);
      Py_XDECREF(second);
    }
    if (!result) return nullptr;
    return Py_BuildValue("(Nl)", result, counter.value);
  });
}

PyObject* panic(PyObject*, PyObject* text) {
  return guarded([&]() -> PyObject* {
    auto message = convert_str(text, "text");
    if (!message) return nullptr;
    throw Panic(*message);
  });
}

// --- The time and spot classes over market data of the test's own --------------------------------
//
// This module carries its own copies of the classes (its own type objects, named as the module's
// classes): here a test can lend a simulation time to a clock, as the engine does around each call
// of a user object, and can install a market-data client that answers from the test's rows.

// Pools listed by pair text ("ETH/USDC") and blocks as (number, unix seconds), served in the order
// given (by number within the queried range; by date-time all of them).
class TestMarketData final : public market::data::MarketDataClient {
 public:
  TestMarketData(std::vector<std::string> pairs, std::vector<std::pair<std::uint64_t, std::int64_t>> blocks)
      : pairs_(std::move(pairs)), blocks_(std::move(blocks)) {}

  tl::expected<std::vector<market::data::TokenPairPoolsRow>, errors::ChainedError> token_pair_pools(
      const market::data::TokenPairPoolsQuery& query) override {
    std::vector<market::data::TokenPairPoolsRow> rows;
    const std::string quote = query.token1.value_or("");
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
      if (pairs_[i] != query.token0 + "/" + quote) continue;
      market::data::TokenPairPoolsRow row;
      row.pool_address[19] = static_cast<std::uint8_t>(i + 1);
      row.token0_symbol = query.token0;
      row.token1_symbol = quote;
      row.total_value_locked_usd = 1.0;
      rows.push_back(row);
    }
    return rows;
  }
  tl::expected<std::optional<market::data::PoolInfo>, errors::ChainedError> pool_info(
      const market::data::PoolInfoQuery&) override {
    return market::data::PoolInfo{500, 18, 6};
  }
  tl::expected<std::optional<std::vector<market::data::ExchangeRateRow>>, errors::ChainedError> pool_exchange_rate(
      const market::data::ExchangeRateQuery&) override {
    return std::vector<market::data::ExchangeRateRow>{};
  }
  tl::expected<std::vector<market::data::BlockRow>, errors::ChainedError> blocks_by_number(
      std::uint64_t begin, std::optional<std::uint64_t> end) override {
    std::vector<market::data::BlockRow> rows;
    for (const auto& [number, seconds] : blocks_) {
      if (number >= begin && (!end || number <= *end)) rows.push_back({number, records::DateTime{seconds, 0}});
    }
    return rows;
  }
  tl::expected<std::vector<market::data::BlockRow>, errors::ChainedError> blocks_by_timestamp(
      records::DateTime begin, std::optional<records::DateTime> end) override {
    std::vector<market::data::BlockRow> rows;
    // Served as given, the bounds unchecked: a service may answer with blocks outside them.
    (void)begin;
    (void)end;
    for (const auto& [number, seconds] : blocks_) rows.push_back({number, records::DateTime{seconds, 0}});
    return rows;
  }

 private:
  std::vector<std::string> pairs_;
  std::vector<std::pair<std::uint64_t, std::int64_t>> blocks_;
};

// install_market_data(pairs, blocks): the process's market-data client from now on.
PyObject* install_market_data(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    std::vector<std::string> pairs;
    std::vector<std::pair<std::uint64_t, std::int64_t>> blocks;
    if (nargs != 2 || !PyList_Check(args[0]) || !PyList_Check(args[1])) {
      PyErr_SetString(PyExc_TypeError, "install_market_data(pairs: list, blocks: list)");
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args[0]); ++i) {
      auto text = convert_str(PyList_GET_ITEM(args[0], i), "pairs");
      if (!text) return nullptr;
      pairs.push_back(*text);
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args[1]); ++i) {
      unsigned long long number = 0;
      long long seconds = 0;
      if (!PyArg_ParseTuple(PyList_GET_ITEM(args[1], i), "KL", &number, &seconds)) return nullptr;
      blocks.emplace_back(number, seconds);
    }
    market::data::install_shared_client(std::make_shared<TestMarketData>(std::move(pairs), std::move(blocks)));
    Py_RETURN_NONE;
  });
}

// lend_clock(simulation_time, block, callback): lends the time's value to a new clock at `block`
// for the length of callback(clock), then ends the loan; returns the callback's result.
PyObject* lend_clock(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  return guarded([&]() -> PyObject* {
    if (nargs != 3) {
      PyErr_SetString(PyExc_TypeError, "lend_clock(simulation_time, block, callback)");
      return nullptr;
    }
    std::optional<clock::SimulationTime> time;
    {
      Borrow<SimulationTimeSlot> keeper;
      if (!kSimulationTimeClass.borrow_shared(args[0], "simulation_time", keeper)) return nullptr;
      time = keeper->time;
    }
    if (!time) {
      PyErr_SetString(PyExc_ValueError, kUninitializedSimulationTime);
      return nullptr;
    }
    auto block = convert_u64(args[1], "block");
    if (!block) return nullptr;
    auto [guard, handle] = owned_refs::RefGuard<clock::SimulationTime>::make(*time);
    PyObject* clock = new_simulation_clock(handle, *block);
    if (!clock) return nullptr;
    PyObject* result = PyObject_CallOneArg(args[2], clock);
    Py_DECREF(clock);
    return result;  // the guard ends the loan on the way out
  });
}

// read_initial_state(value): the kind a pool's initial-state value selects ("Custom" or
// "Historical"), or the reader's PythonizeError.
PyObject* read_initial_state(PyObject*, PyObject* value) {
  return guarded([&]() -> PyObject* {
    auto state = initial_state_from_python(value);
    if (!state) return nullptr;
    return PyUnicode_FromString(state->index() == 0 ? "Custom" : "Historical");
  });
}

// take_simulation_time(simulation_time): empties the object as the simulator builder does when it
// takes the value; returns its repr.
PyObject* take_simulation_time(PyObject*, PyObject* object) {
  return guarded([&]() -> PyObject* {
    Borrow<SimulationTimeSlot> keeper;
    if (!kSimulationTimeClass.borrow_exclusive(object, "simulation_time", keeper)) return nullptr;
    auto taken = std::exchange(keeper->time, std::nullopt);
    if (!taken) {
      PyErr_SetString(PyExc_ValueError, kUninitializedSimulationTime);
      return nullptr;
    }
    return PyUnicode_FromString(taken->debug().c_str());
  });
}

// through_engine(wallet): the wallet handed to the engine and back, as the shared-state views do.
PyObject* through_engine(PyObject*, PyObject* object) {
  return guarded([&]() -> PyObject* {
    auto copy = kWalletClass.convert_copy(object, "wallet");
    if (!copy) return nullptr;
    auto engine = into_engine_wallet(*copy);
    if (!engine) return nullptr;
    auto back = from_engine_wallet(*engine);
    if (!back) return nullptr;
    return create_wallet_object(std::move(*back));
  });
}

PyMethodDef kFunctions[] = {
    {"through_engine", &through_engine, METH_O, nullptr},
    {"take_simulation_time", &take_simulation_time, METH_O, nullptr},
    {"read_initial_state", &read_initial_state, METH_O, nullptr},
    {"install_market_data", as_cfunction(&install_market_data), METH_FASTCALL, nullptr},
    {"lend_clock", as_cfunction(&lend_clock), METH_FASTCALL, nullptr},
    {"lend", as_cfunction(&lend), METH_FASTCALL, nullptr},
    {"panic", &panic, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kProbeModule{PyModuleDef_HEAD_INIT, "_corvane_kit_probe", nullptr, 0, kFunctions,
                         nullptr,             nullptr,                nullptr, nullptr};

}  // namespace
}  // namespace corvane::python

PyMODINIT_FUNC PyInit__corvane_kit_probe() {
  using namespace corvane::python;
  return guarded([]() -> PyObject* {
    PyObject* module = PyModule_Create(&kProbeModule);
    if (!module) return nullptr;
    if (register_class(module, kCounter.cell()) < 0 || register_class(module, kBound.cell()) < 0 ||
        register_class(module, kLent.cell()) < 0 || register_class(module, kSimulationTimeClass.cell()) < 0 ||
        register_class(module, kSimulationClockClass.cell()) < 0 ||
        register_class(module, kRefSimulationTimeClass.cell()) < 0 ||
        register_class(module, kSpotOracleBuilderClass.cell()) < 0 ||
        register_class(module, kSharedStateBuilderClass.cell()) < 0 ||
        register_class(module, kWalletClass.cell()) < 0 || register_class(module, kTokenMetadataClass.cell()) < 0 ||
        add_object(module, "PanicException", Py_NewRef(panic_exception_type())) < 0) {
      Py_DECREF(module);
      return nullptr;
    }
    return module;
  });
}
