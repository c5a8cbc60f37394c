#pragma once

// `kestrix.KestrixDataProvider`: what its method files share. The instance holds the process's data
// context and the provider's runtime; a method converts its arguments, makes its checks, runs its
// query on the runtime and waits for it in short slices that look for signals, so that Ctrl-C
// ends the wait with KeyboardInterrupt and the query's call with it.

#include <Python.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "market/data/values.h"
#include "python/class_kit.h"
#include "market/cache/kestrix_context.h"
#include "records/datetime.h"
#include "runtime/abandonment.h"
#include "runtime/runtime.h"

namespace corvane::python::kestrix {

struct Provider {
  market::cache::SharedContext client;
  runtime::RuntimeHandle runtime;
};

PyClass<Provider>& provider_class();

// How long one slice of waiting lasts before signals are looked at again.
inline constexpr std::chrono::milliseconds kWaitSlice{20};

// Runs `body` on the provider's runtime and waits for its value. When a signal handler raises
// while waiting (Ctrl-C), the call is marked abandoned, so its market-data call is cancelled
// and the cache keeps nothing of it, and nullopt comes back with the exception pending; the body
// ends on its worker and its value is dropped. `body` must own everything it reads.
template <class Body>
auto run_query(const Provider& provider, Body body) -> std::optional<decltype(body())> {
  using R = decltype(body());
  auto abandoned = std::make_shared<std::atomic<bool>>(false);
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> future = promise->get_future();
  provider.runtime->spawn([abandoned, promise, body = std::move(body)]() mutable {
    runtime::AbandonScope scope(abandoned.get());
    try {
      promise->set_value(body());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  while (future.wait_for(kWaitSlice) != std::future_status::ready) {
    if (PyErr_CheckSignals() < 0) {
      abandoned->store(true, std::memory_order_release);
      return std::nullopt;
    }
  }
  return future.get();
}

// Borrows the receiver for reading; nullptr with the error set.
Instance<Provider>* receiver(PyObject* self, Borrow<Provider>& keeper);

// KestrixDataProviderError "KestrixDataProvider error: {text}"; always nullptr.
PyObject* raise_provider_error(std::string text);

// --- argument conversions (nullopt with the binding layer's error naming the parameter) ----------

std::optional<std::uint32_t> convert_u32(PyObject* object, const char* argument);
std::optional<records::DateTime> convert_utc(PyObject* object, const char* argument);
std::optional<market::data::BlockNumberOrTimestamp> convert_bound(PyObject* object, const char* argument);

// An absent or None optional parameter is nullopt; `ok` is false when the conversion failed.
template <class T, class Convert>
std::optional<T> convert_optional(PyObject* object, const char* argument, bool& ok, Convert convert) {
  ok = true;
  if (object == nullptr || object == Py_None) return std::nullopt;
  auto value = convert(object, argument);
  if (!value) ok = false;
  return value;
}

// --- values to Python ----------------------------------------------------------------------------

// "0x" and 40 lower-case hexadecimal digits.
std::string address_text(const types::AddressBytes& address);
// The fee in millionths as its exact decimal quotient, in plain notation without trailing zeros.
std::string fee_text(std::uint32_t millionths);
// Whole seconds since 1970-01-01T00:00:00Z, rounded towards minus infinity.
inline std::int64_t unix_seconds(const records::DateTime& time) { return time.seconds; }

PyObject* datetime_py(const records::DateTime& time);
// `decimal.Decimal(text)`.
PyObject* decimal_py(const std::string& text);
// An exact int from decimal digits (a leading "-" for a negative value), read by the interpreter's
// own integer parser: nothing is evaluated, so no binding of the caller's can change it.
PyObject* big_int_py(const std::string& digits);
PyObject* u128_py(unsigned __int128 value);

}  // namespace corvane::python::kestrix
