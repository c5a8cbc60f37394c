#pragma once

// A small reader of the protocol buffers wire format, for the few service messages the market
// data decodes by hand: the block message, the trace row and the pool positions. Failures carry
// the texts of the service client ("failed to decode Protobuf message: {Message}.{field}: ...:
// {description}"), innermost context first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace corvane::market::service::protobuf {

enum class WireType : std::uint8_t {
  Varint = 0,
  SixtyFourBit = 1,
  LengthDelimited = 2,
  StartGroup = 3,
  EndGroup = 4,
  ThirtyTwoBit = 5,
};
std::string_view wire_type_name(WireType type);

class DecodeError {
 public:
  explicit DecodeError(std::string description) : description_(std::move(description)) {}
  // Adds the message and field in which the failure happened (callers add theirs after).
  DecodeError& push(std::string_view message, std::string_view field) {
    stack_.emplace_back(std::string(message), std::string(field));
    return *this;
  }
  const std::string& description() const { return description_; }
  // "failed to decode Protobuf message: BlockInfo.number: invalid wire type: LengthDelimited (expected Varint)"
  std::string to_string() const;

 private:
  std::string description_;
  std::vector<std::pair<std::string, std::string>> stack_;
};

template <class T>
using Decoded = tl::expected<T, DecodeError>;
using DecodeStatus = tl::expected<void, DecodeError>;

// Nested messages and groups below the top level: at most this many levels.
inline constexpr int kRecursionLimit = 100;

// A cursor over the bytes of a message. Nested messages read from the same cursor up to their end.
class WireReader {
 public:
  explicit WireReader(std::string_view bytes) : in_(bytes) {}

  std::size_t remaining() const { return in_.size() - pos_; }
  Decoded<std::uint64_t> varint();
  // The field number and wire type of the next field.
  Decoded<std::pair<std::uint32_t, WireType>> key();
  // The bytes of a length-delimited value.
  Decoded<std::string_view> length_delimited();
  // Skips a field's value by its wire type; `depth` counts the levels still allowed.
  DecodeStatus skip(WireType type, std::uint32_t tag, int depth);

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

// Fails with "invalid wire type: {found} (expected {expected})" when the types differ.
DecodeStatus check_wire_type(WireType expected, WireType found);

// ---- messages ---------------------------------------------------------------------------------

// `BlockInfo` of chain.v1: field 1 number, field 2 timestamp (seconds since the Unix epoch).
struct BlockInfoMessage {
  std::uint32_t number = 0;
  std::uint32_t timestamp = 0;
  DecodeStatus merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth);
  friend bool operator==(const BlockInfoMessage&, const BlockInfoMessage&) = default;
};

// A row of the trace stream of index.v1.
struct TraceRow {
  std::uint32_t block_number = 0;               // 1
  std::uint32_t tx_index = 0;                   // 2
  std::string trace_address;                    // 3
  std::string address_from;                     // 4 (bytes)
  std::optional<std::string> address_to;        // 5 (bytes)
  std::string tx_hash;                          // 6 (bytes)
  std::string call_type;                        // 7
  std::optional<std::string> error;             // 8
  std::optional<std::string> value;             // 9 (bytes)
  std::string input;                            // 10 (bytes)
  std::string output;                           // 11 (bytes)
  DecodeStatus merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth);
  friend bool operator==(const TraceRow&, const TraceRow&) = default;
};

// One position of a GetPoolPositions response of protocols.v1.
struct SelectedPoolPosition {
  std::int32_t tick_lower = 0;                  // 1
  std::int32_t tick_upper = 0;                  // 2
  std::string liquidity;                        // 3 (bytes, big-endian)
  std::string owner;                            // 4 (bytes, big-endian)
  std::uint32_t initial_block_number = 0;       // 5
  std::uint32_t latest_block_number = 0;        // 6
  std::uint32_t num_events = 0;                 // 7
  std::optional<std::uint64_t> token_id;        // 10
  DecodeStatus merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth);
  friend bool operator==(const SelectedPoolPosition&, const SelectedPoolPosition&) = default;
};

// `BlockInfoResponse` of chain.v1: field 1, the block found (absent when the service has none);
// a repeated field 1 is merged into one block.
struct BlockInfoResponse {
  std::optional<BlockInfoMessage> block;
  DecodeStatus merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth);
};

// One item of the GetExchangeRates stream of protocols.v1.
struct ExchangeRate {
  std::uint32_t block_number = 0;               // 1
  std::string sqrt_price_x96;                   // 2 (bytes, big-endian, any length)
  std::int32_t tick = 0;                        // 3
  DecodeStatus merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth);
  friend bool operator==(const ExchangeRate&, const ExchangeRate&) = default;
};

struct GetPoolPositionsResponse {
  std::vector<SelectedPoolPosition> positions;  // 1, repeated
  DecodeStatus merge_field(std::uint32_t tag, WireType type, WireReader& r, int depth);
};

// Whole messages from the bytes of one message.
Decoded<BlockInfoMessage> decode_block_info(std::string_view bytes);
Decoded<BlockInfoResponse> decode_block_info_response(std::string_view bytes);
Decoded<TraceRow> decode_trace_row(std::string_view bytes);
Decoded<SelectedPoolPosition> decode_selected_pool_position(std::string_view bytes);
Decoded<GetPoolPositionsResponse> decode_pool_positions_response(std::string_view bytes);
Decoded<ExchangeRate> decode_exchange_rate(std::string_view bytes);

// ---- writing ----------------------------------------------------------------------------------

// Appends a varint field (wire type 0); proto3 leaves a zero value out.
void append_varint_field(std::string& out, std::uint32_t tag, std::uint64_t value);
// Appends a present optional varint field: written also when the value is 0.
void append_optional_varint_field(std::string& out, std::uint32_t tag, std::uint64_t value);
// Appends a length-delimited field (wire type 2) with its bytes, also when they are empty (an
// element of a repeated field); a proto3 singular field leaves empty bytes out itself.
void append_bytes_field(std::string& out, std::uint32_t tag, std::string_view bytes);
void append_bytes_field(std::string& out, std::uint32_t tag, std::span<const std::uint8_t> bytes);

}  // namespace corvane::market::service::protobuf
