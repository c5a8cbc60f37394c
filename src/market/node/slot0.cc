/*
 * Reads a Uniswap V3 pool's slot0 at one block from a JSON-RPC node and maps every failure to an
 * EngineError or to the provider's setup error. uniswap_v3_pool_slot0_data builds the provider
 * first and resolves the block from a number or through block_before_timestamp. It then calls
 * read_slot0 and read_block_timestamp, in that order, on the same provider. read_slot0 runs the
 * request, result_bytes and decode_slot0 in turn, and passes each failure's text through classify.
 * decode_slot0 accepts only the exact 224-byte encoding whose padding fits each field's type.
 */
#include "market/node/slot0.h"

#include <fmt/format.h>

#include "errors/text_cut.h"
#include "market/service/block_service.h"
#include "market/queries/queries.h"
#include "market/cache/rpc_json.h"
#include "spot/validation_error.h"

namespace corvane::market::node {
namespace {

using engine::EngineError;
using records::Content;

// The last moment the date-time texts of this system can carry: 9999-12-31T23:59:59Z.
constexpr std::uint64_t kLastWritableSecond = 253'402'300'799;

// Two lower-case digits per byte, high nibble first, with no prefix: the selector bytes 0x38 0x50
// 0xC7 0xBD give "3850c7bd".
std::string hex_digits(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

// Bytes [from, to) of a word are all `value`.
bool all_equal(std::span<const std::uint8_t> word, std::size_t from, std::size_t to, std::uint8_t value) {
  for (std::size_t i = from; i < to; ++i) {
    if (word[i] != value) return false;
  }
  return true;
}

// Folds bytes most significant first. Callers pass at most eight bytes (8, 4, 3 or 2), so nothing
// is shifted out.
std::uint64_t big_endian(std::span<const std::uint8_t> bytes) {
  std::uint64_t v = 0;
  for (const std::uint8_t b : bytes) v = (v << 8) | b;
  return v;
}

// The node's answer as a message quotes it: its first 200 bytes, never half a character.
std::string answer_head(std::string_view raw) { return std::string(errors::cut_text(raw, 200)); }

// Returns -1 for anything that is not a hexadecimal digit, so each caller can reject the whole
// text.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a JSON result that must be a "0x…" string of hexadecimal digits.
tl::expected<std::vector<std::uint8_t>, std::string> result_bytes(const std::string& raw) {
  // The result must be a JSON string with a 0x or 0X prefix and an even length; anything else is
  // refused, quoting up to 200 bytes of the answer. "0x" alone passes with zero bytes, which
  // decode_slot0 then reports as TooShort.
  const auto value = market::cache::parse_json(raw);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr || text->size() < 2 || (*text)[0] != '0' || ((*text)[1] != 'x' && (*text)[1] != 'X') ||
      text->size() % 2 != 0) {
    return tl::unexpected("invalid eth_call result: " + answer_head(raw));
  }
  std::vector<std::uint8_t> out((text->size() - 2) / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Digit pairs start right after the prefix: byte i comes from characters 2+2i and 3+2i.
    const int hi = hex_value((*text)[2 + 2 * i]);
    const int lo = hex_value((*text)[3 + 2 * i]);
    if (hi < 0 || lo < 0) return tl::unexpected("invalid eth_call result: " + answer_head(raw));
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

// The rules that turn a failed slot0 call into what a caller can act on, first match wins.
EngineError classify(const std::string& text, bool too_short, const types::AddressBytes& pool, std::uint64_t block) {
  // The block-not-found test runs first, so a text carrying both "-32001" and "execution reverted"
  // still gives BlockNotFound. Both tests match substrings anywhere in the message.
  if (text.find("block not found") != std::string::npos || text.find("-32001") != std::string::npos) {
    return EngineError::BlockNotFound{block};
  }
  // too_short is true only for decode_slot0's TooShort kind. Too little data and a revert both
  // read as no contract at that block.
  if (too_short || text.find("execution reverted") != std::string::npos) {
    return EngineError::ContractNotFoundAtBlock{spot::Asset{pool}, block};
  }
  return EngineError::generic(text);
}

}  // namespace

std::string hex_quantity(std::uint64_t n) { return fmt::format("0x{:x}", n); }

tl::expected<Slot0Words, Slot0DecodeError> decode_slot0(std::span<const std::uint8_t> data) {
  using Kind = Slot0DecodeError::Kind;
  if (data.size() < kSlot0Bytes) {
    // Size is checked before any word is read, so the subspans below never run past the buffer.
    return tl::unexpected(Slot0DecodeError{Kind::TooShort, "ABI decoding failed: buffer overrun while deserializing"});
  }
  if (data.size() > kSlot0Bytes) {
    return tl::unexpected(
        Slot0DecodeError{Kind::Reserialization, "ABI decoding failed: reserialization did not match original"});
  }
  const auto word = [&](std::size_t i) { return data.subspan(32 * i, 32); };
  const auto w1 = word(1);
  // An int24 is sign-extended through its whole word. Byte 29 is its top byte, and bytes 0 to 28
  // must all repeat its sign: 0xFF when negative, 0x00 otherwise.
  const std::uint8_t sign = (w1[29] & 0x80) != 0 ? 0xFF : 0x00;
  // Padding checks per type: word 0 keeps 12 zero bytes above a uint160; words 2 to 4 leave two
  // low bytes for a uint16; words 5 and 6 leave one byte for the uint8 and the bool.
  const bool valid = all_equal(word(0), 0, 12, 0) && all_equal(w1, 0, 29, sign) && all_equal(word(2), 0, 30, 0) &&
                     all_equal(word(3), 0, 30, 0) && all_equal(word(4), 0, 30, 0) && all_equal(word(5), 0, 31, 0) &&
                     all_equal(word(6), 0, 31, 0);
  if (!valid) {
    return tl::unexpected(Slot0DecodeError{
        Kind::TypeCheck, fmt::format("type check failed for {} with data: {}", kSlot0Type, hex_digits(data))});
  }
  Slot0Words out;
  const auto w0 = word(0);
  // U160 limbs go least significant first: bytes 24–31 are the low 64 bits, 16–23 the middle 64,
  // and 12–15 the top 32.
  out.sqrt_price_x96 = wide_int::U160::from_limb_array(std::array<std::uint64_t, 3>{
      big_endian(w0.subspan(24, 8)), big_endian(w0.subspan(16, 8)), big_endian(w0.subspan(12, 4))});
  const std::uint32_t tick24 = static_cast<std::uint32_t>(big_endian(w1.subspan(29, 3)));
  // Flipping bit 23 and subtracting 2^23 sign-extends 24 bits. 0xFFFFFF gives 0x7FFFFF − 0x800000
  // = −1; 0x7FFFFF gives 0xFFFFFF − 0x800000 = 8388607.
  out.tick = static_cast<std::int32_t>(tick24 ^ 0x800000u) - 0x800000;
  out.observation_index = static_cast<std::uint16_t>(big_endian(word(2).subspan(30, 2)));
  out.observation_cardinality = static_cast<std::uint16_t>(big_endian(word(3).subspan(30, 2)));
  out.observation_cardinality_next = static_cast<std::uint16_t>(big_endian(word(4).subspan(30, 2)));
  out.fee_protocol = word(5)[31];
  out.unlocked = word(6)[31] != 0;
  return out;
}

tl::expected<Slot0Words, EngineError> read_slot0(const EthRpcProvider& provider, const types::AddressBytes& pool,
                                                 std::uint64_t block) {
  // Block 999 is sent as "0x3e7". The params are built as text and parsed; the parse result is
  // dereferenced without a check.
  const std::string call_object =
      fmt::format(R"([{{"to":"{}","input":"0x{}"}},"{}"])", spot::address_text(pool),
                  hex_digits(kSlot0Selector), hex_quantity(block));
  auto answer = provider.request("eth_call", *market::cache::parse_json(call_object));
  // Transport errors go through classify with too_short false, so only their text decides the
  // kind.
  if (!answer) return tl::unexpected(classify(answer.error(), false, pool, block));
  auto bytes = result_bytes(*answer);
  if (!bytes) return tl::unexpected(classify(bytes.error(), false, pool, block));
  auto words = decode_slot0(*bytes);
  if (!words) {
    return tl::unexpected(
        classify(words.error().text, words.error().kind == Slot0DecodeError::Kind::TooShort, pool, block));
  }
  return *words;
}

tl::expected<records::DateTime, EngineError> read_block_timestamp(const EthRpcProvider& provider,
                                                                  std::uint64_t block) {
  // false asks the node for the header with transaction hashes only, not full transactions.
  const std::string params = fmt::format(R"(["{}",false])", hex_quantity(block));
  auto answer = provider.request("eth_getBlockByNumber", *market::cache::parse_json(params));
  if (!answer) return tl::unexpected(EngineError::generic(answer.error()));
  const auto header = market::cache::parse_json(*answer);
  if (!header) return tl::unexpected(EngineError::generic("invalid block header: " + answer_head(*answer)));
  // A JSON null result, for a block the node lacks, is not a map and gives the generic "Block not
  // found".
  if (header->get<Content::Map>() == nullptr) return tl::unexpected(EngineError::generic("Block not found"));
  const Content* field = header->find("timestamp");
  const std::string* text = field != nullptr ? field->get<std::string>() : nullptr;
  std::uint64_t seconds = 0;
  // At most 16 digits after "0x" keep seconds within 64 bits. "0x" alone, a missing field or a
  // non-string fail.
  bool ok = text != nullptr && text->size() > 2 && text->size() <= 18 && text->starts_with("0x");
  for (std::size_t i = 2; ok && i < text->size(); ++i) {
    const int digit = hex_value((*text)[i]);
    ok = digit >= 0;
    // ok is rechecked before each step, so the loop stops at the first bad digit. Substituting 0
    // for -1 keeps the shift well defined on that last pass.
    seconds = seconds << 4 | static_cast<std::uint64_t>(digit < 0 ? 0 : digit);
  }
  if (!ok) return tl::unexpected(EngineError::generic("invalid block header timestamp"));
  // A header time no date-time text can carry is bad data, not "now".
  if (seconds > kLastWritableSecond) {
    return tl::unexpected(EngineError::generic(fmt::format("Block timestamp {} is out of range", seconds)));
  }
  // The bound above guarantees the value fits in int64 before the cast.
  return records::DateTime{static_cast<std::int64_t>(seconds), 0};
}

std::string Slot0ReadError::display() const {
  // Setup errors show their chained alternate text; every other error shows EngineError's display.
  if (const auto* setup = std::get_if<errors::ChainedError>(&error)) return setup->alternate();
  return std::get<EngineError>(error).display();
}

tl::expected<UniswapV3PoolSlot0Data, Slot0ReadError> uniswap_v3_pool_slot0_data(
    const market::cache::KestrixContext& context, const types::AddressBytes& pool,
    const market::data::BlockNumberOrTimestamp& date) {
  const auto fail = [](EngineError e) { return tl::unexpected(Slot0ReadError{std::move(e)}); };
  auto provider = eth_rpc_provider();  // first, whatever happens next
  // Returning here means no block lookup and no node request happen when the client cannot be
  // built.
  if (!provider) return tl::unexpected(Slot0ReadError{std::move(provider.error())});
  std::uint64_t block = 0;
  if (const auto* number = std::get_if<market::data::BlockNumber>(&date.value)) {
    block = number->value;
  } else {
    const auto& at = std::get<records::DateTime>(date.value);
    auto found = market::queries::block_before_timestamp(context, market::data::Blockchain::Ethereum, at);
    // A failing lookup becomes Generic with its text. An empty result, meaning no block before at,
    // gets the service's own message instead.
    if (!found) return fail(EngineError::generic(found.error()));
    if (!*found) return fail(EngineError::Generic{market::service::no_block_before_timestamp_error(at)});
    block = (*found)->number;
  }
  // Both node calls share the provider built above and the one resolved block.
  auto words = read_slot0(**provider, pool, block);
  if (!words) return fail(std::move(words.error()));
  auto timestamp = read_block_timestamp(**provider, block);
  if (!timestamp) return fail(std::move(timestamp.error()));
  return UniswapV3PoolSlot0Data{*timestamp, block, words->tick, words->sqrt_price_x96};
}

}  // namespace corvane::market::node
