#include <Python.h>

#include <gtest/gtest.h>

#include <string>

#include "python/call_frame.h"
#include "python/protocol_binding.h"
#include "python/python_layer_test_support.h"
#include "python/tx_request.h"
#include "records/json.h"
#include "ledger/address_book.h"

namespace corvane::python {
namespace {

// The interpreter is started by the environment registered in module_error_test.cc.

// A protocol object whose `build_tx_payload` records how it saw its arguments and returns what
// `reply(source, sender, args)` makes.
PyObject* protocol_object(const char* reply) {
  Owned globals(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  PyDict_SetItemString(globals.get(), "TxRequest", reinterpret_cast<PyObject*>(kTxRequestClass.type()));
  const std::string code = std::string(
                               "class P:\n"
                               "    seen = None\n"
                               "    def build_tx_payload(self, source, sender, args):\n"
                               "        P.seen = (source, sender, list(args), args,\n"
                               "                  [type(v).__name__ for v in args['path']])\n"
                               "        return ") +
                           reply + "\np = P()\n";
  Owned done(PyRun_String(code.c_str(), Py_file_input, globals.get(), globals.get()));
  EXPECT_TRUE(done) << (PyErr_Print(), "");
  return Py_NewRef(PyDict_GetItemString(globals.get(), "p"));
}

records::Content args() {
  return *records::from_json<records::Content>(R"({"amount":5,"limit":null,"path":[1,2.5,"x"]})");
}

TEST(ProtocolBinding, BuildTxPayloadHandsOverTheArgumentsAndReturnsTheRequestAsMade) {
  Owned object(protocol_object("TxRequest('other', 'made', sender.lower(), ('p', 1))"));
  ProtocolBinding binding(PyRef(object.get()), *types::IdentifierOrAddr::from_str("proto"), false);
  const auto sender = ledger::AddressBook::address_of("alice");
  auto request = binding.build_tx_payload(*types::Identifier::make("alice"), sender, args());
  ASSERT_TRUE(request) << request.error().alternate();
  EXPECT_EQ(request->protocol.as_str(), "other");
  EXPECT_EQ(request->source.as_str(), "made");
  EXPECT_EQ(request->sender, sender);
  EXPECT_EQ(request->payload->type_name(), "PyObject");
  Owned seen(PyObject_GetAttrString(object.get(), "seen"));
  EXPECT_EQ(repr_of(seen.get()), "('alice', '" + sender.to_checksum() +
                                     "', ['amount', 'limit', 'path'], {'amount': 5, 'limit': None, 'path': [1, 2.5, "
                                     "'x']}, ['int', 'float', 'str'])");
}

TEST(ProtocolBinding, BuildTxPayloadMustReturnARequest) {
  Owned object(protocol_object("None"));
  ProtocolBinding binding(PyRef(object.get()), *types::IdentifierOrAddr::from_str("proto"), false);
  auto request = binding.build_tx_payload(*types::Identifier::make("alice"), {}, args());
  ASSERT_FALSE(request);
  EXPECT_EQ(request.error().message(), "Error binding: TypeError: 'NoneType' object cannot be cast as 'TxRequest'");
  Owned bad_sender(protocol_object("TxRequest('other', 'made', 'nohex', None)"));
  ProtocolBinding second(PyRef(bad_sender.get()), *types::IdentifierOrAddr::from_str("proto"), false);
  auto refused = second.build_tx_payload(*types::Identifier::make("alice"), {}, args());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Parsing error: field `0` parse failed.");
}

}  // namespace
}  // namespace corvane::python

namespace corvane::python {
namespace {

// The payload the engine reads from the dict `expression` (evaluated with the str subclass `S`,
// whose equal texts are distinct keys, in scope): its debug form, or the error's.
std::string payload_read(const std::string& expression) {
  Owned globals(PyDict_New());
  PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins());
  Owned done(PyRun_String("class S(str):\n"
                          "    __hash__ = object.__hash__\n"
                          "    __eq__ = object.__eq__\n",
                          Py_file_input, globals.get(), globals.get()));
  EXPECT_TRUE(done) << (PyErr_Print(), "");
  Owned payload(PyRun_String(expression.c_str(), Py_eval_input, globals.get(), globals.get()));
  EXPECT_TRUE(payload) << (PyErr_Print(), "");
  PyTxRequest request;
  request.protocol = "proto";
  request.source = "gen";
  request.sender = types::SharedStr(ledger::AddressBook::address_of("alice").to_checksum());
  request.payload = PyRef(payload.get());
  auto converted = tx_request_into_engine(std::move(request));
  return converted ? converted->payload->debug() : converted.error().debug();
}

// The arguments of the common payload form go straight to the end of the payload's map while
// their keys are exact strs; keys of a str subclass may repeat a text and are put as the general
// reading puts them (a third key in the payload sends it down the general reading).
TEST(TxRequestBinding, ArgumentsAreReadAsTheGeneralReadingReadsThem) {
  const char* args[] = {
      "{'a': '1', 'b': 2, 'c': '3'}",
      "{S('a'): '1', 'a': '2', 'b': '3'}",
      "{'a': '1', S('a'): '2', 'b': '3'}",
      "{'a': '1', S('b'): '2', 'b': '3', S('a'): 4}",
  };
  for (const char* each : args) {
    const std::string plain = payload_read(std::string("{'name': 'swap', 'args': ") + each + "}");
    const std::string general = payload_read(std::string("{'name': 'swap', 'args': ") + each + ", 'other': 0}");
    EXPECT_EQ(plain, general) << each;
    EXPECT_EQ(plain.find("Err"), std::string::npos) << plain;
  }
}

}  // namespace
}  // namespace corvane::python
