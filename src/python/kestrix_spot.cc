// The methods of `KestrixDataProvider` that compute something of their own over one query.
#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"

namespace corvane::python::kestrix {

void append_spot_methods(std::vector<PyMethodDef>&) {}

}  // namespace corvane::python::kestrix
