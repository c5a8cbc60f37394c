#pragma once

// `TxRequest`: a transaction request as Python code makes and reads it, and its two conversions
// into and out of the engine's request. A `dict` payload becomes the engine's generic payload (a
// copy); any other payload object is carried by reference ("PyObject" payload), so the very object
// comes back to a protocol written in Python.

#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "python/class_kit.h"
#include "python/module_error.h"
#include "python/wallet_classes.h"
#include "ledger/eth_addr.h"
#include "ledger/tx_request.h"
#include "types/shared_str.h"

namespace corvane::python {

// What a request made from str objects seen before knows of its texts (tx_request.cc).
struct KnownTexts;

struct PyTxRequest {
  std::string protocol;
  std::string source;
  // Shared: the same few senders are copied into every request and every copy of one.
  types::SharedStr sender;
  double order = 0.0;
  PyRef payload;
  // The entry the three texts came from, while it is the one of `known_generation` (nullptr when
  // they did not come from one, or one of them changed since): not part of the request's value.
  const KnownTexts* known = nullptr;
  std::uint64_t known_generation = 0;

  // PyTxRequest { protocol: "..", source: "..", sender: "..", order: 0.0, payload: 0x... }
  std::string debug() const;
};

extern PyClass<PyTxRequest> kTxRequestClass;

// A new `TxRequest` object (nullptr with the pending exception).
PyObject* new_tx_request(PyTxRequest value);

// Reads the five attributes of any object (not only a `TxRequest`): nullopt with the exception
// (the attribute error as it is, or TypeError "failed to extract field PyTxRequest.{field}").
std::optional<PyTxRequest> extract_tx_request(PyObject* object);

// Into the engine: ParseError, ParseAddrError, PythonizeError or DownCastPayloadError.
tl::expected<ledger::TxRequest, ModuleError> tx_request_into_engine(PyTxRequest request);
// extract_tx_request and tx_request_into_engine in one step for a `TxRequest` made here (not a
// subclass, its properties its own): the same result and errors, without copying the request,
// which is appended to `out` in its place (nothing is appended on an error). nullopt for any other
// object (nothing pending), which then takes the two steps.
std::optional<tl::expected<void, ModuleError>> own_tx_request_into(PyObject* object,
                                                                   std::vector<ledger::TxRequest>& out);
// Out of the engine: only requests whose payload is a Python object (DownCastPayloadError). The
// caller holds the interpreter lock (the sender's checksum text is kept per address under it).
tl::expected<PyTxRequest, ModuleError> tx_request_from_engine(ledger::TxRequest request);

// An address text as Python gives it: an optional lower-case "0x" and 40 hexadecimal digits of
// either case (the checksum casing is not verified).
std::optional<ledger::EthAddr> parse_address(std::string_view text);

// ParseAddrError "Parsing error: field `0` parse failed.".
ModuleError parse_addr_error();

}  // namespace corvane::python
