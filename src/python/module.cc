// Import entry of the `corvane` extension module and its three module functions.
#include <Python.h>
#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "logging/format_subscriber.h"
#include "logging/subscriber.h"
#include "market/client/module_client.h"
#include "python/binding_forms.h"
#include "python/build_info.h"
#include "python/class_cells.h"
#include "python/module_error.h"
#include "python/module_kit.h"
#include "python/native_registrations.h"
#include "python/object_bindings.h"
#include "python/object_payload.h"
#include "python/panic.h"
#include "python/process_cells.h"
#include "python/stats_functions.h"
#include "python/test_common.h"

namespace corvane::python {

namespace {

constexpr const char* kLogTarget = "corvane::corvane";

PyObject* version(PyObject*, PyObject*) {
  return guarded([] { return PyUnicode_FromString(build_info().package_version.data()); });
}

PyObject* full_version(PyObject*, PyObject*) {
  return guarded([] {
    const auto text = full_version_text(build_info());
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  });
}

PyObject* activate_log(PyObject*, PyObject*) {
  return guarded([]() -> PyObject* {
    auto installed = logging::install_from_environment();
    if (!installed) return raise(ModuleError::set_global_default(logging::SetGlobalDefaultError::kMessage));
    CORVANE_INFO(kLogTarget, log_enabled_message(*installed));
    Py_RETURN_NONE;
  });
}

PyMethodDef kVersionDef{"version", version, METH_NOARGS, "version()\n--\n\nReturn the version of the library"};
PyMethodDef kFullVersionDef{"full_version", full_version, METH_NOARGS,
                            "full_version()\n--\n\nFull version and build info\n\nReturn all build details about the library."};
PyMethodDef kActivateLogDef{"activate_log", activate_log, METH_NOARGS, "activate_log()\n--\n\n"};

int add_function(PyObject* module, PyMethodDef* def) {
  PyObject* function = PyCFunction_NewEx(def, nullptr, PyModule_GetNameObject(module));
  if (!function) return -1;
  return add_object(module, def->ml_name, function);
}

// Submodule initialisers (those of calibration, mc_stats and risk_metrics are in stats_functions.h).
int init_implementations(PyObject* submodule) { return register_scope(submodule, Scope::Implementations); }
int init_fee(PyObject* submodule) { return register_scope(submodule, Scope::Fee); }
int init_execution_cost(PyObject* submodule) { return register_scope(submodule, Scope::ExecutionCost); }
int init_kestrix(PyObject* submodule) {
  if (register_scope(submodule, Scope::Kestrix) < 0) return -1;
  // The one module error type that is also a module attribute; made now rather than on first raise.
  PyObject* error_type = exception_type(ModuleErrorKind::KestrixDataProvider);
  return add_object(submodule, "KestrixDataProviderError", Py_NewRef(error_type));
}

// Every error type the module raises, and the panic exception, made now and named in the module,
// so that `except corvane.YamlError:` works before any such error has happened.
int add_error_types(PyObject* module) {
  for (std::size_t i = 0; i < kModuleErrorKindCount; ++i) {
    const auto kind = static_cast<ModuleErrorKind>(i);
    const std::string name(exception_name(kind));
    if (add_object(module, name.c_str(), Py_NewRef(exception_type(kind))) < 0) return -1;
  }
  return add_object(module, "PanicException", Py_NewRef(panic_exception_type()));
}

// The module body: registers, in order, what the module shows to Python. The first failing step
// stops it.
int init(PyObject* module) {
  if (register_scope(module, Scope::Top) < 0) return -1;
  if (add_error_types(module) < 0) return -1;
  if (add_submodule(module, "implementations", init_implementations) < 0) return -1;
  if (add_submodule(module, "fee", init_fee) < 0) return -1;
  if (add_submodule(module, "execution_cost", init_execution_cost) < 0) return -1;
  if (add_submodule(module, "kestrix", init_kestrix) < 0) return -1;
  if (add_submodule(module, "calibration", init_calibration) < 0) return -1;
  if (add_submodule(module, "mc_stats", init_mc_stats) < 0) return -1;
  if (add_submodule(module, "risk_metrics", init_risk_metrics) < 0) return -1;
  if (add_submodule(module, "test_common", init_test_common) < 0) return -1;
  if (add_function(module, &kVersionDef) < 0) return -1;
  if (add_function(module, &kFullVersionDef) < 0) return -1;
  if (add_function(module, &kActivateLogDef) < 0) return -1;
  CORVANE_TRACE(kLogTarget, "Init corvane module");
  return 0;
}

PyModuleDef kModuleDef{
    PyModuleDef_HEAD_INIT,
    "corvane",
    "This module is the python Binding API.\nIt's expose every public item available for python.",
    // Size 0 rather than -1: on re-import the interpreter calls the entry point again (which hands
    // back the one module object) instead of copying the module's dictionary into a new module.
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The module's Python part (`corvane.state`) is installed in a folder `corvane` beside this file, in
// the build tree and in the wheel alike. Naming that folder as the module's `__path__` lets the
// import machinery find `corvane.<name>` there, while `import corvane` still loads this file: a
// folder without `__init__.py` only counts for a name when no module file of that name is found in
// the same place. The folder is found from this file's own path, whoever loaded it from where.
int set_package_path(PyObject* module) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&set_package_path), &info) == 0 || !info.dli_fname) {
    PyErr_SetString(PyExc_ImportError, "corvane could not find the file it was loaded from");
    return -1;
  }
  std::error_code error;
  auto file = std::filesystem::absolute(info.dli_fname, error);
  if (error) file = info.dli_fname;
  const std::string folder = (file.parent_path() / "corvane").string();
  PyObject* text = PyUnicode_DecodeFSDefaultAndSize(folder.data(), static_cast<Py_ssize_t>(folder.size()));
  if (!text) return -1;
  PyObject* path = Py_BuildValue("[N]", text);  // takes `text`
  if (!path) return -1;
  const int status = PyObject_SetAttrString(module, "__path__", path);  // not an entry of __all__
  Py_DECREF(path);
  return status;
}

