/*
 * Reads the pool ABI JSON into function signatures and their Keccak-256 selectors. It then decodes
 * call data of four pool functions into JSON objects of their arguments. PoolAbi::parse keeps only
 * function entries, sorted by name, and shared_pool_abi hands out a pointer from one static
 * OnceBuilt. decode_pool_call matches the first four bytes against the ABI and looks the function
 * name up in kSupported. It then checks the data length and reads one 32-byte head word per
 * parameter.
 */
#include "market/tables/decoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include <fmt/format.h>

#include "keccak/keccak.h"
#include "market/tables/embedded_data.h"
#include "market/tables/json_value_constructors.h"
#include "market/tables/once_built.h"
#include "records/records.h"

namespace corvane::market::tables {

namespace {

// The parts of a JSON ABI entry the decoder reads; every other key is skipped.
struct AbiParameterText {
  // A parameter without a name gets an empty one; only its type enters the signature.
  std::string name;
  std::string type;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<AbiParameterText>("AbiParameter", field("name", &AbiParameterText::name).defaulted(),
                                    field("type", &AbiParameterText::type));
  }
};

struct AbiEntryText {
  std::string type;
  std::string name;
  // An entry without inputs gets none, giving a signature such as "name()".
  std::vector<AbiParameterText> inputs;
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<AbiEntryText>("AbiEntry", field("type", &AbiEntryText::type),
                                field("name", &AbiEntryText::name).defaulted(),
                                field("inputs", &AbiEntryText::inputs).defaulted());
  }
};

// A supported function: its decoded arguments (the head words, in order) and the message of
// data too short for them.
struct SupportedFunction {
  std::string_view name;
  // Returned verbatim as the error when the data is shorter than the selector plus one word per
  // parameter.
  std::string_view length_assertion;
  // Five slots fit the longest function, collect; count says how many of them are used.
  std::array<ParameterDescriptor, 5> parameters;
  std::size_t count;
};

constexpr SupportedFunction kSupported[] = {
    {"mint",
     "assertion failed: data.len() >= 4 + 4 * 32",
     {{{"recipient", AbiType::Address},
       {"tickLower", AbiType::Int24},
       {"tickUpper", AbiType::Int24},
       {"amount", AbiType::Uint128}}},
     4},
    {"burn",
     "assertion failed: data.len() >= 4 + 3 * 32",
     {{{"tickLower", AbiType::Int24}, {"tickUpper", AbiType::Int24}, {"amount", AbiType::Uint128}}},
     3},
    {"swap",
     "assertion failed: data.len() >= 4 + 4 * 32",
     {{{"recipient", AbiType::Address},
       {"zeroForOne", AbiType::Bool},
       {"amountSpecified", AbiType::Int256},
       {"sqrtPriceLimitX96", AbiType::Uint160}}},
     4},
    {"collect",
     "assertion failed: data.len() >= 4 + 5 * 32",
     {{{"recipient", AbiType::Address},
       {"tickLower", AbiType::Int24},
       {"tickUpper", AbiType::Int24},
       {"amount0Requested", AbiType::Uint128},
       {"amount1Requested", AbiType::Uint128}}},
     5},
};

// A linear search over the four entries by name; nullptr for any other name.
const SupportedFunction* supported(std::string_view name) {
  for (const auto& f : kSupported)
    if (f.name == name) return &f;
  return nullptr;
}

constexpr std::size_t kSelectorSize = 4;
constexpr std::size_t kWord = 32;

// The low-order Bits of a big-endian 32-byte word.
template <unsigned Bits>
wide_int::UInt<Bits> low_bits(std::span<const std::uint8_t, kWord> word) {
  // The bytes holding Bits: 3 for 24, 16 for 128, 20 for 160 and 32 for 256. Byte k from the
  // word's end lands in limb k/8 at bit 8*(k%8), so the last byte fills limb 0's lowest bits.
  // Bytes above these are not read.
  constexpr std::size_t kBytes = (Bits + 7) / 8;
  std::array<std::uint64_t, 4> limbs{};
  for (std::size_t k = 0; k < kBytes; ++k) limbs[k / 8] |= std::uint64_t{word[kWord - 1 - k]} << (8 * (k % 8));
  return wide_int::UInt<Bits>::from_limb_array(limbs);
}

AbiValue read_word(std::span<const std::uint8_t, kWord> word, AbiType type) {
  switch (type) {
    case AbiType::Address: {
      AddressBytes address{};
      // An address is the last 20 bytes of the word; the 12 leading bytes are not read.
      std::copy(word.end() - 20, word.end(), address.begin());
      return address;
    }
    case AbiType::Bool:
      // Any non-zero byte anywhere in the word counts as true.
      return std::any_of(word.begin(), word.end(), [](std::uint8_t b) { return b != 0; });
    case AbiType::Int24:
      // Only the last three bytes are read, so a tick of -1 sent as 32 bytes of 0xff reaches
      // from_bits as 0xffffff.
      return wide_int::I24::from_bits(low_bits<24>(word));
    case AbiType::Int256:
      return wide_int::I256::from_bits(low_bits<256>(word));
    case AbiType::Uint128:
      return low_bits<128>(word);
    case AbiType::Uint160:
      return low_bits<160>(word);
  }
  // Reached only when `type` holds a value outside the enumerators handled above.
  throw std::logic_error("unknown ABI type");
}

}  // namespace

