#pragma once

// The decoder of calls made to a Uniswap V3 pool: the four-byte selector picks the pool
// function, and the arguments of mint, burn, swap and collect are read from the head words of
// the call data into an ordered JSON object. The functions come from the pool ABI carried inside
// the module; their selectors are computed once per ABI value.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "records/content.h"

namespace corvane::market::tables {

using Selector = std::array<std::uint8_t, 4>;

// The first four bytes of the Keccak-256 hash of a canonical signature ("swap(address,bool,...)").
Selector function_selector(std::string_view canonical_signature);

// One function of an ABI: its name, its canonical signature and its selector.
struct AbiFunction {
  std::string name;
  std::string signature;
  Selector selector{};
  friend bool operator==(const AbiFunction&, const AbiFunction&) = default;
};

// The functions of an ABI, grouped by name in byte order of the names; the entries of one name
// keep their order in the text.
class PoolAbi {
 public:
  // Reads a JSON ABI (an array of entries with "type", "name" and "inputs"); only the function
  // entries are kept. Fails with "cannot read the pool ABI: " and the JSON reader's text.
  static tl::expected<PoolAbi, std::string> parse(std::string_view json);
  [[nodiscard]] const std::vector<AbiFunction>& functions() const { return functions_; }

 private:
  std::vector<AbiFunction> functions_;
};

// A decoded call: the matched function (valid as long as the ABI value) and its arguments.
struct DecodedCall {
  const AbiFunction* function = nullptr;
  records::Content arguments;
};

namespace decoder {

// The ABI text embedded in the module, read anew on every call.
tl::expected<PoolAbi, std::string> pool_abi();

// The same ABI read once per process, for callers that decode many calls.
tl::expected<const PoolAbi*, std::string> shared_pool_abi();

// The selectors of mint, burn, swap and collect in walk order (burn, collect, mint, swap for
// the pool ABI). An ABI without exactly these four is a broken invariant (std::logic_error).
std::vector<Selector> pool_functions(const PoolAbi& abi);

// Data shorter than a selector fails with "call data of {n} bytes is shorter than a function
// selector"; an unknown selector with "Cannot match function selector 0x{8 hex digits}"; another
// pool function with "Function {name} not supported"; data too short for the decoded arguments
// with "assertion failed: data.len() >= 4 + {k} * 32". Nothing beyond the data is read.
tl::expected<DecodedCall, std::string> decode_pool_call(const PoolAbi& abi, std::span<const std::uint8_t> data);

}  // namespace decoder

}  // namespace corvane::market::tables
