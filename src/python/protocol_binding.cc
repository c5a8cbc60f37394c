// `ProtocolBinding`: `execute_tx(clock, state, tx)` of a user object for each request it is sent.
#include "python/protocol_binding.h"

#include <fmt/format.h>

#include "engine/shared_state.h"
#include "python/call_frame.h"
#include "python/interpreter.h"
#include "python/object_bindings.h"
#include "python/panic.h"
#include "python/python_content.h"
#include "python/shared_state_views.h"
#include "python/tracing.h"
#include "python/tx_request.h"

namespace corvane::python {

std::unique_ptr<engine::Protocol> ProtocolBinding::clone() const {
  // The interpreter must be attached before the copy, which copies `inner_` and with it the
  // reference to the object.
  require_attached();
  return std::make_unique<ProtocolBinding>(*this);
}

std::string ProtocolBinding::debug() const {
  // The doubled braces are fmt escapes. The object appears as its address, so no Python call is
  // made.
  return fmt::format("ProtocolBinding {{ inner: Py({}), id: {}, is_observable: {} }}",
                     static_cast<const void*>(inner_.get()), id_.debug(), observable_);
}

// The engine-side state is always an EmptyState.
engine::BoxedState ProtocolBinding::initial_state() const { return std::make_unique<engine::EmptyState>(); }

tl::expected<void, errors::ChainedError> ProtocolBinding::execute_tx(const engine::SimulationClock& clock,
                                                                     engine::SharedStateCtx& ctx,
                                                                     ledger::TxRequest&& request) {
  MethodSpan span(kTarget, "execute_tx");
  // Both the span and the attachment live past the inner lambda, so the result is recorded while
  // still attached.
  Attach attach;
  auto result = [&]() -> tl::expected<void, errors::ChainedError> {
    // The loans are scoped to the lambda and end when it returns, before the span records the
    // result.
    KeptLoan<KeptArguments::CtxGuard> ctx_loan(execute_arguments_);
    KeptLoan<KeptArguments::ClockGuard> clock_loan(execute_arguments_);
    Owned py_clock(execute_arguments_.clock(clock, clock_loan.guard()));
    // A request that cannot be converted returns before the user method runs; the clock view made
    // just above is simply dropped.
    auto tx = tx_request_from_engine(std::move(request));
    if (!tx) return tl::make_unexpected(general_error(tx.error()));
    Owned py_ctx(execute_arguments_.revertible_shared_state(ctx, ctx_loan.guard()));
    // Arguments go in the order clock, state, request. The method's return value is ignored: only
    // a failed call matters.
    auto called = call_user_method<3>(inner_.get(), UserMethod::ExecuteTx,
                                      {std::move(py_clock), std::move(py_ctx), Owned(new_tx_request(std::move(*tx)))});
    if (!called) return tl::make_unexpected(general_error(called.error()));
    return {};
  }();
  // Records `Ok(())`, or `Err(` followed by the error's debug form.
  span.returned([&] { return result ? std::string("Ok(())") : "Err(" + result.error().debug() + ")"; });
  return result;
}

tl::expected<ledger::TxRequest, errors::ChainedError> ProtocolBinding::build_tx_payload(
    const types::Identifier& source, const ledger::EthAddr& sender, const records::Content& args) {
  MethodSpan span(kTarget, "build_tx_payload");
  Attach attach;
  // The inner lambda keeps ModuleError, so the span sees it before it is turned into a
  // ChainedError once, at the end.
  auto result = [&]() -> tl::expected<ledger::TxRequest, ModuleError> {
    Owned py_args(content_to_python(args));
    // A failed conversion leaves an exception pending; it is taken and its text becomes a
    // Pythonize error, with the quoted text as source.
    if (!py_args) {
      Owned error(PyErr_GetRaisedException());
      const std::string text = python_exception_text(error.get());
      return tl::make_unexpected(ModuleError::text_source(ModuleErrorKind::Pythonize, text, errors::debug_quote(text)));
    }
    // The sender reaches Python as its checksummed text.
    const std::string address = sender.to_checksum();
    auto called = call_user_method<3>(
        inner_.get(), UserMethod::BuildTxPayload,
        {Owned(PyUnicode_FromStringAndSize(source.as_str().data(), static_cast<Py_ssize_t>(source.as_str().size()))),
         Owned(PyUnicode_FromStringAndSize(address.data(), static_cast<Py_ssize_t>(address.size()))),
         std::move(py_args)});
    if (!called) return tl::make_unexpected(std::move(called.error()));
    // A return that is not a TxRequest fails here. For example, returning None gives the binding
    // error "'NoneType' object cannot be cast as 'TxRequest'".
    if (!kTxRequestClass.cast(called->get())) {
      Owned error(PyErr_GetRaisedException());
      return tl::make_unexpected(ModuleError::binding(error.get()));
    }
    auto record = extract_tx_request(called->get());
    if (!record) {
      Owned error(PyErr_GetRaisedException());
      return tl::make_unexpected(ModuleError::binding(error.get()));
    }
    // Conversion into the engine can still fail. A sender of `'nohex'` fails here with a parsing
    // error.
    return tx_request_into_engine(std::move(*record));
  }();
  span.returned([&] { return result ? "Ok(" + result->debug() + ")" : "Err(" + result.error().debug() + ")"; });
  if (!result) return tl::make_unexpected(general_error(result.error()));
  return std::move(*result);
}

// The registration, describe and observe calls go through shared call helpers, passing kTarget.
tl::expected<fields::ObservableRegistration, errors::ChainedError> ProtocolBinding::registration() const {
  return call_register(inner_.get(), kTarget);
}

tl::expected<engine::ObservableDescription, errors::ChainedError> ProtocolBinding::describe(
    const fields::SimulatorRegistry& registry) const {
  return call_describe(inner_.get(), registry, kTarget);
}

tl::expected<engine::Observations, errors::ChainedError> ProtocolBinding::observe(const engine::FieldSet* filter,
                                                                                  const engine::SimulationClock& clock,
                                                                                  const engine::SharedStateRef& state) {
  return call_observe(inner_.get(), filter, clock, state, kTarget);
}

}  // namespace corvane::python
