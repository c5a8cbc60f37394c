#pragma once

// Python values as the record framework's buffered content, so that records are read from Python
// objects with the same readers (and messages) as from configuration texts.

#include <Python.h>

#include <string>

#include <tl/expected.hpp>

#include "records/content.h"

namespace corvane::python {

// None, bool, int, float, str, bytes, dict (any mapping with items), list and tuple, nested at most
// 128 levels. An int in the 64-bit range (signed or unsigned) is a number; a wider one, of any size,
// is its decimal text, which the readers of wide integers take. Anything else fails with a text
// naming its type.
tl::expected<records::Content, std::string> content_from_python(PyObject* object);
// The same for a value found `depth` levels inside the converted object (the depth limit counts them).
tl::expected<records::Content, std::string> content_from_python(PyObject* object, int depth);

// A JSON value as Python values: null None, booleans bool, integers int, other numbers float, texts
// str, arrays list, objects dict in member order. A new reference, or nullptr with the exception.
PyObject* content_to_python(const records::Content& value);

// The reader's text of a Python value that cannot be turned into content (the PythonizeError's
// inner text).
std::string unsupported_python_value(PyObject* object);

}  // namespace corvane::python
