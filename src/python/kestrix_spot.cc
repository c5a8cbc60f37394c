// The four methods of `KestrixDataProvider` that compute something of their own over their
// queries: spot values over a block range and at instants (each rate at the time of its block),
// the block times of an interval, and the pool of a token pair. Their failures read
// "Error in <method>: Generic error: " + the message, and none of them leaves the instance unusable.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/python_helpers.h"
#include "market/queries/queries.h"
#include "market/queries/pool_lookup.h"
#include "market/queries/rate_times.h"
#include "market/queries/spot_ordering.h"
#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"
#include "python/module_error.h"
#include "python/py_lists.h"

namespace corvane::python::kestrix {

namespace {

namespace mq = market::queries;
using market::data::BlockNumberOrTimestamp;

// Used when the query succeeds but brings back no rows (an empty optional), as opposed to a failed
// call.
constexpr std::string_view kNoData = "No data available for the given pool address";

// Example: a failed `get_spot_values` query with message M raises "Error in get_spot_values:
// Generic error: M". The result of `raise_provider_error` is returned as is.
PyObject* generic_failure(std::string_view method, std::string_view message) {
  return raise_provider_error("Error in " + std::string(method) + ": Generic error: " + std::string(message));
}

// The pool of the spot methods: "Invalid asset address <text>: <address error>" on failure.
std::optional<types::AddressBytes> asset_address(const std::string& text, std::string_view method) {
  // On a bad address, the error names the method and the offending text, for example "Error in
  // get_spot_values_at_timestamps: Invalid asset address abc: …". It then returns `nullopt` with
  // that error pending.
  auto address = market::data::parse_eth_address(text);
  if (!address) {
    raise_provider_error("Error in " + std::string(method) + ": Invalid asset address " + text + ": " +
                         address.error().to_string());
    return std::nullopt;
  }
  return *address;
}

PyObject* datetimes_py(const std::vector<records::DateTime>& times) { return list_of(times, datetime_py); }

// The rows of an exchange-rate query with the times of their blocks: the service sends the rates
// without a time, so the spot series would otherwise all sit at the epoch.
using RatesResult = market::cache::CallResult<std::optional<mq::ExchangeRateRows>>;
// A failed call or an absent result passes through unchanged. Otherwise the rows are dated in
// place. A dating failure replaces the whole result with its error, so undated rows never reach a
// caller.
RatesResult dated(const market::cache::KestrixContext& context, RatesResult rates) {
  if (!rates || !*rates) return rates;
  if (auto done = mq::date_by_block_query(context, **rates); !done) {
    return tl::make_unexpected(std::move(done.error()));
  }
  return rates;
}

// --- get_spot_values -----------------------------------------------------------------------------

// The rows' times and rates as two aligned lists, in row order.
template <class Rows>
std::pair<std::vector<records::DateTime>, std::vector<double>> split_rates(const Rows& rows) {
  // Both vectors are reserved to the row count, so the two lists keep the same length and index i
  // of each belongs to row i.
  std::pair<std::vector<records::DateTime>, std::vector<double>> out;
  out.first.reserve(rows.size());
  out.second.reserve(rows.size());
  for (const auto& row : rows) {
    out.first.push_back(row.timestamp);
    out.second.push_back(row.exchange_rate);
  }
  return out;
}

// Arguments are converted in parameter order and the first failure returns at once. The pool
// address is checked only after all four conversions have succeeded.
PyObject* get_spot_values(PyObject* self, PyObject* const* p) {
  constexpr std::string_view kMethod = "get_spot_values";
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto pool_text = convert_str(p[0], "pool_address");
  if (!pool_text) return nullptr;
  auto begin_text = convert_str(p[1], "begin");
  if (!begin_text) return nullptr;
  bool ok = true;
  auto end_text = convert_optional<std::string>(p[2], "end", ok, convert_str);
  if (!ok) return nullptr;
  auto limit = convert_optional<std::uint32_t>(p[3], "limit", ok, convert_u32);
  if (!ok) return nullptr;
  auto pool = asset_address(*pool_text, kMethod);
  if (!pool) return nullptr;
  // Block texts that do not parse raise "Error in get_spot_values: " plus the parser's message,
  // without "Generic error". The optional end is read as a block number too.
  auto begin = engine::parse_block_number(*begin_text);
  if (!begin) return raise_provider_error("Error in get_spot_values: " + begin.error().message());
  std::optional<BlockNumberOrTimestamp> end;
  if (end_text) {
    auto parsed = engine::parse_block_number(*end_text);
    if (!parsed) return raise_provider_error("Error in get_spot_values: " + parsed.error().message());
    end = BlockNumberOrTimestamp::block(*parsed);
  }
  // The lambda captures copies (the client handle, the address and the parsed blocks), so the
  // query does not depend on the Python argument objects.
  auto result = run_query(*provider, [context = provider->client, pool = *pool, b = *begin, end, limit] {
    return dated(*context, mq::uniswap_v3_pool_exchange_rate(*context, pool, BlockNumberOrTimestamp::block(b), end,
                                                             limit, std::nullopt));
  });
  // There are three layers. A null result means `run_query` already raised. An error means the
  // call failed. An empty optional means there were no rows.
  if (!result) return nullptr;
  if (!*result) return generic_failure(kMethod, result->error());
  if (!**result) return generic_failure(kMethod, kNoData);
  auto [times, values] = split_rates(***result);
  PyObject* time_list = datetimes_py(times);
  if (!time_list) return nullptr;
  // If the float list cannot be built, the finished time list is released first so it does not
  // leak.
  PyObject* value_list = float_list(values);
  if (!value_list) {
    Py_DECREF(time_list);
    return nullptr;
  }
  // `PyTuple_Pack` takes its own references, so both lists are released after packing. The result
  // is `(times, values)`, or null if packing failed.
  PyObject* pair = PyTuple_Pack(2, time_list, value_list);
  Py_DECREF(time_list);
  Py_DECREF(value_list);
  return pair;
}

// --- get_spot_values_at_timestamps ----------------------------------------------------------------

std::optional<std::vector<records::DateTime>> convert_instants(PyObject* object, const char* argument) {
  // A `str` is refused up front so that its characters are not read as instants. `PySequence_Fast`
  // then accepts any sequence or iterable.
  if (!refuse_str_as_sequence(object, argument)) return std::nullopt;
  PyObject* items = PySequence_Fast(object, "expected a sequence");
  if (!items) {
    // The argument's name is put in front of the pending error, as in the conversions' own
    // messages.
    prefix_argument_error(argument);
    return std::nullopt;
  }
  std::vector<records::DateTime> out;
  const Py_ssize_t n = PySequence_Fast_GET_SIZE(items);
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The first item that `convert_utc` rejects ends the whole conversion, so a partial list is
    // never returned.
    auto value = convert_utc(PySequence_Fast_GET_ITEM(items, i), argument);
    if (!value) {
      Py_DECREF(items);
      return std::nullopt;
    }
    out.push_back(*value);
  }
  Py_DECREF(items);
  return out;
}

PyObject* get_spot_values_at_timestamps(PyObject* self, PyObject* const* p) {
  constexpr std::string_view kMethod = "get_spot_values_at_timestamps";
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto pool_text = convert_str(p[0], "pool_address");
  if (!pool_text) return nullptr;
  auto instants = convert_instants(p[1], "timestamps");
  if (!instants) return nullptr;
  auto pool = asset_address(*pool_text, kMethod);
  if (!pool) return nullptr;
  // Nothing asked, nothing queried: no cache entry, no call-log line.
  if (instants->empty()) return PyList_New(0);
  const auto [earliest, latest] = std::minmax_element(instants->begin(), instants->end());
  const records::DateTime begin = *earliest;
  // The range runs from the earliest instant to 100 seconds after the latest one, keeping its
  // nanoseconds. For example, instants at 1000 s and 1500 s query from 1000 s to 1600 s.
  const records::DateTime end{latest->seconds + 100, latest->nanos};
  auto result = run_query(*provider, [context = provider->client, pool = *pool, begin, end] {
    return dated(*context,
                 mq::uniswap_v3_pool_exchange_rate(*context, pool, BlockNumberOrTimestamp::timestamp(begin),
                                                   BlockNumberOrTimestamp::timestamp(end), std::nullopt, std::nullopt));
  });
  if (!result) return nullptr;
  if (!*result) return generic_failure(kMethod, result->error());
  if (!**result) return generic_failure(kMethod, kNoData);
  auto [times, values] = split_rates(***result);
  // Times and rates are sorted together by time. `sample_at` then reads that ordered series at the
  // instants, which are passed in the order the caller gave them.
  mq::order_by_time(times, values);
  return float_list(mq::sample_at(times, values, *instants));
}

// --- get_timestamps_from_interval -----------------------------------------------------------------

PyObject* get_timestamps_from_interval(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto start = convert_utc(p[0], "timestamp_start");
  if (!start) return nullptr;
  auto end = convert_utc(p[1], "timestamp_end");
  if (!end) return nullptr;
  // The chain is fixed to Ethereum here. Start and end are passed through without any check of
  // their order.
  auto result = run_query(*provider, [context = provider->client, b = *start, e = *end] {
    return mq::blocks_by_timestamp(*context, market::data::Blockchain::Ethereum, b, e);
  });
  if (!result) return nullptr;
  if (!*result) return generic_failure("get_timestamps_from_interval", result->error());
  std::vector<records::DateTime> times;
  times.reserve((*result)->size());
  // Only each block's time is kept, so the result is a list of datetimes in the order the query
  // returned them.
  for (const auto& block : **result) times.push_back(block.timestamp);
  return datetimes_py(times);
}

// --- get_univ3_pool_info ------------------------------------------------------------------------------

// One entry of the description: numbers as float, texts as str, an array as a list of its numbers
// and texts; null, booleans and objects give no entry (nullptr without an error).
PyObject* description_value(const records::Content& value, bool& skip) {
  using Kind = records::Content::Kind;
  // `skip` is cleared first, so only the default branch reports "no entry". Integers become
  // floats, so a value above 2^53 is rounded; for example, 2^53 + 1 gives 9007199254740992.0.
  skip = false;
  switch (value.kind()) {
    case Kind::U64: return PyFloat_FromDouble(static_cast<double>(*value.get<std::uint64_t>()));
    case Kind::I64: return PyFloat_FromDouble(static_cast<double>(*value.get<std::int64_t>()));
    case Kind::F64: return PyFloat_FromDouble(*value.get<double>());
    case Kind::String: return text_to_py(*value.get<std::string>());
    case Kind::Seq: {
      PyObject* list = PyList_New(0);
      if (!list) return nullptr;
      for (const auto& item : *value.get<records::Content::Seq>()) {
        const Kind kind = item.kind();
        // Inside an array, only numbers and texts are kept; booleans, nulls, nested arrays and
        // objects are dropped. For example, [1, true, "a"] becomes [1.0, "a"].
        if (kind != Kind::U64 && kind != Kind::I64 && kind != Kind::F64 && kind != Kind::String) continue;
        bool unused = false;
        PyObject* element = description_value(item, unused);
        if (!element || PyList_Append(list, element) < 0) {
          Py_XDECREF(element);
          Py_DECREF(list);
          return nullptr;
        }
        Py_DECREF(element);
      }
      return list;
    }
    // This is a null return with no exception set. Callers must check `skip` before treating null
    // as a failure.
    default: skip = true; return nullptr;
  }
}

PyObject* get_univ3_pool_info(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  // All four arguments are required strings, converted in this order; the first one that is not a
  // `str` stops the call.
  const char* names[] = {"token0", "token1", "token0_address", "token1_address"};
  std::string texts[4];
  for (int i = 0; i < 4; ++i) {
    auto text = convert_str(p[i], names[i]);
    if (!text) return nullptr;
    texts[i] = std::move(*text);
  }
  auto result =
      run_query(*provider, [context = provider->client, t0 = texts[0], t1 = texts[1], a0 = texts[2], a1 = texts[3]] {
        return mq::get_pool_info(*context, t0, t1, a0, a1);
      });
  if (!result) return nullptr;
  // Failures here are labelled "get_pool_info", not "get_univ3_pool_info".
  if (!*result) return generic_failure("get_pool_info", result->error());
  PyObject* dict = pool_description_to_dict(**result);
  if (dict) return dict;
  // If building the dict fails, its pending exception is taken and its text is raised again as a
  // provider error prefixed "Error in get_pool_info: ".
  PyObject* error = PyErr_GetRaisedException();
  const std::string text = python_exception_text(error);
  Py_XDECREF(error);
  return raise_provider_error("Error in get_pool_info: " + text);
}

constexpr const char* kSpotNames[] = {"pool_address", "begin", "end", "limit"};
// Each spec gives the method, the class, its parameter names and two counts. In the rows here, the
// second count matches the parameters the body requires; for example, `end` and `limit` are
// optional in `get_spot_values`.
constexpr ArgumentSpec kSpotValues{"get_spot_values", "KestrixDataProvider", kSpotNames, 4, 2};
constexpr const char* kAtNames[] = {"pool_address", "timestamps"};
constexpr ArgumentSpec kSpotAt{"get_spot_values_at_timestamps", "KestrixDataProvider", kAtNames, 2, 2};
constexpr const char* kIntervalNames[] = {"timestamp_start", "timestamp_end"};
constexpr ArgumentSpec kInterval{"get_timestamps_from_interval", "KestrixDataProvider", kIntervalNames, 2, 2};
constexpr const char* kPoolInfoNames[] = {"token0", "token1", "token0_address", "token1_address"};
constexpr ArgumentSpec kUniv3PoolInfo{"get_univ3_pool_info", "KestrixDataProvider", kPoolInfoNames, 4, 4};

}  // namespace

