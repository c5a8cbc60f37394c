// The eleven query methods of `KestrixDataProvider`: each converts its arguments, makes its checks
// in order, runs one cached query (the same query, under the same call text, that the simulator's
// market-data road runs, so both share the cache files), and turns the value into its result.
//
// Queries that the simulator reaches through its adapters report "Generic error: " + the query's
// text; the three called directly report the text alone; `uniswap_v3_pool_info` raises
// RuntimeError without the provider's prefix.
#include <optional>
#include <string>
#include <utility>

#include "market/queries/queries.h"
#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"
#include "python/panic.h"

namespace corvane::python::kestrix {

namespace {

using market::data::Blockchain;
using market::data::TokenDescriptor;
namespace mq = market::queries;

// Put before the query's error text by token_info, all_token_info, the two block methods and the
// two position methods. The pool calls, exchange rate, pair pools and slot0 methods report the
// query's text alone.
constexpr std::string_view kGeneric = "Generic error: ";

// raise_provider_error adds its own "KestrixDataProvider error: " prefix, so the Python text reads
// "KestrixDataProvider error: Error in {label}: {cause}". Returning its nullptr lets a method
// write `return fail(...)`.
PyObject* fail(std::string_view label, std::string_view cause) {
  return raise_provider_error("Error in " + std::string(label) + ": " + std::string(cause));
}

// A non-str argument fails in convert_str with the binding layer's error. Only a malformed address
// uses the label. With runtime_error set, which uniswap_v3_pool_info uses, it raises a plain
// RuntimeError. Otherwise it raises the provider error.
std::optional<types::AddressBytes> contract_of(PyObject* object, std::string_view label, bool runtime_error = false) {
  auto text = convert_str(object, "contract");
  if (!text) return std::nullopt;
  auto address = market::data::parse_eth_address(*text);
  if (!address) {
    const std::string message = "Error in " + std::string(label) + ": " + address.error().to_string();
    if (runtime_error) {
      set_error_text(PyExc_RuntimeError, message);
    } else {
      raise_provider_error(message);
    }
    return std::nullopt;
  }
  return *address;
}

// Only validates the name: the parsed chain is dropped, and each query below that takes a chain is
// run with Blockchain::Ethereum. False means an error is already set, either from the conversion
// or as a provider error under the label.
bool chain_of(PyObject* object, std::string_view label) {
  auto text = convert_str(object, "blockchain");
  if (!text) return false;
  auto chain = market::data::blockchain_from_str(*text);
  if (!chain) {
    fail(label, chain.error());
    return false;
  }
  return true;
}

// --- token_info, all_token_info ---------------------------------------------------------------

PyObject* token_info(PyObject* self, PyObject* const* p) {
  // Holds the receiver borrowed for reading until the method returns. receiver gives nullptr with
  // the error set when self is not a provider or cannot be borrowed.
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto chain = convert_str(p[0], "blockchain");
  if (!chain) return nullptr;
  auto token = convert_str(p[1], "token");
  if (!token) return nullptr;
  // Both strings are converted before either is checked, so a non-str token raises before an
  // unknown chain name is reported.
  if (auto valid = market::data::blockchain_from_str(*chain); !valid) return fail("token_info", valid.error());
  auto descriptor = TokenDescriptor::parse(*token);
  if (!descriptor) return fail("token_info", descriptor.error().to_string());
  // The body copies the shared context handle and moves the descriptor in, because run_query needs
  // the body to own all it reads. After a Ctrl-C the body may still be running on its worker when
  // this method has already returned.
  auto result = run_query(*provider, [context = provider->client, d = std::move(*descriptor)] {
    return mq::token_info(*context, Blockchain::Ethereum, d);
  });
  // nullopt means the wait was cut short by a signal, and its exception (KeyboardInterrupt for
  // Ctrl-C) is already pending.
  if (!result) return nullptr;
  if (!*result) return fail("token_info", std::string(kGeneric) + result->error());
  // The query's value is itself optional. When the token has no record, the method returns None
  // rather than an error.
  if (!**result) Py_RETURN_NONE;
  return new_token_info(***result);
}

PyObject* all_token_info(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  // chain_of returns false both for a non-str argument and for an unknown name, with the error set
  // in either case.
  if (!chain_of(p[0], "all_token_info")) return nullptr;
  auto result = run_query(*provider, [context = provider->client] {
    return mq::all_token_info(*context, Blockchain::Ethereum);
  });
  if (!result) return nullptr;
  if (!*result) return fail("all_token_info", std::string(kGeneric) + result->error());
  // The rows are moved into new_columns, which takes its vector by value, so they are not copied.
  return new_columns(std::move(**result));
}

// --- blocks ------------------------------------------------------------------------------------

PyObject* blocks_by_number(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto chain = convert_str(p[0], "blockchain");
  if (!chain) return nullptr;
  auto begin = convert_u64(p[1], "begin");
  if (!begin) return nullptr;
  bool ok = true;
  // An absent or None end reaches the query as nullopt. When end fails to convert, ok turns false
  // and the conversion's error is pending.
  auto end = convert_optional<std::uint64_t>(p[2], "end", ok, convert_u64);
  if (!ok) return nullptr;
  // The chain is checked only after all three arguments are converted, so a bad begin or end type
  // raises first.
  if (auto valid = market::data::blockchain_from_str(*chain); !valid) return fail("blocks query", valid.error());
  auto result = run_query(*provider, [context = provider->client, b = *begin, e = end] {
    return mq::blocks_by_number(*context, Blockchain::Ethereum, b, e);
  });
  if (!result) return nullptr;
  if (!*result) return fail("blocks query", std::string(kGeneric) + result->error());
  return new_columns(std::move(**result));
}

// Mirrors blocks_by_number with datetimes read through convert_utc. Both methods report under the
// same label, "blocks query".
PyObject* blocks_by_timestamp(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto chain = convert_str(p[0], "blockchain");
  if (!chain) return nullptr;
  auto begin = convert_utc(p[1], "begin");
  if (!begin) return nullptr;
  bool ok = true;
  auto end = convert_optional<records::DateTime>(p[2], "end", ok, convert_utc);
  if (!ok) return nullptr;
  if (auto valid = market::data::blockchain_from_str(*chain); !valid) return fail("blocks query", valid.error());
  auto result = run_query(*provider, [context = provider->client, b = *begin, e = end] {
    return mq::blocks_by_timestamp(*context, Blockchain::Ethereum, b, e);
  });
  if (!result) return nullptr;
  if (!*result) return fail("blocks query", std::string(kGeneric) + result->error());
  return new_columns(std::move(**result));
}

// --- one pool ----------------------------------------------------------------------------------

PyObject* uniswap_v3_pool_info(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  // Passing true makes a malformed address raise the same RuntimeError kind that this method's
  // query failure raises below.
  auto contract = contract_of(p[0], "uniswap_v3_pool_info", true);
  if (!contract) return nullptr;
  auto result = run_query(*provider, [context = provider->client, c = *contract] {
    return mq::uniswap_v3_pool_info(*context, c);
  });
  if (!result) return nullptr;
  if (!*result) {
    // Unlike the other methods, this one adds neither the provider's prefix nor "Generic error: ".
    const std::string message = "Error in uniswap_v3_pool_info: " + result->error();
    set_error_text(PyExc_RuntimeError, message);
    return nullptr;
  }
  if (!**result) Py_RETURN_NONE;
  return new_pool_info(***result);
}

PyObject* uniswap_v3_pool_slot0_data(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto contract = contract_of(p[0], "uniswap_v3_pool_slot0_data");
  if (!contract) return nullptr;
  // The contract is parsed inside contract_of before date is converted, so a malformed address is
  // reported ahead of a bad date.
  auto date = convert_bound(p[1], "date");
  if (!date) return nullptr;
  auto result = run_query(*provider, [context = provider->client, c = *contract, d = *date] {
    // This query comes from market::node, not market::queries. Its error is an object whose text
    // comes from display().
    return market::node::uniswap_v3_pool_slot0_data(*context, c, d);
  });
  if (!result) return nullptr;
  if (!*result) return fail("uniswap_v3_pool_slot0_data", result->error().display());
  // This value has no optional layer, so it always builds a result object and never returns None.
  return new_slot0_data(**result);
}

// --- rows of one pool between two bounds ----------------------------------------------------------

struct RangeArguments {
  types::AddressBytes contract;
  // Either a block number or a timestamp, as convert_bound made it from the Python argument.
  market::data::BlockNumberOrTimestamp begin;
  std::optional<market::data::BlockNumberOrTimestamp> end;
  // limit and offset are absent or None as nullopt; when given they are passed unchanged to the
  // query. Values above UINT32_MAX raise OverflowError in convert_u32.
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// Converts all five arguments in their order and parses the address last, so a type error in any
// argument wins over a malformed contract. label names the method in the parse error. nullopt
// means an error is set.
std::optional<RangeArguments> range_arguments(PyObject* const* p, std::string_view label) {
  auto contract_text = convert_str(p[0], "contract");
  if (!contract_text) return std::nullopt;
  auto begin = convert_bound(p[1], "begin");
  if (!begin) return std::nullopt;
  bool ok = true;
  auto end = convert_optional<market::data::BlockNumberOrTimestamp>(p[2], "end", ok, convert_bound);
  if (!ok) return std::nullopt;
  auto limit = convert_optional<std::uint32_t>(p[3], "limit", ok, convert_u32);
  if (!ok) return std::nullopt;
  auto offset = convert_optional<std::uint32_t>(p[4], "offset", ok, convert_u32);
  if (!ok) return std::nullopt;
  auto contract = market::data::parse_eth_address(*contract_text);
  if (!contract) {
    fail(label, contract.error().to_string());
    return std::nullopt;
  }
  return RangeArguments{*contract, *begin, end, limit, offset};
}

PyObject* uniswap_v3_pool_calls(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto args = range_arguments(p, "uniswap_v3_pool_calls");
  if (!args) return nullptr;
  // The whole RangeArguments is copied into the body, so the body owns the address and bounds it
  // reads.
  auto result = run_query(*provider, [context = provider->client, a = *args] {
    return mq::uniswap_v3_pool_calls(*context, a.contract, a.begin, a.end, a.limit, a.offset);
  });
  if (!result) return nullptr;
  // The query's text is passed on without the "Generic error: " prefix.
  if (!*result) return fail("uniswap_v3_pool_calls", result->error());
  return new_columns(std::move(**result));
}

PyObject* uniswap_v3_pool_exchange_rate(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto args = range_arguments(p, "uniswap_v3_pool_exchange_rate");
  if (!args) return nullptr;
  auto result = run_query(*provider, [context = provider->client, a = *args] {
    return mq::uniswap_v3_pool_exchange_rate(*context, a.contract, a.begin, a.end, a.limit, a.offset);
  });
  if (!result) return nullptr;
  if (!*result) return fail("uniswap_v3_pool_exchange_rate", result->error());
  // The rate query's value has an optional layer of its own. When it is empty, this raises a
  // provider error whose text carries no cause.
  if (!**result) return raise_provider_error("Error in uniswap_v3_pool_exchange_rate()");
  return new_columns(std::move(***result));
}

// --- pools of a token pair -------------------------------------------------------------------------

PyObject* uniswap_v3_token_pair_pools(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto token0_text = convert_str(p[0], "token0");
  if (!token0_text) return nullptr;
  bool ok = true;
  // An absent or None token1 leaves it out, and the query receives nullopt for the second token.
  auto token1_text = convert_optional<std::string>(p[1], "token1", ok, convert_str);
  if (!ok) return nullptr;
  // token0 is parsed before token1, so when both are malformed the error reports token0's fault.
  auto token0 = TokenDescriptor::parse(*token0_text);
  if (!token0) return fail("uniswap_v3_token_pair_pools", token0.error().to_string());
  std::optional<TokenDescriptor> token1;
  if (token1_text) {
    auto parsed = TokenDescriptor::parse(*token1_text);
    if (!parsed) return fail("uniswap_v3_token_pair_pools", parsed.error().to_string());
    token1 = std::move(*parsed);
  }
  // Both descriptors are moved into the body, and token1 is moved whether or not it holds a value.
  auto result = run_query(*provider, [context = provider->client, t0 = std::move(*token0), t1 = std::move(token1)] {
    return mq::uniswap_v3_token_pair_pools(*context, t0, t1);
  });
  if (!result) return nullptr;
  if (!*result) return fail("uniswap_v3_token_pair_pools", result->error());
  return new_columns(std::move(**result));
}

// --- liquidity positions ---------------------------------------------------------------------------

constexpr std::string_view kPositions = "uniswap_v3_pool_liquidity_positions";

// Converts the contract text and then the block number, and only then parses the address. Errors
// are reported under the full method name; query failures carry the "Generic error: " prefix.
PyObject* positions_by_number(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto contract_text = convert_str(p[0], "contract");
  if (!contract_text) return nullptr;
  auto at = convert_u64(p[1], "block_number");
  if (!at) return nullptr;
  auto contract = market::data::parse_eth_address(*contract_text);
  if (!contract) return fail(kPositions, contract.error().to_string());
  auto result = run_query(*provider, [context = provider->client, c = *contract, n = *at] {
    return mq::uniswap_v3_pool_liquidity_positions_by_number(*context, c, n);
  });
  if (!result) return nullptr;
  if (!*result) return fail(kPositions, std::string(kGeneric) + result->error());
  return new_columns(std::move(**result));
}

// Same as positions_by_number, but the point in time is a UTC datetime read through convert_utc.
PyObject* positions_by_timestamp(PyObject* self, PyObject* const* p) {
  Borrow<Provider> provider;
  if (!receiver(self, provider)) return nullptr;
  auto contract_text = convert_str(p[0], "contract");
  if (!contract_text) return nullptr;
  auto at = convert_utc(p[1], "timestamp");
  if (!at) return nullptr;
  auto contract = market::data::parse_eth_address(*contract_text);
  if (!contract) return fail(kPositions, contract.error().to_string());
  auto result = run_query(*provider, [context = provider->client, c = *contract, t = *at] {
    return mq::uniswap_v3_pool_liquidity_positions_by_timestamp(*context, c, t);
  });
  if (!result) return nullptr;
  if (!*result) return fail(kPositions, std::string(kGeneric) + result->error());
  return new_columns(std::move(**result));
}

// --- argument specifications --------------------------------------------------------------------

constexpr const char* kTokenInfoNames[] = {"blockchain", "token"};
// The two numbers after the names array are the parameter count and how many leading parameters
// must be given. For example, blocks take 3 and 2, which leaves end optional, and pair pools take
// 2 and 1, which leaves token1 optional. The methods read an optional parameter through
// convert_optional, which treats nullptr and None alike.
constexpr ArgumentSpec kTokenInfo{"token_info", "KestrixDataProvider", kTokenInfoNames, 2, 2};
constexpr const char* kChainNames[] = {"blockchain"};
constexpr ArgumentSpec kAllTokenInfo{"all_token_info", "KestrixDataProvider", kChainNames, 1, 1};
constexpr const char* kBlocksNames[] = {"blockchain", "begin", "end"};
constexpr ArgumentSpec kBlocksByNumber{"blocks_by_number", "KestrixDataProvider", kBlocksNames, 3, 2};
constexpr ArgumentSpec kBlocksByTimestamp{"blocks_by_timestamp", "KestrixDataProvider", kBlocksNames, 3, 2};
constexpr const char* kContractNames[] = {"contract"};
constexpr ArgumentSpec kPoolInfo{"uniswap_v3_pool_info", "KestrixDataProvider", kContractNames, 1, 1};
constexpr const char* kSlot0Names[] = {"contract", "date"};
constexpr ArgumentSpec kSlot0{"uniswap_v3_pool_slot0_data", "KestrixDataProvider", kSlot0Names, 2, 2};
constexpr const char* kRangeNames[] = {"contract", "begin", "end", "limit", "offset"};
constexpr ArgumentSpec kPoolCalls{"uniswap_v3_pool_calls", "KestrixDataProvider", kRangeNames, 5, 2};
constexpr ArgumentSpec kExchangeRate{"uniswap_v3_pool_exchange_rate", "KestrixDataProvider", kRangeNames, 5, 2};
constexpr const char* kPairNames[] = {"token0", "token1"};
constexpr ArgumentSpec kPairPools{"uniswap_v3_token_pair_pools", "KestrixDataProvider", kPairNames, 2, 1};
constexpr const char* kByNumberNames[] = {"contract", "block_number"};
constexpr ArgumentSpec kByNumber{"uniswap_v3_pool_liquidity_positions_by_number", "KestrixDataProvider",
                                 kByNumberNames, 2, 2};
constexpr const char* kByTimestampNames[] = {"contract", "timestamp"};
constexpr ArgumentSpec kByTimestamp{"uniswap_v3_pool_liquidity_positions_by_timestamp", "KestrixDataProvider",
                                    kByTimestampNames, 2, 2};

}  // namespace

// Adds one row per method, eleven in all. Each row wraps its function in fast_method with its
// ArgumentSpec and is flagged kFastKeywords. ml_doc stays nullptr because provider_methods fills
// it from the catalogue by the row's name. A name there that the catalogue does not know gets an
// empty doc.
void append_query_methods(std::vector<PyMethodDef>& rows) {
  rows.push_back({"uniswap_v3_pool_info", as_cfunction(&fast_method<kPoolInfo, uniswap_v3_pool_info>), kFastKeywords, nullptr});
  rows.push_back({"token_info", as_cfunction(&fast_method<kTokenInfo, token_info>), kFastKeywords, nullptr});
  rows.push_back({"uniswap_v3_pool_slot0_data", as_cfunction(&fast_method<kSlot0, uniswap_v3_pool_slot0_data>),
                  kFastKeywords, nullptr});
  rows.push_back({"all_token_info", as_cfunction(&fast_method<kAllTokenInfo, all_token_info>), kFastKeywords, nullptr});
  rows.push_back({"blocks_by_number", as_cfunction(&fast_method<kBlocksByNumber, blocks_by_number>), kFastKeywords, nullptr});
  rows.push_back({"blocks_by_timestamp", as_cfunction(&fast_method<kBlocksByTimestamp, blocks_by_timestamp>),
                  kFastKeywords, nullptr});
  rows.push_back({"uniswap_v3_pool_calls", as_cfunction(&fast_method<kPoolCalls, uniswap_v3_pool_calls>),
                  kFastKeywords, nullptr});
  rows.push_back({"uniswap_v3_token_pair_pools", as_cfunction(&fast_method<kPairPools, uniswap_v3_token_pair_pools>),
                  kFastKeywords, nullptr});
  rows.push_back({"uniswap_v3_pool_exchange_rate",
                  as_cfunction(&fast_method<kExchangeRate, uniswap_v3_pool_exchange_rate>), kFastKeywords, nullptr});
  rows.push_back({"uniswap_v3_pool_liquidity_positions_by_number",
                  as_cfunction(&fast_method<kByNumber, positions_by_number>), kFastKeywords, nullptr});
  // The Python method names keep the full query names, while the C++ functions use shorter names.
  rows.push_back({"uniswap_v3_pool_liquidity_positions_by_timestamp",
                  as_cfunction(&fast_method<kByTimestamp, positions_by_timestamp>), kFastKeywords, nullptr});
}

}  // namespace corvane::python::kestrix