// The selector is the first four bytes of the Keccak-256 digest of a signature such as
// "burn(int24,int24,uint128)".
Selector function_selector(std::string_view canonical_signature) {
  const auto digest = keccak::keccak256(canonical_signature);
  return {digest[0], digest[1], digest[2], digest[3]};
}

tl::expected<PoolAbi, std::string> PoolAbi::parse(std::string_view json) {
  auto entries = records::from_json<std::vector<AbiEntryText>>(json);
  if (!entries) return tl::unexpected("cannot read the pool ABI: " + entries.error().to_string());
  PoolAbi abi;
  for (const auto& entry : *entries) {
    if (entry.type != "function") continue;
    // The signature uses the name and the input types only, joined by commas without spaces;
    // parameter names are not used.
    std::string signature = entry.name + "(";
    for (std::size_t i = 0; i < entry.inputs.size(); ++i) {
      if (i > 0) signature += ',';
      signature += entry.inputs[i].type;
    }
    signature += ')';
    const Selector selector = function_selector(signature);
    abi.functions_.push_back(AbiFunction{entry.name, std::move(signature), selector});
  }
  // A stable sort keeps overloads of one name in their ABI order.
  std::stable_sort(abi.functions_.begin(), abi.functions_.end(),
                   [](const AbiFunction& a, const AbiFunction& b) { return a.name < b.name; });
  return abi;
}

namespace decoder {

tl::expected<PoolAbi, std::string> pool_abi() { return PoolAbi::parse(embedded::uniswap_v3_pool_abi_json()); }

tl::expected<const PoolAbi*, std::string> shared_pool_abi() {
  static OnceBuilt<PoolAbi> once;
  return once.get_pointer(pool_abi);
}

// Selectors come in the ABI's name order, one for each function whose name is in kSupported. Any
// count other than four throws, so an ABI with an overload of a supported name throws as well.
std::vector<Selector> pool_functions(const PoolAbi& abi) {
  std::vector<Selector> selectors;
  for (const auto& f : abi.functions())
    if (supported(f.name) != nullptr) selectors.push_back(f.selector);
  if (selectors.size() != std::size(kSupported))
    throw std::logic_error(fmt::format("the pool ABI holds {} of the four decoded functions", selectors.size()));
  return selectors;
}

tl::expected<DecodedCall, std::string> decode_pool_call(const PoolAbi& abi, std::span<const std::uint8_t> data) {
  // Fewer than four bytes cannot hold a selector; four bytes exactly pass this check.
  if (data.size() < kSelectorSize)
    return tl::unexpected(
        fmt::format("call data of {} bytes is shorter than a function selector", data.size()));
  const Selector selector{data[0], data[1], data[2], data[3]};
  const auto& functions = abi.functions();
  // The first function in name order whose selector matches is taken.
  const auto match = std::find_if(functions.begin(), functions.end(),
                                  [&](const AbiFunction& f) { return f.selector == selector; });
  if (match == functions.end())
    return tl::unexpected(fmt::format("Cannot match function selector 0x{:02x}{:02x}{:02x}{:02x}", selector[0],
                                      selector[1], selector[2], selector[3]));
  const SupportedFunction* function = supported(match->name);
  // A function the ABI has but kSupported lacks gives an error, not a partial decode.
  if (function == nullptr) return tl::unexpected(fmt::format("Function {} not supported", match->name));
  // Burn needs 4 + 3 * 32 = 100 bytes, so 99 bytes return its assertion text. Bytes past the last
  // head word are ignored.
  if (data.size() < kSelectorSize + kWord * function->count) return tl::unexpected(std::string(function->length_assertion));

  std::array<AbiValue, 5> values;
  for (std::size_t i = 0; i < function->count; ++i) {
    // Word i starts at byte 4 + 32 * i. The fixed-extent span stays in range because of the length
    // check above.
    const auto word = data.subspan(kSelectorSize + kWord * i).first<kWord>();
    values[i] = read_word(word, function->parameters[i].type);
  }
  // The DecodedCall points at an element of the ABI's function list. It is valid only while that
  // PoolAbi lives and its list is unchanged.
  return DecodedCall{&*match, json_value_constructors::to_json_object(
                                  std::span(values).first(function->count),
                                  std::span(function->parameters).first(function->count))};
}

}  // namespace decoder

}  // namespace corvane::market::tables
