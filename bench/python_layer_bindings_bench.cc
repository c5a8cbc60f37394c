// The engine's side of a call into a user object written in Python: one `next` of a Python
// generator and one `execute_tx` of a Python protocol (lending the views, building the argument
// objects, converting the result), each with a trivial Python body, beside the same call of a
// native generator and protocol. Also the stored form of a simulator with one Python protocol.
#include <Python.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "engine/engine_test_support.h"
#include "engine/simulator_forms.h"
#include "python/binding_forms.h"
#include "python/interpreter.h"
#include "python/object_payload.h"
#include "python/object_pickling.h"
#include "python/protocol_binding.h"
#include "python/tx_request.h"

namespace {

using namespace corvane::engine;           // NOLINT: the engine types
using namespace corvane::engine::testing;  // NOLINT: the test support's helpers
using corvane::python::PyObjectPayload;
using corvane::python::PyRef;

struct Fixture {
  PyObject* generator = nullptr;
  PyObject* protocol = nullptr;

  Fixture() {
    Py_InitializeEx(0);
    PyObject* sys_path = PySys_GetObject("path");
    PyObject* site = PyUnicode_FromString(CORVANE_SITE_PACKAGES);  // dill
    PyList_Append(sys_path, site);
    Py_DECREF(site);
    corvane::python::install_object_payload_readers();
    corvane::python::register_binding_forms();
    PyObject* globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* done = PyRun_String(
        "class Gen:\n"
        "    def id(self):\n"
        "        return 'gen'\n"
        "    def next(self, clock, state, metrics):\n"
        "        return ([], None)\n"
        "class Proto:\n"
        "    def id(self):\n"
        "        return 'proto'\n"
        "    def build_tx_payload(self, source, sender, args):\n"
        "        return None\n"
        "    def execute_tx(self, clock, state, tx):\n"
        "        return None\n"
        "gen = Gen()\n"
        "proto = Proto()\n",
        Py_file_input, globals, globals);
    if (!done) PyErr_Print();
    Py_XDECREF(done);
    generator = PyDict_GetItemString(globals, "gen");
    protocol = PyDict_GetItemString(globals, "proto");
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

class EveryBlock final : public TxGenerator {
 public:
  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<EveryBlock>(*this); }
  std::string debug() const override { return "EveryBlock"; }
  const corvane::types::Identifier& id() const noexcept override { return id_; }
  tl::expected<BlockHint, EngineError> next(const SimulationClock& clock, SharedState&, const std::vector<TxRequest>&,
                                            const ObserverOutputs&, std::vector<TxRequest>&) override {
    return BlockHint{clock.current_block() + 1};
  }
  std::string_view type_name() const noexcept override { return "EveryBlock"; }

 private:
  corvane::types::Identifier id_ = ident("every");
};

// Arg 1: the Python generator; 0: a native one.
void BM_GeneratorNext(benchmark::State& state) {
  Fixture& f = fixture();
  std::shared_ptr<TxGenerator> generator;
  if (state.range(0)) {
    generator = std::make_shared<corvane::python::TxGeneratorBinding>(PyRef(f.generator), ident("gen"), false, false);
  } else {
    generator = std::make_shared<EveryBlock>();
  }
  SharedState shared = make_state({});
  auto time = std::make_shared<const corvane::clock::SimulationTime>(block_range(0, std::nullopt));
  const SimulationClock clock(time, 0);
  const std::vector<TxRequest> mem_pool;
  const ObserverOutputs outputs;
  std::vector<TxRequest> out;
  for (auto _ : state) {
    auto hint = generator->next(clock, shared, mem_pool, outputs, out);
    benchmark::DoNotOptimize(hint);
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GeneratorNext)->ArgName("python")->Arg(1)->Arg(0);

// The `TxRequest` made by
// `TxRequest.new_random("weth_usdc", "trader", {"name": "swap", "args": {"amount0_in": "0.01"}})`
// (a new reference; nullptr with the error printed).
PyObject* swap_request() {
  fixture();
  corvane::python::PyTxRequest value;
  value.protocol = "weth_usdc";
  value.source = "trader";
  value.sender = corvane::types::SharedStr(corvane::ledger::AddressBook::address_of("trader").to_checksum());
  PyObject* payload = Py_BuildValue("{s:s,s:{s:s}}", "name", "swap", "args", "amount0_in", "0.01");
  value.payload = PyRef(payload);
  Py_DECREF(payload);
  PyObject* request = corvane::python::new_tx_request(std::move(value));
  if (!request) PyErr_Print();
  return request;
}

// The binding of one request a Python generator returns: `swap_request()` read and turned into
// the engine's request (the payload the generic payload the pool reads), in two steps, as the
// requests of a result with several.
void BM_RequestBinding(benchmark::State& state) {
  PyObject* request = swap_request();
  if (!request) {
    state.SkipWithError("no TxRequest");
    return;
  }
  // As the engine binds requests: inside an attached call, where references are released at once.
  corvane::python::Attach attach;
  for (auto _ : state) {
    auto record = corvane::python::extract_tx_request(request);
    if (!record) std::abort();
    auto converted = corvane::python::tx_request_into_engine(std::move(*record));
    if (!converted) std::abort();
    benchmark::DoNotOptimize(converted);
  }
  Py_DECREF(request);
}
BENCHMARK(BM_RequestBinding);

// The same request bound as the one request of a result: in one step, without a copy, appended
// to the block's list as a generator's request is (the list is emptied at every iteration, so the
// request is made and dropped each time, as above).
void BM_OneRequestBinding(benchmark::State& state) {
  PyObject* request = swap_request();
  if (!request) {
    state.SkipWithError("no TxRequest");
    return;
  }
  corvane::python::Attach attach;
  std::vector<TxRequest> out;
  for (auto _ : state) {
    out.clear();
    auto converted = corvane::python::own_tx_request_into(request, out);
    if (!converted || !*converted) std::abort();
    benchmark::DoNotOptimize(out.data());
  }
  Py_DECREF(request);
}
BENCHMARK(BM_OneRequestBinding);

// The same for requests whose payload dicts are read once each (a generator that builds its
// payload at every block): 1,024 requests, each with a dict of its own, bound in turns, so that
// no dict is read again while its last reading is remembered and none is copied from it.
void BM_OneRequestBindingNewDict(benchmark::State& state) {
  std::vector<PyObject*> requests;
  for (int i = 0; i < 1024; ++i) {
    PyObject* request = swap_request();
    if (!request) {
      state.SkipWithError("no TxRequest");
      break;
    }
    requests.push_back(request);
  }
  if (requests.size() == 1024) {
    corvane::python::Attach attach;
    std::vector<TxRequest> out;
    std::size_t next = 0;
    for (auto _ : state) {
      out.clear();
      auto converted = corvane::python::own_tx_request_into(requests[next], out);
      if (!converted || !*converted) std::abort();
      benchmark::DoNotOptimize(out.data());
      next = (next + 1) % requests.size();
    }
  }
  for (PyObject* request : requests) Py_DECREF(request);
}
BENCHMARK(BM_OneRequestBindingNewDict);

// Arg 1: the Python protocol (the request carries a Python payload); 0: a native protocol. 1000
// calls per execution context, so that the context's set-up is negligible.
void BM_ProtocolExecuteTx(benchmark::State& state) {
  Fixture& f = fixture();
  const EthAddr sender = corvane::ledger::AddressBook::address_of("alice");
  SharedProtocol protocol;
  TxRequest prototype = request("proto", "gen", 0.0, sender);
  if (state.range(0)) {
    protocol = std::make_shared<corvane::python::ProtocolBinding>(PyRef(f.protocol), pid("proto"), false);
    prototype.payload = std::make_unique<PyObjectPayload>(PyRef(Py_None));
  } else {
    protocol = std::make_shared<CreditProtocol>("proto");
  }
  corvane::ledger::AddressBook book;
  (void)book.create_wallet(corvane::types::SharedStr("alice"), make_wallet("alice", {{"USDC", "1000", 6}}));
  SharedState shared = make_state({protocol}, std::move(book));
  auto time = std::make_shared<const corvane::clock::SimulationTime>(block_range(0, std::nullopt));
  const SimulationClock clock(time, 0);
  std::uint64_t calls = 0;
  for (auto _ : state) {
    (void)shared.execute_revertible([&](SharedStateCtx& ctx) -> tl::expected<void, ChainedError> {
      for (int i = 0; i < 1000; ++i) (void)protocol->execute_tx(clock, ctx, TxRequest(prototype));
      return {};
    });
    calls += 1000;
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProtocolExecuteTx)->ArgName("python")->Arg(1)->Arg(0);

Simulator python_protocol_simulator() {
  Fixture& f = fixture();
  auto protocol = std::make_shared<corvane::python::ProtocolBinding>(PyRef(f.protocol), pid("proto"), false);
  return Simulator(block_range(0, 1000), make_state({protocol}));
}

void BM_ToJsonWithPythonProtocol(benchmark::State& state) {
  Simulator sim = python_protocol_simulator();
  std::size_t bytes = 0;
  for (auto _ : state) {
    corvane::python::PickleDocument document(corvane::python::PickleDocument::Mode::Pickle);
    std::string text = simulator_to_json(sim);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ToJsonWithPythonProtocol);

void BM_FromJsonWithPythonProtocol(benchmark::State& state) {
  std::string text;
  {
    corvane::python::PickleDocument document(corvane::python::PickleDocument::Mode::Pickle);
    text = "{\"inner\":" + simulator_to_json(python_protocol_simulator()) + "}";
  }
  for (auto _ : state) {
    corvane::python::PickleDocument document(corvane::python::PickleDocument::Mode::Pickle);
    auto back = py_simulator_from_json(text);
    if (!back) state.SkipWithError(back.error().to_string().c_str());
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_FromJsonWithPythonProtocol);

}  // namespace