// Values that `description_value` skips give no entry. A key that is not text raises `TypeError`.
// An error from converting a value or making a key is passed through unchanged.
PyObject* pool_description_to_dict(const records::Content::Map& description) {
  PyObject* dict = PyDict_New();
  if (!dict) return nullptr;
  for (const auto& [key, value] : description) {
    bool skip = false;
    PyObject* item = description_value(value, skip);
    if (skip) continue;
    const std::string* key_text = key.get<std::string>();
    // A key object is made only when there is a value and the key is text, so a null `key_object`
    // covers all three failure cases below.
    PyObject* key_object = item && key_text ? text_to_py(*key_text) : nullptr;
    if (!key_object || PyDict_SetItem(dict, key_object, item) < 0) {
      // `TypeError` is set only for a non-text key with a valid value and no error already
      // pending, so an existing error is never overwritten.
      if (item && !key_text && !PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "a description key is no text");
      Py_XDECREF(key_object);
      Py_XDECREF(item);
      Py_DECREF(dict);
      return nullptr;
    }
    Py_DECREF(key_object);
    Py_DECREF(item);
  }
  return dict;
}

// Rows are appended in this order to the caller's vector, which also holds the provider's other
// rows.
void append_spot_methods(std::vector<PyMethodDef>& rows) {
  rows.push_back({"get_univ3_pool_info", as_cfunction(&fast_method<kUniv3PoolInfo, get_univ3_pool_info>),
                  kFastKeywords, nullptr});
  rows.push_back({"get_spot_values", as_cfunction(&fast_method<kSpotValues, get_spot_values>), kFastKeywords, nullptr});
  rows.push_back({"get_spot_values_at_timestamps",
                  as_cfunction(&fast_method<kSpotAt, get_spot_values_at_timestamps>), kFastKeywords, nullptr});
  rows.push_back({"get_timestamps_from_interval",
                  as_cfunction(&fast_method<kInterval, get_timestamps_from_interval>), kFastKeywords, nullptr});
}

}  // namespace corvane::python::kestrix
