// The answers of the market-data service as the service layers take them: a protocol-buffers
// message decoded by hand, then converted into its rows (block, exchange rate, pool position,
// pool call trace). The first byte picks the message. No writer: decode or fail cleanly.
#include <string_view>

#include "fuzz_support.h"
#include "market_data/block_service.h"
#include "market_data/protobuf_wire.h"
#include "market_services/exchange_rates.h"
#include "market_services/pool_calls.h"
#include "market_services/pool_positions.h"

namespace md = corvane::market_data;
namespace ms = corvane::market_services;
namespace pb = corvane::market_data::protobuf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const auto bytes = corvane::fuzz::as_text(data + 1, size - 1);
  switch (pick % 6) {
    case 0:
      if (auto m = pb::decode_block_info(bytes)) (void)md::block_info_from_message(*m);
      break;
    case 1:
      if (auto m = pb::decode_block_info_response(bytes); m && m->block) (void)md::block_info_from_message(*m->block);
      break;
    case 2:
      if (auto m = pb::decode_exchange_rate(bytes)) {
        // Both decimals come from the pick so that every scale is tried.
        const double scale = ms::decimals_scale(static_cast<std::uint8_t>(pick), static_cast<std::uint8_t>(pick >> 3));
        (void)ms::sqrt_price_to_rate(m->sqrt_price_x96, 79228162514264337593543950336.0, scale);
      }
      break;
    case 3:
      if (auto m = pb::decode_selected_pool_position(bytes)) (void)ms::position_row(*m);
      break;
    case 4:
      if (auto m = pb::decode_pool_positions_response(bytes)) {
        for (const auto& p : m->positions) (void)ms::position_row(p);
      }
      break;
    default:
      if (auto m = pb::decode_trace_row(bytes)) (void)ms::RawPoolCall::from_trace(std::move(*m));
      break;
  }
  return 0;
}
