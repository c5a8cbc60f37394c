/*
 * Turns the square-root prices that a Uniswap V3 pool's exchange-rate stream sends into token
 * exchange rates over a block range. pool_exchange_rates connects and resolves a begin time to the
 * last block before it and an end time to the first block after it, then reads the token decimals
 * from the pool table and requests the stream. Each message becomes a row through
 * sqrt_price_to_rate. That function rounds the big-endian integer to a double, divides by 2^96,
 * squares it and multiplies by 10^(d0−d1). Offset and limit are applied only after the whole
 * stream has been collected.
 */
#include "market/service/exchange_rates.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "market/service/block_service.h"
#include "market/service/call_path.h"
#include "market/service/uniswap_v3_service.h"
#include "market/tables/uniswap_v3_pools.h"
#include "market/service/connect.h"

namespace corvane::market::service {

namespace {

using market::data::BlockNumber;
using market::data::BlockNumberOrTimestamp;
using market::data::DateTime;
using market::service::GrpcClient;

// 2^96: the fixed-point unit of the square-root price.
constexpr double kQ96 = 79228162514264337593543950336.0;

// Rounds a wider-than-64-bit magnitude: its top 64 bits, the lowest of them made sticky when any
// bit below is set, so that one rounding to 53 bits is the correct one.
double big_endian_to_double(std::string_view bytes) {
  // Leading zero bytes are dropped so the first remaining byte is nonzero; an empty or all-zero
  // input gives 0.0.
  std::size_t first = 0;
  while (first < bytes.size() && bytes[first] == 0) ++first;
  bytes.remove_prefix(first);
  if (bytes.empty()) return 0.0;
  // Up to eight bytes fit a uint64 exactly, so the cast to double is the only rounding.
  if (bytes.size() <= 8) {
    std::uint64_t v = 0;
    for (const char c : bytes) v = (v << 8) | static_cast<std::uint8_t>(c);
    return static_cast<double>(v);
  }
  // The 64 bits after the leading zero bits of the first byte span the first nine bytes.
  const int lead = std::countl_zero(static_cast<std::uint8_t>(bytes[0]));
  // Counts the bits below the 64-bit window. For example, 25 bytes starting 0x80 (lead 0) give
  // 200−64 = 136, and 25 bytes starting 0x10 (lead 3) give 200−3−64 = 133.
  const std::size_t lower_bits = bytes.size() * 8 - static_cast<std::size_t>(lead) - 64;
  // Even the smallest window (2^63) shifted by more than 1024 lies beyond the double range.
  // Returning early also keeps the int cast below in range.
  if (lower_bits > 1024) return std::numeric_limits<double>::infinity();
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < 8; ++i) high = (high << 8) | static_cast<std::uint8_t>(bytes[i]);
  const auto ninth = static_cast<std::uint8_t>(bytes[8]);
  std::uint64_t top = high;
  unsigned rest_of_ninth = ninth;
  if (lead > 0) {
    // Shifting out the first byte's zero bits and filling the low end with the ninth byte's top
    // `lead` bits gives a window whose top bit is set. The ninth byte's remaining bits lie below
    // the window.
    top = (high << lead) | (ninth >> (8 - lead));
    rest_of_ninth = ninth & ((1u << (8 - lead)) - 1u);
  }
  // The cast to double rounds the 64-bit window to 53 bits with ties to even. Setting the window's
  // lowest bit for any lost bit turns an apparent exact tie into "above half", so it rounds up as
  // the full value would.
  const bool sticky = rest_of_ninth != 0 || std::any_of(bytes.begin() + 9, bytes.end(), [](char c) { return c != 0; });
  if (sticky) top |= 1;
  // Scaling by 2^lower_bits is exact unless it overflows to +infinity.
  return std::ldexp(static_cast<double>(top), static_cast<int>(lower_bits));
}

using BlockResult = tl::expected<std::uint32_t, errors::ChainedError>;

// Only the 32-bit wire conversion can fail here. A block of 2^32 is rejected as an invalid
// argument before any call is made.
BlockResult block_of(const BlockNumber& number) {
  auto wire = market::service::block_number_to_wire(number.value);
  if (!wire) return tl::unexpected(errors::ChainedError::from(wire.error()));
  return *wire;
}

// The block at a time through one of the two lookups; none found is the "No block found for
// timestamp" error. No block lies before the epoch, so a begin before it has none without asking.
BlockResult block_at(GrpcClient& client, const DateTime& time, bool before) {
  if (before && time.seconds < 0) return tl::unexpected(market::service::no_block_for_timestamp_error(time));
  auto seconds = market::service::timestamp_to_wire(time);
  if (!seconds) return tl::unexpected(errors::ChainedError::from(seconds.error()));
  // A begin bound rounds down to the last block before the time and an end bound rounds up to the
  // first block after it.
  auto block = before ? client.get_last_block_before_timestamp(*seconds)
                      : client.get_first_block_after_timestamp(*seconds);
  if (!block) return tl::unexpected(errors::ChainedError::from(block.error()));
  // A lookup that succeeded but returned no block is the "No block found" error.
  if (!*block) return tl::unexpected(market::service::no_block_for_timestamp_error(time));
  return (*block)->number;
}

BlockResult resolve(GrpcClient& client, const BlockNumberOrTimestamp& bound, bool before) {
  // A block number is used as given with no lookup; only a time needs the service.
  if (const auto* number = std::get_if<BlockNumber>(&bound.value)) return block_of(*number);
  return block_at(client, std::get<DateTime>(bound.value), before);
}

}  // namespace

