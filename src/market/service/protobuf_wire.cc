/*
 * Decodes and encodes the protobuf wire format for the service's messages. WireReader walks a byte
 * view, reading varints, keys and length-delimited slices and skipping unknown fields. Each
 * message's merge_field picks a typed reader by tag, which checks the wire type first; in_field
 * then adds the message and field names to any failure. decode reads top-level fields until the
 * input ends, and merge_nested bounds an embedded message by its length and one less depth. The
 * append functions write keys and values for requests.
 */
#include "market/service/protobuf_wire.h"

#include "records/codec.h"

namespace corvane::market::service::protobuf {

namespace {

tl::unexpected<DecodeError> failure(std::string description) {
  return tl::unexpected(DecodeError(std::move(description)));
}

// Keeps the low 32 bits of a varint of up to 64 bits: a ten-byte all-ones varint gives 0xffffffff,
// which read_i32 turns into -1.
DecodeStatus read_u32(WireType type, WireReader& r, std::uint32_t& out) {
  if (auto st = check_wire_type(WireType::Varint, type); !st) return st;
  auto v = r.varint();
  if (!v) return tl::unexpected(std::move(v.error()));
  out = static_cast<std::uint32_t>(*v);  // the low 32 bits
  return {};
}

DecodeStatus read_i32(WireType type, WireReader& r, std::int32_t& out) {
  std::uint32_t bits = 0;
  if (auto st = read_u32(type, r, bits); !st) return st;
  out = static_cast<std::int32_t>(bits);
  return {};
}

// Copies the slice out, so the field does not point into the input buffer.
DecodeStatus read_bytes(WireType type, WireReader& r, std::string& out) {
  if (auto st = check_wire_type(WireType::LengthDelimited, type); !st) return st;
  auto v = r.length_delimited();
  if (!v) return tl::unexpected(std::move(v.error()));
  out.assign(v->data(), v->size());
  return {};
}

// A truthy result from utf8_check is treated as invalid text, and the copy is cleared so that no
// invalid text stays in the field.
DecodeStatus read_text(WireType type, WireReader& r, std::string& out) {
  if (auto st = read_bytes(type, r, out); !st) return st;
  if (records::utf8_check(out)) {
    out.clear();
    return failure("invalid string value: data is not UTF-8 encoded");
  }
  return {};
}

// The optional is set only after a successful read, so an empty value still makes it present, and
// a repeated field keeps the last value.
template <class T, class Read>
DecodeStatus read_optional(WireType type, WireReader& r, std::optional<T>& out, Read read) {
  T value{};
  if (auto st = read(type, r, value); !st) return st;
  out = std::move(value);
  return {};
}

// Names the message and the field of a failure.
DecodeStatus in_field(DecodeStatus st, std::string_view message, std::string_view field) {
  // Names are pushed as the error unwinds, innermost first, so a bad tick_lower inside a position
  // prints "SelectedPoolPosition.tick_lower: GetPoolPositionsResponse.positions: ".
  if (!st) st.error().push(message, field);
  return st;
}

// Reads a nested message: its length, then fields up to exactly that length.
template <class M>
DecodeStatus merge_nested(WireType type, WireReader& r, M& msg, int depth) {
  if (auto st = check_wire_type(WireType::LengthDelimited, type); !st) return st;
  // The depth check comes after the wire type check, so a wrong type is reported as such even at
  // the limit.
  if (depth <= 0) return failure("recursion limit reached");
  auto len = r.varint();
  if (!len) return tl::unexpected(std::move(len.error()));
  const std::size_t remaining = r.remaining();
  if (*len > remaining) return failure("buffer underflow");
  // limit is what must remain once the body is read: with 10 bytes left and a length of 4, reading
  // stops when 6 remain.
  const std::size_t limit = remaining - static_cast<std::size_t>(*len);
  while (r.remaining() > limit) {
    auto k = r.key();
    if (!k) return tl::unexpected(std::move(k.error()));
    if (auto st = msg.merge_field(k->first, k->second, r, depth); !st) return st;
  }
  // A field that ran past the body leaves fewer bytes than limit and fails here.
  if (r.remaining() != limit) return failure("delimited length exceeded");
  return {};
}

template <class M>
Decoded<M> decode(std::string_view bytes) {
  M msg;
  WireReader r(bytes);
  while (r.remaining() > 0) {
    auto k = r.key();
    if (!k) return tl::unexpected(std::move(k.error()));
    if (auto st = msg.merge_field(k->first, k->second, r, kRecursionLimit); !st)
      return tl::unexpected(std::move(st.error()));
  }
  return msg;
}

}  // namespace

std::string_view wire_type_name(WireType type) {
  switch (type) {
    case WireType::Varint: return "Varint";
    case WireType::SixtyFourBit: return "SixtyFourBit";
    case WireType::LengthDelimited: return "LengthDelimited";
    case WireType::StartGroup: return "StartGroup";
    case WireType::EndGroup: return "EndGroup";
    case WireType::ThirtyTwoBit: return "ThirtyTwoBit";
  }
  // Reached only for a value outside the six named cases.
  return "?";
}

std::string DecodeError::to_string() const {
  std::string out = "failed to decode Protobuf message: ";
  for (const auto& [message, field] : stack_) out += message + "." + field + ": ";
  out += description_;
  return out;
}

DecodeStatus check_wire_type(WireType expected, WireType found) {
  if (expected == found) return {};
  return failure("invalid wire type: " + std::string(wire_type_name(found)) + " (expected " +
                 std::string(wire_type_name(expected)) + ")");
}

// Reads little-endian groups of seven bits, at most ten bytes: c0 cc 8d 08 is 0x40 + 0x4c<<7 +
// 0x0d<<14 + 0x08<<21 = 17,000,000. Input that ends first, or an eleventh byte, fails as "invalid
// varint".
Decoded<std::uint64_t> WireReader::varint() {
  std::uint64_t value = 0;
  for (int count = 0; count < 10; ++count) {
    if (pos_ >= in_.size()) break;
    const auto byte = static_cast<std::uint8_t>(in_[pos_++]);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * count);
    if (byte < 0x80) {
      // The tenth byte holds the 64th bit only.
      if (count == 9 && byte >= 2) break;
      return value;
    }
  }
  return failure("invalid varint");
}

