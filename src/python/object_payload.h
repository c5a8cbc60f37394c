#pragma once

// The "PyObject" payload kind: one Python object inside an engine request, shared (never copied)
// between the engine and Python. Its stored form is the object's pickle (object_pickling.h).

#include <Python.h>

#include <string>

#include "python/wallet_classes.h"
#include "ledger/tx_request.h"

namespace corvane::python {

class PyObjectPayload final : public ledger::TxRequestPayload {
 public:
  static constexpr std::string_view kTypeName = "PyObject";

  explicit PyObjectPayload(PyRef object) : object_(std::move(object)) {}

  PyObject* object() const { return object_.get(); }

  const std::type_info& type() const noexcept override { return typeid(PyObjectPayload); }
  const void* as_any() const noexcept override { return this; }
  void* as_any_mut() noexcept override { return this; }
  std::string debug() const override;
  ledger::BoxedPayload clone() const override;
  void write(records::JsonWriter& w) const override;
  void write(records::MsgpackWriter& w) const override;
  records::Content to_json_value() const override;
  std::string_view type_name() const noexcept override { return kTypeName; }

 private:
  PyRef object_;
};

// Installs the readers of the "PyObject" kind (once per process; false when refused).
bool install_object_payload_readers();

}  // namespace corvane::python