double decimals_scale(std::uint8_t token0_decimals, std::uint8_t token1_decimals) {
  const int exponent = static_cast<int>(token0_decimals) - static_cast<int>(token1_decimals);
  unsigned bits = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  double result = 1.0;
  double power = 10.0;
  // Example (18, 6): bits = 12 = 0b1100. The power climbs 10, 100, 1e4, and the result takes 1e4
  // and then 1e8, giving 1e12.
  while (bits != 0) {
    if (bits & 1u) result *= power;
    bits >>= 1;
    // Skips the last squaring, whose value would never be used.
    if (bits != 0) power *= power;
  }
  // For (6, 18) this is 1 / 1e12.
  return exponent < 0 ? 1.0 / result : result;
}

double sqrt_price_to_rate(std::string_view sqrt_price_x96, double divisor, double scale) {
  const double x = big_endian_to_double(sqrt_price_x96) / divisor;
  // Example: a value of 2^96 divided by 2^96 gives x = 1, so the rate equals scale, such as 1e12
  // for 18 and 6 decimals.
  return scale * (x * x);
}

tl::expected<ExchangeRateRows, errors::ChainedError> collect_exchange_rate_stream(
    market::service::MessageStream<market::service::protobuf::ExchangeRate> stream, double divisor, double scale) {
  return market::service::stream_map_to_vec(
      std::move(stream),
      [&](market::service::protobuf::ExchangeRate message)
          -> tl::expected<UniswapV3PoolExchangeRateRowData, errors::ChainedError> {
        // No block-time lookup is made, so every row's timestamp stays at the epoch.
        return UniswapV3PoolExchangeRateRowData{DateTime{0, 0}, message.block_number,
                                                sqrt_price_to_rate(message.sqrt_price_x96, divisor, scale)};
      });
}

tl::expected<std::optional<ExchangeRateRows>, errors::ChainedError> pool_exchange_rates(
    const market::service::DataSource& source, const market::data::AddressBytes& pool,
    const BlockNumberOrTimestamp& begin, const std::optional<BlockNumberOrTimestamp>& end,
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  auto client = connect(source);
  if (!client) return tl::unexpected(std::move(client.error()));
  // Both bounds are resolved before the pool table is consulted. A failed lookup is therefore
  // reported even for an unknown pool.
  auto start = resolve(**client, begin, true);
  if (!start) return tl::unexpected(std::move(start.error()));
  std::optional<std::uint32_t> end_block;
  if (end) {
    auto resolved = resolve(**client, *end, false);
    if (!resolved) return tl::unexpected(std::move(resolved.error()));
    end_block = *resolved;
  }
  auto info = market::tables::uniswap_v3_pool_info(pool);
  if (!info) return tl::unexpected(errors::ChainedError(std::move(info.error())));
  // An unknown pool is an empty result rather than an error, and no exchange-rate call is made for
  // it.
  if (!*info) return std::optional<ExchangeRateRows>();
  const double scale = decimals_scale((*info)->token0_decimals, (*info)->token1_decimals);
  auto stream = (*client)->get_exchange_rates({pool, *start, end_block});
  if (!stream) return tl::unexpected(errors::ChainedError::from(stream.error()));
  auto rows = collect_exchange_rate_stream(std::move(*stream), kQ96, scale);
  if (!rows) return tl::unexpected(std::move(rows.error()));
  // The offset is clamped to the row count so begin+skip never passes end. For 10 rows, offset 2
  // and limit 3 keep rows 3–5, and offset 10 keeps none.
  const std::size_t skip = std::min<std::size_t>(offset.value_or(0), rows->size());
  // An absent limit keeps at most 2^32−1 rows, which is all that remain after the offset.
  const std::size_t keep = std::min<std::size_t>(limit.value_or(std::numeric_limits<std::uint32_t>::max()),
                                                 rows->size() - skip);
  return std::optional<ExchangeRateRows>(
      ExchangeRateRows(rows->begin() + static_cast<std::ptrdiff_t>(skip),
                       rows->begin() + static_cast<std::ptrdiff_t>(skip + keep)));
}

}  // namespace corvane::market::service
