// The service messages decoded by hand from the protocol buffers wire format, and the texts of
// the market data (addresses, chains, token descriptors). The wire messages have no writer here:
// every input must decode or fail cleanly; the texts read -> text -> read is stable.
#include <string>

#include "fuzz_support.h"
#include "market/service/protobuf_wire.h"
#include "market/data/values.h"

namespace md = corvane::market::data;
namespace pb = corvane::market::service::protobuf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = corvane::fuzz::as_text(data, size);
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return pb::decode_block_info(b); });
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return pb::decode_block_info_response(b); });
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return pb::decode_exchange_rate(b); });
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return pb::decode_trace_row(b); });
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return pb::decode_selected_pool_position(b); });
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return pb::decode_pool_positions_response(b); });
  corvane::fuzz::check_reads(bytes, [](std::string_view b) { return md::parse_eth_address(b); });
  corvane::fuzz::check_stable(
      bytes, [](std::string_view t) { return md::blockchain_from_str(t); },
      [](md::Blockchain c) { return std::string(md::to_string(c)); });
  corvane::fuzz::check_stable(
      bytes, [](std::string_view t) { return md::TokenDescriptor::parse(t); },
      [](const md::TokenDescriptor& d) { return d.to_string(); });
  return 0;
}