// Key 0x22 is tag 4 with type 2 (length-delimited). The key must fit 32 bits, its type must be 0
// to 5, and its tag must be non-zero.
Decoded<std::pair<std::uint32_t, WireType>> WireReader::key() {
  auto k = varint();
  if (!k) return tl::unexpected(std::move(k.error()));
  if (*k > 0xffffffffULL) return failure("invalid key value: " + std::to_string(*k));
  const auto type = static_cast<unsigned>(*k & 7);
  if (type > 5) return failure("invalid wire type value: " + std::to_string(type));
  const auto tag = static_cast<std::uint32_t>(*k >> 3);
  if (tag == 0) return failure("invalid tag value: 0");
  return std::pair{tag, static_cast<WireType>(type)};
}

// The result is a view into the input, and a length beyond what remains fails without moving the
// position.
Decoded<std::string_view> WireReader::length_delimited() {
  auto len = varint();
  if (!len) return tl::unexpected(std::move(len.error()));
  if (*len > remaining()) return failure("buffer underflow");
  const auto out = in_.substr(pos_, static_cast<std::size_t>(*len));
  pos_ += out.size();
  return out;
}

// Each call uses one level of depth, so groups nested past the limit fail. Fixed and
// length-delimited fields set len for the bounds check below. A group skips fields until an end
// group with its own tag; a stray end group fails.
DecodeStatus WireReader::skip(WireType type, std::uint32_t tag, int depth) {
  if (depth <= 0) return failure("recursion limit reached");
  std::uint64_t len = 0;
  switch (type) {
    case WireType::Varint: {
      auto v = varint();
      if (!v) return tl::unexpected(std::move(v.error()));
      break;
    }
    case WireType::ThirtyTwoBit: len = 4; break;
    case WireType::SixtyFourBit: len = 8; break;
    case WireType::LengthDelimited: {
      auto v = varint();
      if (!v) return tl::unexpected(std::move(v.error()));
      len = *v;
      break;
    }
    case WireType::StartGroup:
      for (;;) {
        auto k = key();
        if (!k) return tl::unexpected(std::move(k.error()));
        if (k->second == WireType::EndGroup) {
          if (k->first != tag) return failure("unexpected end group tag");
          break;
        }
        if (auto st = skip(k->second, k->first, depth - 1); !st) return st;
      }
      break;
    case WireType::EndGroup: return failure("unexpected end group tag");
  }
  // For a varint or a group, len is still 0 here, so only the other kinds move the position.
  if (len > remaining()) return failure("buffer underflow");
  pos_ += static_cast<std::size_t>(len);
  return {};
}

DecodeStatus BlockInfoMessage::merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth) {
  switch (tag) {
    case 1: return in_field(read_u32(type, r, number), "BlockInfo", "number");
    case 2: return in_field(read_u32(type, r, timestamp), "BlockInfo", "timestamp");
    default: return r.skip(type, tag, depth);
  }
}

// Tags 3, 7 and 8 must be UTF-8, unknown tags are skipped, and block_number and tx_index keep
// their low 32 bits.
DecodeStatus TraceRow::merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth) {
  constexpr std::string_view kName = "TraceRow";
  switch (tag) {
    case 1: return in_field(read_u32(type, r, block_number), kName, "block_number");
    case 2: return in_field(read_u32(type, r, tx_index), kName, "tx_index");
    case 3: return in_field(read_text(type, r, trace_address), kName, "trace_address");
    case 4: return in_field(read_bytes(type, r, address_from), kName, "address_from");
    case 5: return in_field(read_optional(type, r, address_to, read_bytes), kName, "address_to");
    case 6: return in_field(read_bytes(type, r, tx_hash), kName, "tx_hash");
    case 7: return in_field(read_text(type, r, call_type), kName, "call_type");
    case 8: return in_field(read_optional(type, r, error, read_text), kName, "error");
    case 9: return in_field(read_optional(type, r, value, read_bytes), kName, "value");
    case 10: return in_field(read_bytes(type, r, input), kName, "input");
    case 11: return in_field(read_bytes(type, r, output), kName, "output");
    default: return r.skip(type, tag, depth);
  }
}

