#pragma once

// The stored forms of the bindings of Python protocols and generators: {"ProtocolBinding":
// {"inner": [bytes], "id": "...", "is_observable": b}} and {"TxGeneratorBinding": {"inner": [...],
// "id": "...", "is_observable": b, "is_observable_consumer": b}}, `inner` being the object's pickle.

namespace corvane::python {

// Registers both forms with the engine's stored-form families (once per process; false when the
// families were already in use).
bool register_binding_forms();

}  // namespace corvane::python
