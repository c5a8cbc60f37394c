// Wrapping user objects: adapters give a copy of their native value; any other object must have
// the required methods, is asked for its id once, and is told observable or not once.
#include "python/object_bindings.h"

#include <array>
#include <string>

#include "python/call_frame.h"
#include "python/native_factory.h"
#include "python/protocol_binding.h"
#include "python/simulator_classes.h"

namespace corvane::python {

namespace {

// Methods a Python protocol must expose as callables. The absence of any one of them rejects the
// object.
constexpr std::array kProtocolRequired{UserMethod::BuildTxPayload, UserMethod::ExecuteTx, UserMethod::ProtocolId};
constexpr std::array kGeneratorRequired{UserMethod::Next, UserMethod::GeneratorId};
// Optional group: only when all three are callable is the binding built as observable, and this is
// decided once, at wrapping.
constexpr std::array kObservable{UserMethod::Register, UserMethod::Describe, UserMethod::Observe};
// Optional group that marks a generator as a consumer, likewise decided once at wrapping.
constexpr std::array kConsumer{UserMethod::Initialize, UserMethod::Consume};

// Every method of the group present and callable; else the first failure.
template <std::size_t N>
tl::expected<void, ModuleError> check_callable_attrs(PyObject* object, const std::array<UserMethod, N>& group) {
  // Checked in array order, so the error concerns the first failing method. For a protocol with
  // BuildTxPayload but no ExecuteTx, the error is about ExecuteTx and ProtocolId is never checked.
  for (UserMethod method : group) {
    Owned value(PyObject_GetAttr(object, method_name(method)));
    // A missing attribute leaves a raised exception, which is taken out of the error indicator and
    // carried in the Binding error.
    if (!value) {
      Owned error(PyErr_GetRaisedException());
      return tl::make_unexpected(ModuleError::binding(error.get()));
    }
    // The attribute exists but is not callable; no Python exception is involved, so the error is
    // AttrNotCallable with the method's name.
    if (!PyCallable_Check(value.get())) {
      return tl::make_unexpected(
          ModuleError::named(ModuleErrorKind::AttrNotCallable, PyUnicode_AsUTF8(method_name(method))));
    }
  }
  return {};
}

template <std::size_t N>
bool has_group(PyObject* object, const std::array<UserMethod, N>& group) {
  auto checked = check_callable_attrs(object, group);
  // Optional groups are only probes: any Python error still pending after a failed probe is
  // cleared so it cannot surface in a later call.
  if (!checked && PyErr_Occurred()) PyErr_Clear();
  return checked.has_value();
}

// The text of `id()`, called once.
tl::expected<std::string, ModuleError> read_id(PyObject* object, UserMethod method) {
  // Called with no arguments; the result goes through str(), so a non-string id is accepted as its
  // text.
  auto called = call_user_method<0>(object, method, {});
  if (!called) return tl::make_unexpected(std::move(called.error()));
  Owned text(PyObject_Str(called->get()));
  Py_ssize_t size = 0;
  // A failed str() or UTF-8 conversion both leave an exception, which becomes a Binding error. The
  // explicit size keeps embedded NUL characters.
  const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
  if (!utf8) {
    Owned error(PyErr_GetRaisedException());
    return tl::make_unexpected(ModuleError::binding(error.get()));
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

ModuleError build_error(const std::string& text) {
  return ModuleError::text_source(ModuleErrorKind::SimulatorBuild, text, errors::debug_quote(text));
}

// Thin forwarders with the plain function-pointer shape that set_object_conversions takes.
tl::expected<engine::SharedProtocol, ModuleError> convert_protocol(PyObject* object) { return wrap_protocol(object); }
tl::expected<engine::SharedGenerator, ModuleError> convert_generator(PyObject* object) {
  return wrap_generator(object);
}

PyObject* protocol_object(const engine::Protocol& protocol) { return python_protocol_object(protocol); }

}  // namespace

tl::expected<engine::SharedProtocol, ModuleError> wrap_protocol(PyObject* object) {
  PyTypeObject* adapter = kProtocolAdapterClass.type();
  // Adapter instances skip the method checks and the id call: the native protocol is copied out.
  // The `adapter &&` test covers the case where the adapter type does not exist yet.
  if (adapter && PyObject_TypeCheck(object, adapter)) return protocol_of_adapter(object);
  if (auto checked = check_callable_attrs(object, kProtocolRequired); !checked) {
    return tl::make_unexpected(std::move(checked.error()));
  }
  auto text = read_id(object, UserMethod::ProtocolId);
  if (!text) return tl::make_unexpected(std::move(text.error()));
  // A protocol id may parse as an identifier or an address. Text that parses as neither fails as a
  // SimulatorBuild error quoting the parser's message.
  auto id = types::IdentifierOrAddr::from_str(*text);
  if (!id) return tl::make_unexpected(build_error(id.error().display()));
  // Observability is fixed here; methods added to the object afterwards are not seen.
  return engine::SharedProtocol(
      std::make_shared<ProtocolBinding>(PyRef(object), std::move(*id), has_group(object, kObservable)));
}

tl::expected<engine::SharedGenerator, ModuleError> wrap_generator(PyObject* object) {
  PyTypeObject* adapter = kTxGeneratorAdapterClass.type();
  if (adapter && PyObject_TypeCheck(object, adapter)) return generator_of_adapter(object);
  if (auto checked = check_callable_attrs(object, kGeneratorRequired); !checked) {
    return tl::make_unexpected(std::move(checked.error()));
  }
  auto text = read_id(object, UserMethod::GeneratorId);
  if (!text) return tl::make_unexpected(std::move(text.error()));
  // Unlike protocols, generator ids accept only the Identifier form.
  auto id = types::Identifier::make(*text);
  if (!id) return tl::make_unexpected(build_error(id.error().display()));
  return engine::SharedGenerator(std::make_shared<TxGeneratorBinding>(
      PyRef(object), std::move(*id), has_group(object, kObservable), has_group(object, kConsumer)));
}

PyObject* python_protocol_object(const engine::Protocol& protocol) {
  // The dynamic_cast tells wrapped Python protocols from native ones. The returned pointer is
  // borrowed from the binding, so it is valid only while that binding lives.
  const auto* binding = dynamic_cast<const ProtocolBinding*>(&protocol);
  return binding ? binding->inner() : nullptr;
}

void install_object_bindings() {
  // Both hooks must be installed before the builder or simulator converts any user object.
  set_object_conversions(&convert_protocol, &convert_generator);
  set_python_protocol_object(&protocol_object);
}

}  // namespace corvane::python