// Process-wide: the module object is created once, by the first interpreter that imports it.
PyObject* g_module = nullptr;
std::int64_t g_interpreter_id = -1;

PyObject* create_module() {
  const std::int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (interpreter < 0) return nullptr;
  if (g_interpreter_id == -1) {
    g_interpreter_id = interpreter;
  } else if (g_interpreter_id != interpreter) {
    PyErr_SetString(PyExc_ImportError, "corvane does not support sub-interpreters");
    return nullptr;
  }
  if (g_module) return Py_NewRef(g_module);
  if (!register_native_types() || !install_object_payload_readers() || !register_binding_forms()) {
    PyErr_SetString(PyExc_ImportError, "corvane could not register its native types");
    return nullptr;
  }
  install_object_bindings();
  // Every market-data road of the module (configured runs, historical times and prices, wallets'
  // token metadata) goes through this one client; installing it reads no configuration.
  market::client::install_module_client();
  PyObject* module = PyModule_Create(&kModuleDef);
  if (!module) return nullptr;
  if (set_package_path(module) < 0 || init(module) < 0) {
    Py_DECREF(module);
    return nullptr;
  }
  g_module = Py_NewRef(module);
  // A program that embeds Python may finalize the interpreter and start another: the module of the
  // old one is gone with it, and the next import builds everything again.
  forget_at_finalize(&g_module, [] {
    g_module = nullptr;
    g_interpreter_id = -1;
  });
  return module;
}

}  // namespace

}  // namespace corvane::python

PyMODINIT_FUNC PyInit_corvane() {
  return corvane::python::guarded([] { return corvane::python::create_module(); });
}
