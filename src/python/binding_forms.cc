/*
 * Defines the stored record forms of Python protocol and transaction-generator bindings and
 * registers them with the engine's tagged stored-form families. Each form holds the user object as
 * a PickledObject, whose codec writes it with write_pickled and reads it back with read_pickled,
 * next to the binding's id and flags. The Describe specializations give each record its name and
 * field order. The two adapters turn a live binding into its form and a read form back into a
 * binding. register_binding_forms runs both registrations once per process and returns the
 * combined result on every call.
 */
#include "python/binding_forms.h"

#include <memory>
#include <utility>

#include "engine/tagged_forms.h"
#include "python/object_pickling.h"
#include "python/protocol_binding.h"
#include "records/record.h"
#include "type_records/codecs.h"

namespace corvane::python {

// The user object inside a stored binding: written as its pickle, read by unpickling.
struct PickledObject {
  // Filled on reading with the newly unpickled object; on writing, its object is what gets
  // pickled.
  PyRef object;
};

struct ProtocolBindingForm {
  PickledObject inner;
  types::IdentifierOrAddr id;
  bool is_observable = false;
};

struct TxGeneratorBindingForm {
  PickledObject inner;
  types::Identifier id;
  bool is_observable = false;
  bool is_observable_consumer = false;
};

}  // namespace corvane::python

namespace corvane::records {

template <>
struct Codec<python::PickledObject> {
  template <class W>
  static void write(W& w, const python::PickledObject& value) {
    python::write_pickled(w, value.object.get());
  }
  template <class R>
  static Status read(R& r, Token& t, python::PickledObject& out) {
    // A failed unpickle returns its error as the read's failure and leaves `out` unchanged.
    auto object = python::read_pickled(r, t);
    if (!object) return fail(std::move(object.error()));
    out.object = std::move(*object);
    return {};
  }
};

template <>
struct Describe<python::ProtocolBindingForm> {
  static constexpr auto describe() {
    using F = python::ProtocolBindingForm;
    return record<F>("ProtocolBinding", field("inner", &F::inner), field("id", &F::id),
                     field("is_observable", &F::is_observable));
  }
};

template <>
struct Describe<python::TxGeneratorBindingForm> {
  static constexpr auto describe() {
    using F = python::TxGeneratorBindingForm;
    return record<F>("TxGeneratorBinding", field("inner", &F::inner), field("id", &F::id),
                     field("is_observable", &F::is_observable),
                     field("is_observable_consumer", &F::is_observable_consumer));
  }
};

}  // namespace corvane::records

namespace corvane::python {

namespace {

// A binding read back keeps the stored id and flags: `id()` is not asked again.
struct ProtocolBindingAdapter {
  static constexpr std::string_view tag = ProtocolBinding::kTypeName;
  using Concrete = ProtocolBinding;
  using Body = ProtocolBindingForm;
  static engine::SharedProtocol make(Body&& body) {
    // The stored id and flags go straight to the constructor, and the unpickled object is moved
    // out of the form.
    return std::make_shared<ProtocolBinding>(std::move(body.inner.object), std::move(body.id), body.is_observable);
  }
  static Body body(const ProtocolBinding& binding) {
    // The form takes the binding's inner object with its id and flags as the binding reports them,
    // so a write and a later read give back the same values.
    return Body{PickledObject{PyRef(binding.inner())}, binding.id(), binding.is_observable()};
  }
};

struct TxGeneratorBindingAdapter {
  static constexpr std::string_view tag = TxGeneratorBinding::kTypeName;
  using Concrete = TxGeneratorBinding;
  using Body = TxGeneratorBindingForm;
  static engine::SharedGenerator make(Body&& body) {
    return std::make_shared<TxGeneratorBinding>(std::move(body.inner.object), std::move(body.id), body.is_observable,
                                                body.is_observable_consumer);
  }
  static Body body(const TxGeneratorBinding& binding) {
    return Body{PickledObject{PyRef(binding.inner())}, binding.id(), binding.is_observable(),
                binding.is_observable_consumer()};
  }
};

}  // namespace

bool register_binding_forms() {
  // A function-local static is initialized once, even under concurrent first calls; every later
  // call returns the first result without registering again.
  static const bool registered = [] {
    bool ok = engine::register_protocol_type(
        records::tagged_type<engine::SharedProtocol, engine::Protocol, ProtocolBindingAdapter>());
    // The generator registration sits on the left of `&&`, so it still runs when the protocol
    // registration has already failed; `ok && ...` would skip it.
    ok = engine::register_tx_generator_type(
             records::tagged_type<engine::SharedGenerator, engine::TxGenerator, TxGeneratorBindingAdapter>()) &&
         ok;
    return ok;
  }();
  return registered;
}

}  // namespace corvane::python