DecodeStatus SelectedPoolPosition::merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth) {
  constexpr std::string_view kName = "SelectedPoolPosition";
  switch (tag) {
    case 1: return in_field(read_i32(type, r, tick_lower), kName, "tick_lower");
    case 2: return in_field(read_i32(type, r, tick_upper), kName, "tick_upper");
    case 3: return in_field(read_bytes(type, r, liquidity), kName, "liquidity");
    case 4: return in_field(read_bytes(type, r, owner), kName, "owner");
    case 5: return in_field(read_u32(type, r, initial_block_number), kName, "initial_block_number");
    case 6: return in_field(read_u32(type, r, latest_block_number), kName, "latest_block_number");
    case 7: return in_field(read_u32(type, r, num_events), kName, "num_events");
    // token_id keeps all 64 bits and is set only when tag 10 appears, so an absent token differs
    // from a zero one.
    case 10: {
      DecodeStatus st = check_wire_type(WireType::Varint, type);
      if (st) {
        auto v = r.varint();
        if (v) token_id = *v;
        else st = tl::unexpected(std::move(v.error()));
      }
      return in_field(std::move(st), kName, "token_id");
    }
    default: return r.skip(type, tag, depth);
  }
}

DecodeStatus ExchangeRate::merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth) {
  constexpr std::string_view kName = "ExchangeRate";
  switch (tag) {
    case 1: return in_field(read_u32(type, r, block_number), kName, "block_number");
    case 2: return in_field(read_bytes(type, r, sqrt_price_x96), kName, "sqrt_price_x96");
    case 3: return in_field(read_i32(type, r, tick), kName, "tick");
    default: return r.skip(type, tag, depth);
  }
}

// Every tag-1 occurrence merges into the same block, which is created on the first.
DecodeStatus BlockInfoResponse::merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth) {
  if (tag != 1) return r.skip(type, tag, depth);
  if (!block) block.emplace();
  return in_field(merge_nested(type, r, *block, depth - 1), "BlockInfoResponse", "block");
}

// Each tag-1 occurrence adds one position. A failed one is not added, and its error is labelled
// with the outer field.
DecodeStatus GetPoolPositionsResponse::merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth) {
  if (tag != 1) return r.skip(type, tag, depth);
  SelectedPoolPosition position;
  auto st = merge_nested(type, r, position, depth - 1);
  if (!st) return in_field(std::move(st), "GetPoolPositionsResponse", "positions");
  positions.push_back(std::move(position));
  return {};
}

Decoded<BlockInfoMessage> decode_block_info(std::string_view bytes) { return decode<BlockInfoMessage>(bytes); }
Decoded<BlockInfoResponse> decode_block_info_response(std::string_view bytes) {
  return decode<BlockInfoResponse>(bytes);
}
Decoded<TraceRow> decode_trace_row(std::string_view bytes) { return decode<TraceRow>(bytes); }
Decoded<SelectedPoolPosition> decode_selected_pool_position(std::string_view bytes) {
  return decode<SelectedPoolPosition>(bytes);
}
Decoded<GetPoolPositionsResponse> decode_pool_positions_response(std::string_view bytes) {
  return decode<GetPoolPositionsResponse>(bytes);
}
Decoded<ExchangeRate> decode_exchange_rate(std::string_view bytes) { return decode<ExchangeRate>(bytes); }

namespace {
// Writes seven bits per byte, low bits first, with the high bit set on every byte but the last:
// 4294967295 becomes ff ff ff ff 0f.
void append_varint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}
}  // namespace

// A zero is left out, and a reader then sees the default 0.
void append_varint_field(std::string& out, std::uint32_t tag, std::uint64_t value) {
  if (value != 0) append_optional_varint_field(out, tag, value);
}

// Always writes the field, so a zero appears as its key followed by 00.
void append_optional_varint_field(std::string& out, std::uint32_t tag, std::uint64_t value) {
  append_varint(out, (static_cast<std::uint64_t>(tag) << 3) | static_cast<std::uint64_t>(WireType::Varint));
  append_varint(out, value);
}

// Writes the field even when empty, so an empty value is still read back as a present field.
void append_bytes_field(std::string& out, std::uint32_t tag, std::string_view bytes) {
  append_varint(out, (static_cast<std::uint64_t>(tag) << 3) | static_cast<std::uint64_t>(WireType::LengthDelimited));
  append_varint(out, bytes.size());
  out.append(bytes);
}

void append_bytes_field(std::string& out, std::uint32_t tag, std::span<const std::uint8_t> bytes) {
  append_bytes_field(out, tag, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace corvane::market::service::protobuf
