// The answers of the market-data service as the service layers take them: a protocol-buffers
// message decoded by hand, then converted into its rows (block, exchange rate, pool position,
// pool call trace). The first byte picks the message. No writer: decode or fail cleanly.
#include <string_view>

#include "fuzz_support.h"
#include "market/service/block_service.h"
#include "market/service/protobuf_wire.h"
#include "market/service/exchange_rates.h"
#include "market/service/pool_calls.h"
#include "market/service/pool_positions.h"

namespace svc = corvane::market::service;
namespace pb = corvane::market::service::protobuf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const auto bytes = corvane::fuzz::as_text(data + 1, size - 1);
  switch (pick % 6) {
    case 0:
      if (auto m = pb::decode_block_info(bytes)) (void)svc::block_info_from_message(*m);
      break;
    case 1:
      if (auto m = pb::decode_block_info_response(bytes); m && m->block) (void)svc::block_info_from_message(*m->block);
      break;
    case 2:
      if (auto m = pb::decode_exchange_rate(bytes)) {
        // Both decimals come from the pick so that every scale is tried.
        const double scale = svc::decimals_scale(static_cast<std::uint8_t>(pick), static_cast<std::uint8_t>(pick >> 3));
        (void)svc::sqrt_price_to_rate(m->sqrt_price_x96, 79228162514264337593543950336.0, scale);
      }
      break;
    case 3:
      if (auto m = pb::decode_selected_pool_position(bytes)) (void)svc::position_row(*m);
      break;
    case 4:
      if (auto m = pb::decode_pool_positions_response(bytes)) {
        for (const auto& p : m->positions) (void)svc::position_row(p);
      }
      break;
    default:
      if (auto m = pb::decode_trace_row(bytes)) (void)svc::RawPoolCall::from_trace(std::move(*m));
      break;
  }
  return 0;
}
