// `kestrix.KestrixDataProvider`: the class, its constructor, the provider's runtime, and the
// conversions every method file shares. The methods live in the files of their query families
// and are gathered into the one method table here.
#include "python/kestrix_provider.h"

#include <deque>
#include <system_error>
#include <thread>
#include <vector>

#include "clock/block_provider.h"
#include "python/catalogue.h"
#include "python/class_cells.h"
#include "python/kestrix_methods.h"
#include "python/module_error.h"
#include "python/panic.h"
#include "python/time_values.h"
#include "runtime/once.h"

namespace corvane::python {

PyClass<clock::BlockNumberOrTimestamp>& block_bound_class();  // block_bound.cc

namespace kestrix {

namespace {

// The provider's own pool, made by the first construction and kept for the life of the process;
// a failed start is kept as well and told to every later construction.
tl::expected<runtime::RuntimeHandle, std::string> provider_runtime() {
  // Leaked on purpose: a query abandoned by Ctrl-C may still be ending on its worker, and no
  // static destructor may join that worker while the process ends.
  static auto* cell = new runtime::OnceContext<runtime::RuntimeHandle>();
  return cell->get_or_init([]() -> tl::expected<runtime::RuntimeHandle, std::string> {
    try {
      const unsigned threads = std::max(2U, std::thread::hardware_concurrency());
      return std::make_shared<runtime::Runtime>(threads);
    } catch (const std::system_error& e) {
      return tl::make_unexpected(std::string("Failed to start the async runtime: ") + e.what());
    }
  });
}

PyObject* construct(PyTypeObject* subtype, PyObject* const* p) {
  market::cache::ContextResult context = tl::make_unexpected(std::string());
  if (p[0] == nullptr || p[0] == Py_None) {
    context = market::cache::shared_kestrix_client();
  } else {
    auto path = convert_str(p[0], "config_path");
    if (!path) return nullptr;
    context = market::cache::shared_kestrix_client_with_config(*path);
  }
  if (!context) return raise_provider_error("Error initializing KestrixDataProvider: " + context.error());
  auto pool = provider_runtime();
  if (!pool) return raise_provider_error(pool.error());
  return provider_class().new_instance(Provider{std::move(*context), std::move(*pool)}, subtype);
}

constexpr const char* kConstructorNames[] = {"config_path"};
constexpr ArgumentSpec kConstructor{"__new__", "KestrixDataProvider", kConstructorNames, 1, 0};

// The method table: every family's rows with the catalogue's signature as documentation.
PyMethodDef* provider_methods() {
  static std::deque<std::string> docs;
  static std::vector<PyMethodDef> table = [] {
    std::vector<PyMethodDef> rows;
    append_query_methods(rows);
    append_spot_methods(rows);
    for (auto& row : rows) {
      const MemberFacts* member = find_member("KestrixDataProvider", row.ml_name);
      row.ml_doc = docs.emplace_back(member ? method_doc(*member, "") : std::string()).c_str();
    }
    rows.push_back({nullptr, nullptr, 0, nullptr});
    return rows;
  }();
  return table.data();
}

}  // namespace

PyClass<Provider>& provider_class() {
  static const ClassSpec spec = catalogue_spec(
      "KestrixDataProvider", provider_methods(), nullptr,
      {{Py_tp_new, reinterpret_cast<void*>(&constructor<kConstructor, construct>)}});
  static PyClass<Provider> cls{spec};
  return cls;
}

Instance<Provider>* receiver(PyObject* self, Borrow<Provider>& keeper) {
  Instance<Provider>* instance = provider_class().check(self, nullptr);
  if (!instance || !keeper.shared(instance)) return nullptr;
  return instance;
}

PyObject* raise_provider_error(std::string text) {
  return raise(text_error(ModuleErrorKind::KestrixDataProvider, std::move(text)));
}

std::optional<std::uint32_t> convert_u32(PyObject* object, const char* argument) {
  auto value = convert_u64(object, argument);
  if (!value) return std::nullopt;
  if (*value > UINT32_MAX) {
    PyErr_Format(PyExc_OverflowError, "argument '%s': out of range integral type conversion attempted", argument);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

std::optional<records::DateTime> convert_utc(PyObject* object, const char* argument) {
  auto time = convert_datetime(object, argument);
  if (!time) return std::nullopt;
  return records::DateTime{time->unix_seconds, time->nanos};
}

std::optional<market::data::BlockNumberOrTimestamp> convert_bound(PyObject* object, const char* argument) {
  auto bound = block_bound_class().convert_copy(object, argument);
  if (!bound) return std::nullopt;
  if (const auto* number = std::get_if<std::uint64_t>(&*bound)) {
    return market::data::BlockNumberOrTimestamp::block(*number);
  }
  const auto& time = std::get<clock::DateTime>(*bound);
  return market::data::BlockNumberOrTimestamp::timestamp(records::DateTime{time.unix_seconds, time.nanos});
}

std::string address_text(const types::AddressBytes& address) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(42);
  for (const auto byte : address) {
    const auto b = static_cast<unsigned>(byte);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::string fee_text(std::uint32_t millionths) {
  std::string out = std::to_string(millionths / 1'000'000);
  std::uint32_t fraction = millionths % 1'000'000;
  if (fraction == 0) return out;
  std::string digits = std::to_string(fraction);
  digits.insert(0, 6 - digits.size(), '0');
  while (digits.back() == '0') digits.pop_back();
  return out + "." + digits;
}

PyObject* datetime_py(const records::DateTime& time) {
  // A leap second (nanoseconds of 1e9 and more) shows as the last instant of its second.
  const std::uint32_t nanos = time.nanos >= 1'000'000'000U ? 999'999'999U : time.nanos;
  return datetime_to_python(clock::DateTime{time.seconds, nanos});
}

PyObject* decimal_py(const std::string& text) {
  PyObject* module = PyImport_ImportModule("decimal");
  if (!module) return nullptr;
  PyObject* type = PyObject_GetAttrString(module, "Decimal");
  Py_DECREF(module);
  if (!type) return nullptr;
  PyObject* result = PyObject_CallFunction(type, "s#", text.data(), static_cast<Py_ssize_t>(text.size()));
  Py_DECREF(type);
  return result;
}

PyObject* big_int_py(const std::string& digits) { return PyLong_FromString(digits.c_str(), nullptr, 10); }

PyObject* u128_py(unsigned __int128 value) {
  if (value <= UINT64_MAX) return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(value));
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  }
  return big_int_py(digits);
}

}  // namespace kestrix

}  // namespace corvane::python
