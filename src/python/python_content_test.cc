#include <Python.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/python_content.h"

namespace corvane::python {
namespace {

// Python ints as content: numbers while they fit 64 bits (signed below zero, unsigned from zero on,
// as before), their exact decimal text beyond, and hexadecimal text past the interpreter's limit of
// decimal digits (4,300 by default).
TEST(PythonContent, IntsOfAnySize) {
  struct Case {
    const char* expression;
    records::Content content;
  };
  const std::vector<Case> cases = {
      {"0", records::Content(std::uint64_t{0})},
      {"-1", records::Content(std::int64_t{-1})},
      {"-2**63", records::Content(std::int64_t{INT64_MIN})},
      {"2**63 - 1", records::Content(std::uint64_t{9223372036854775807ULL})},
      {"2**64 - 1", records::Content(std::uint64_t{18446744073709551615ULL})},
      {"2**64", records::Content("18446744073709551616")},
      {"-2**63 - 1", records::Content("-9223372036854775809")},
      {"2**160", records::Content("1461501637330902918203684832716283019655932542976")},
      {"-2**70", records::Content("-1180591620717411303424")},
      {"2**20000", records::Content("0x1" + std::string(5000, '0'))},
      {"-2**20000 - 15", records::Content("-0x1" + std::string(4999, '0') + "f")},
      {"[2**64, {'a': -2**64}]",
       records::Content(records::Content::Seq{
           records::Content("18446744073709551616"),
           records::Content(records::Content::Map{{records::Content("a"), records::Content("-18446744073709551616")}})})},
  };
  PyObject* globals = PyDict_New();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    PyObject* value = PyRun_String(c.expression, Py_eval_input, globals, globals);
    ASSERT_NE(value, nullptr);
    auto content = content_from_python(value);
    Py_DECREF(value);
    ASSERT_TRUE(content) << content.error();
    EXPECT_EQ(*content, c.content);
    EXPECT_EQ(content->kind(), c.content.kind());
    EXPECT_FALSE(PyErr_Occurred());
  }
  Py_DECREF(globals);
}

}  // namespace
}  // namespace corvane::python
