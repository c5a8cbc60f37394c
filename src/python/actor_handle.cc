// `ActorHandle`: sends requests on behalf of one actor. The queue is shared with the engine's
// actor, which empties it whenever the engine collects the requests of a block.
#include <string>
#include <utility>
#include <vector>

#include "python/actor_classes.h"
#include "python/class_cells.h"
#include "python/tracing.h"
#include "python/tx_request.h"

namespace corvane::python {

namespace {

// The tracing target each handle method's span is recorded under.
constexpr const char* kActorHandleTarget = "corvane::actor_handle";

// The item converter for `submit_txs`, given no argument name.
std::optional<PyTxRequest> tx_request_item(PyObject* item) {
  return kTxRequestClass.convert_copy(item, nullptr);
}

// Converts every request first: one that fails raises its module error and nothing is queued.
std::optional<std::vector<ledger::TxRequest>> into_engine(std::vector<PyTxRequest> requests) {
  // Converted requests are gathered here, and nothing reaches the queue until every one has
  // converted.
  std::vector<ledger::TxRequest> out;
  out.reserve(requests.size());
  for (auto& request : requests) {
    auto converted = tx_request_into_engine(std::move(request));
    if (!converted) {
      // The failing request's error is raised as the module error, and the requests already
      // converted are dropped.
      raise(converted.error());
      return std::nullopt;
    }
    out.push_back(std::move(*converted));
  }
  return out;
}

constexpr const char* kTxNames[] = {"tx"};
constexpr ArgumentSpec kSubmitTx{"submit_tx", "ActorHandle", kTxNames, 1, 1};

// A single request goes through the same all-or-nothing conversion as a list, as a one-element
// vector.
PyObject* submit_tx(PyObject* self, PyObject* const* parameters) {
  Borrow<ActorHandleValue> keeper;
  if (!kActorHandleClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto request = kTxRequestClass.convert_copy(parameters[0], "tx");
  if (!request) return nullptr;
  MethodSpan span(kActorHandleTarget, "submit_tx");
  std::vector<PyTxRequest> one;
  one.push_back(std::move(*request));
  auto converted = into_engine(std::move(one));
  if (!converted) return nullptr;
  // `front()` is the one converted request, since `into_engine` returns a vector the size of its
  // input on success.
  keeper->handle.submit_tx(std::move(converted->front()));
  Py_RETURN_NONE;
}

constexpr const char* kTxsNames[] = {"txs"};
constexpr ArgumentSpec kSubmitTxs{"submit_txs", "ActorHandle", kTxsNames, 1, 1};

// The whole sequence is converted before anything is queued, so one bad item queues none of the
// requests.
PyObject* submit_txs(PyObject* self, PyObject* const* parameters) {
  Borrow<ActorHandleValue> keeper;
  if (!kActorHandleClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  auto requests = convert_sequence<PyTxRequest, &tx_request_item>(parameters[0], "txs");
  if (!requests) return nullptr;
  MethodSpan span(kActorHandleTarget, "submit_txs");
  auto converted = into_engine(std::move(*requests));
  if (!converted) return nullptr;
  keeper->handle.submit_txs(std::move(*converted));
  Py_RETURN_NONE;
}

PyObject* pending_tx_count(PyObject* self) {
  Borrow<ActorHandleValue> keeper;
  if (!kActorHandleClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kActorHandleTarget, "pending_tx_count");
  // The count falls back when the engine empties the shared queue at each block's collection.
  return PyLong_FromSize_t(keeper->handle.pending_tx_count());
}

PyObject* handle_get_name(PyObject* self) {
  Borrow<ActorHandleValue> keeper;
  if (!kActorHandleClass.borrow_shared(self, nullptr, keeper)) return nullptr;
  MethodSpan span(kActorHandleTarget, "get_name");
  const std::string_view name = keeper->handle.get_name().as_str();
  // The explicit length is needed because a `string_view` need not end in a NUL.
  return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
}

PyMethodDef kActorHandleMethods[] = {
    {"get_name", &noargs_method<handle_get_name>, METH_NOARGS, "get_name($self)\n--\n\n"},
    {"submit_tx", as_cfunction(&fast_method<kSubmitTx, submit_tx>), kFastKeywords, "submit_tx($self, tx)\n--\n\n"},
    {"submit_txs", as_cfunction(&fast_method<kSubmitTxs, submit_txs>), kFastKeywords, "submit_txs($self, txs)\n--\n\n"},
    {"pending_tx_count", &noargs_method<pending_tx_count>, METH_NOARGS, "pending_tx_count($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr}};

// No constructor: handles are made only by `SimulatorBuilder.add_actor`.
const ClassSpec kActorHandleSpec = catalogue_spec("ActorHandle", kActorHandleMethods);

}  // namespace

PyClass<ActorHandleValue> kActorHandleClass{kActorHandleSpec};

// Handles are made only here, with no subtype.
PyObject* new_actor_handle(engine::ActorHandle handle) {
  return kActorHandleClass.new_instance(ActorHandleValue{std::move(handle)});
}

}  // namespace corvane::python
