// `ObservableRegistration`: common tokens and protocol field parsers added by a user object.
#include "python/observable_registration.h"

#include <string>
#include <utility>
#include <vector>

#include "fields/protocol_config.h"
#include "protocols/compound_v2/metrics/catalogue.h"
#include "protocols/uniswap_v3/metrics/catalogue.h"
#include "python/class_cells.h"
#include "python/lending.h"
#include "python/metric_classes.h"
#include "python/module_error.h"
#include "python/python_content.h"
#include "python/wallet_classes.h"

namespace corvane::python {

namespace {

// Turns the outcome of an add call into the Python return: None when it succeeded, otherwise a
// Parameters-kind ModuleError carrying the error report in chained form is raised, and what
// `raise` returns is handed back.
PyObject* none_or_parameters_error(const tl::expected<void, fields::ErrorReport>& added) {
  if (!added) return raise(ModuleError::general(ModuleErrorKind::Parameters, added.error().to_chained()));
  Py_RETURN_NONE;
}

// Item converter for `convert_sequence`: it wraps every item in a PyRef and never yields an empty
// optional, so any sequence of objects passes here and items are only checked later, when
// params_content converts them.
std::optional<PyRef> param_ref(PyObject* item) { return PyRef(item); }

// Each parameter value as record content; the first that cannot be converted is the error.
std::optional<std::vector<records::Content>> params_content(const std::vector<PyRef>& params) {
  std::vector<records::Content> out;
  for (const auto& param : params) {
    auto content = content_from_python(param.get());
    if (!content) {
      // The Pythonize error carries the conversion's text, and nullopt tells the caller an
      // exception is pending. For params `[1, object()]` the first item converts, the second
      // fails, and no partial list is returned.
      raise(text_error(ModuleErrorKind::Pythonize, content.error()));
      return std::nullopt;
    }
    out.push_back(std::move(*content));
  }
  return out;
}

// Argument specs handed to `fast_method` with each method: the Python method name, the class name,
// and the accepted argument names with two counts. The JSON and YAML methods share kConfigNames,
// so both take `config`, `name` and `params` by the same names.
constexpr const char* kTokensNames[] = {"tokens"};
constexpr ArgumentSpec kAddCommon{"add_common", "ObservableRegistration", kTokensNames, 1, 1};
constexpr ArgumentSpec kAddCompound{"add_compound_v2_protocol", "ObservableRegistration", kTokensNames, 1, 1};
constexpr const char* kUniswapNames[] = {"name", "token0", "token1"};
constexpr ArgumentSpec kAddUniswap{"add_uniswap_v3_protocol", "ObservableRegistration", kUniswapNames, 3, 3};
constexpr const char* kConfigNames[] = {"config", "name", "params"};
constexpr ArgumentSpec kAddJson{"add_json_protocol", "ObservableRegistration", kConfigNames, 3, 3};
constexpr ArgumentSpec kAddYaml{"add_yaml_protocol", "ObservableRegistration", kConfigNames, 3, 3};

// The receiver's exclusive borrow; the write access is taken by each method.
bool registration_receiver(PyObject* self, Borrow<ObservableRegistrationValue>& keeper) {
  // A false return means the receiver could not be borrowed; every caller then returns nullptr at
  // once.
  return kObservableRegistrationClass.borrow_exclusive(self, nullptr, keeper);
}

// The tokens are converted before the handle is lent for writing, so a bad `tokens` argument fails
// without touching the registration.
PyObject* add_common(PyObject* self, PyObject* const* p) {
  Borrow<ObservableRegistrationValue> keeper;
  if (!registration_receiver(self, keeper)) return nullptr;
  auto tokens = convert_text_list(p[0], "tokens");
  if (!tokens) return nullptr;
  auto view = lend_write(keeper->handle);
  if (!view) return nullptr;
  auto& common = (*view)->common_tokens;
  // Appends after the existing tokens in the given order; nothing is deduplicated, so adding the
  // same token twice keeps both copies.
  common.insert(common.end(), tokens->begin(), tokens->end());
  Py_RETURN_NONE;
}

// Hands the whole token list, with the lent registration record, to the compound_v2 catalogue; its
// failure becomes a Parameters error.
PyObject* add_compound_v2(PyObject* self, PyObject* const* p) {
  Borrow<ObservableRegistrationValue> keeper;
  if (!registration_receiver(self, keeper)) return nullptr;
  auto tokens = convert_text_list(p[0], "tokens");
  if (!tokens) return nullptr;
  auto view = lend_write(keeper->handle);
  if (!view) return nullptr;
  return none_or_parameters_error(compound_v2::metrics::add_lending_protocol(**view, *tokens));
}

PyObject* add_uniswap_v3(PyObject* self, PyObject* const* p) {
  Borrow<ObservableRegistrationValue> keeper;
  if (!registration_receiver(self, keeper)) return nullptr;
  // The three texts are converted in order and the first failure stops the call, so a bad `token1`
  // is reported only once `name` and `token0` have passed.
  auto name = convert_str(p[0], "name");
  if (!name) return nullptr;
  auto token0 = convert_str(p[1], "token0");
  if (!token0) return nullptr;
  auto token1 = convert_str(p[2], "token1");
  if (!token1) return nullptr;
  auto view = lend_write(keeper->handle);
  if (!view) return nullptr;
  return none_or_parameters_error(uniswap_v3::metrics::add_pool_protocol(**view, *name, *token0, *token1));
}

// Picks the parser in read_config and is the template argument of add_configured, which gives one
// C function per format.
enum class Format { Json, Yaml };

// JSON text is used as parsed; YAML text is parsed and then passed through `check()`. Parse errors
// become Json- or Yaml-kind errors with their `to_string` text; a failed check is also Yaml-kind,
// with its `display` text.
tl::expected<fields::ProtocolParserConfig, ModuleError> read_config(Format format, const std::string& text) {
  if (format == Format::Json) {
    auto config = fields::protocol_config_from_json(text);
    if (!config) return tl::make_unexpected(text_error(ModuleErrorKind::Json, config.error().to_string()));
    return std::move(*config);
  }
  auto unchecked = fields::protocol_config_from_yaml(text);
  if (!unchecked) return tl::make_unexpected(text_error(ModuleErrorKind::Yaml, unchecked.error().to_string()));
  auto checked = std::move(*unchecked).check();
  if (!checked) return tl::make_unexpected(text_error(ModuleErrorKind::Yaml, checked.error().display()));
  return std::move(*checked);
}

template <Format F>
PyObject* add_configured(PyObject* self, PyObject* const* p) {
  Borrow<ObservableRegistrationValue> keeper;
  if (!registration_receiver(self, keeper)) return nullptr;
  auto config_text = convert_str(p[0], "config");
  if (!config_text) return nullptr;
  auto name = convert_str(p[1], "name");
  if (!name) return nullptr;
  auto params = convert_sequence<PyRef, param_ref>(p[2], "params");
  if (!params) return nullptr;
  auto view = lend_write(keeper->handle);
  if (!view) return nullptr;
  auto config = read_config(F, *config_text);
  if (!config) return raise(std::move(config.error()));
  auto content = params_content(*params);
  if (!content) return nullptr;
  // Only now is the registration changed, with the parsed config, the name and one content value
  // per param.
  return none_or_parameters_error(fields::add_protocol(**view, *config, *name, *content));
}

// Method table; the null entry ends it. Each docstring starts with `name($self, ...)\n--\n\n`, the
// form CPython reads as the method's text signature. Each entry pairs its C function with the
// ArgumentSpec of the same method name.
PyMethodDef kObservableRegistrationMethods[] = {
    {"add_uniswap_v3_protocol", as_cfunction(&fast_method<kAddUniswap, add_uniswap_v3>), METH_FASTCALL | METH_KEYWORDS,
     "add_uniswap_v3_protocol($self, name, token0, token1)\n--\n\n"},
    {"add_compound_v2_protocol", as_cfunction(&fast_method<kAddCompound, add_compound_v2>),
     METH_FASTCALL | METH_KEYWORDS, "add_compound_v2_protocol($self, tokens)\n--\n\n"},
    {"add_yaml_protocol", as_cfunction(&fast_method<kAddYaml, add_configured<Format::Yaml>>),
     METH_FASTCALL | METH_KEYWORDS, "add_yaml_protocol($self, config, name, params)\n--\n\n"},
    {"add_json_protocol", as_cfunction(&fast_method<kAddJson, add_configured<Format::Json>>),
     METH_FASTCALL | METH_KEYWORDS, "add_json_protocol($self, config, name, params)\n--\n\n"},
    {"add_common", as_cfunction(&fast_method<kAddCommon, add_common>), METH_FASTCALL | METH_KEYWORDS,
     "add_common($self, tokens)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const ClassSpec kObservableRegistrationSpec = catalogue_spec("ObservableRegistration", kObservableRegistrationMethods);

}  // namespace

// The class object named extern in the header; registration_receiver borrows receivers through it.
PyClass<ObservableRegistrationValue> kObservableRegistrationClass{kObservableRegistrationSpec};

// Moves the writable handle into a new Python instance, so the caller no longer holds it.
PyObject* new_observable_registration(owned_refs::OwnedRefMut<fields::ObservableRegistration> handle) {
  return kObservableRegistrationClass.new_instance(ObservableRegistrationValue{std::move(handle)});
}

}  // namespace corvane::python
