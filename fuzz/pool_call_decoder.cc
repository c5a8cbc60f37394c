// The decoder of calls made to a pool: call data bytes (selector and head words) into an
// ordered JSON object of arguments, directly and behind a recorded trace (the trace's input
// taken by RawPoolCall::from_trace). The first byte picks the road. No writer for the call data:
// decode or fail cleanly; the arguments object must write as JSON.
#include <span>

#include "fuzz_support.h"
#include "market/service/protobuf_wire.h"
#include "market/tables/decoder.h"
#include "market/service/pool_calls.h"
#include "records/json.h"

namespace io = corvane::market::tables;
namespace ms = corvane::market::service;
namespace pb = corvane::market::service::protobuf;

namespace {

void decode(const io::PoolAbi& abi, std::string_view bytes) {
  const std::span<const std::uint8_t> call(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  auto decoded = io::decoder::decode_pool_call(abi, call);
  if (decoded) (void)corvane::records::to_json(decoded->arguments);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const io::PoolAbi* abi = *io::decoder::shared_pool_abi();
  const auto bytes = corvane::fuzz::as_text(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    decode(*abi, bytes);
    return 0;
  }
  auto trace = pb::decode_trace_row(bytes);
  if (!trace) return 0;
  auto raw = ms::RawPoolCall::from_trace(std::move(*trace));
  if (raw) decode(*abi, raw->data);
  return 0;
}
