/*
 * Turns the traces of a Uniswap V3 pool contract into rows of pool calls.
 * `check_pool_call_arguments` admits only ranges whose begin and end are block numbers, with no
 * limit or offset. `uniswap_v3_pool_raw_calls` builds a `GetTracesRequest` from the shared pool
 * ABI's function selectors and returns the client's trace stream. `uniswap_v3_pool_calls` reads
 * that stream to its end. It turns each `TraceRow` into a `RawPoolCall`, drops the traces marked
 * failed, decodes the input with the same ABI, and checks the function name against the four known
 * calls. Every failure ends the whole query as a `ChainedError`.
 */
#include "market/service/pool_calls.h"

#include <array>
#include <cctype>

#include "market/service/block_service.h"
#include "market/service/call_path.h"
#include "market/service/trace_service.h"
#include "market/tables/decoder.h"
#include "market/tables/json_value_constructors.h"
#include "market/service/byte_span.h"

namespace corvane::market::service {

namespace {

using market::data::BlockNumber;
using market::data::BlockNumberOrTimestamp;

// `to_string` and `pool_call_name_from_str` use a name's position as the `PoolCallName` value, so
// this order must follow the enumeration's.
constexpr std::array<std::string_view, 4> kNames = {"mint", "burn", "swap", "collect"};

errors::ChainedError error(std::string text) { return errors::ChainedError(std::move(text)); }

// Null when the bound is a timestamp; the argument checks rely on this to reject timestamp bounds.
const BlockNumber* block_number_of(const BlockNumberOrTimestamp& bound) {
  return std::get_if<BlockNumber>(&bound.value);
}

// "Swap" from "swap".
std::string row_call_name(PoolCallName name) {
  std::string text(to_string(name));
  // Upper-cases only the first byte, and relies on every name being non-empty, which each entry of
  // `kNames` is.
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

std::string_view to_string(PoolCallName name) { return kNames[static_cast<std::size_t>(name)]; }

// An exact, case-sensitive match: "swap" is found, while "Swap" gives "Matching variant not
// found".
tl::expected<PoolCallName, errors::ChainedError> pool_call_name_from_str(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == text) return static_cast<PoolCallName>(i);
  }
  return tl::unexpected(error("Matching variant not found"));
}

tl::expected<RawPoolCall, errors::ChainedError> RawPoolCall::from_trace(market::service::protobuf::TraceRow trace) {
  // A sender that does not convert to an address fails the row, and the converter's text is kept.
  auto from = market::tables::bytes_to_address(byte_span(trace.address_from));
  if (!from) return tl::unexpected(error(from.error().to_string()));
  RawPoolCall call;
  call.data = std::move(trace.input);
  // A failed trace gets block number 0, which `uniswap_v3_pool_calls` skips; a trace whose block
  // number is really 0 is skipped the same way.
  call.block_number = trace.error ? 0 : trace.block_number;
  call.trace_index = trace.tx_index;
  call.from = *from;
  return call;
}

tl::expected<void, errors::ChainedError> check_pool_call_arguments(const BlockNumberOrTimestamp& begin,
                                                                   const std::optional<BlockNumberOrTimestamp>& end,
                                                                   std::optional<std::uint32_t> limit,
                                                                   std::optional<std::uint32_t> offset) {
  // The checks run in this order, so a limit is reported before a bad begin or end bound.
  if (limit) return tl::unexpected(error("Limit must not be provided"));
  if (offset) return tl::unexpected(error("Offset must not be provided"));
  if (!block_number_of(begin)) return tl::unexpected(error("Begin block number must be provided"));
  // One text for an absent end and an end given as a time: both lack the end block number.
  if (!end || !block_number_of(*end)) return tl::unexpected(error("End block number must be provided"));
  return {};
}

tl::expected<market::service::MessageStream<market::service::protobuf::TraceRow>, errors::ChainedError>
uniswap_v3_pool_raw_calls(market::service::GrpcClient& client, const market::data::AddressBytes& contract,
                          const BlockNumberOrTimestamp& begin, const std::optional<BlockNumberOrTimestamp>& end,
                          std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
  if (auto checked = check_pool_call_arguments(begin, end, limit, offset); !checked) {
    return tl::unexpected(std::move(checked.error()));
  }
  auto abi = market::tables::decoder::shared_pool_abi();
  if (!abi) return tl::unexpected(error(std::move(abi.error())));
  market::service::GetTracesRequest request;
  request.contract = contract;
  for (const auto& selector : market::tables::decoder::pool_functions(**abi)) request.selectors.push_back(selector);
  // The argument checks above established that both bounds hold block numbers, so neither pointer
  // is null here.
  auto start = market::service::block_number_to_wire(block_number_of(begin)->value);
  // A block number the wire format cannot carry fails here, before any request is sent.
  if (!start) return tl::unexpected(market::service::map_grpc_error(start.error()));
  auto stop = market::service::block_number_to_wire(block_number_of(*end)->value);
  if (!stop) return tl::unexpected(market::service::map_grpc_error(stop.error()));
  request.start_block = *start;
  request.end_block = *stop;
  // The call's failures keep the client error's own text: this query adds no "gRPC error: ".
  auto stream = client.get_traces(request);
  if (!stream) return tl::unexpected(error(stream.error().to_string()));
  return std::move(*stream);
}

tl::expected<PoolCallRows, errors::ChainedError> uniswap_v3_pool_calls(market::service::GrpcClient& client,
                                                                       const market::data::AddressBytes& contract,
                                                                       const BlockNumberOrTimestamp& begin,
                                                                       const std::optional<BlockNumberOrTimestamp>& end,
                                                                       std::optional<std::uint32_t> limit,
                                                                       std::optional<std::uint32_t> offset) {
  // The ABI is fetched here as well, for decoding the call inputs; `uniswap_v3_pool_raw_calls`
  // fetches it again for the selectors.
  auto abi = market::tables::decoder::shared_pool_abi();
  if (!abi) return tl::unexpected(error(std::move(abi.error())));
  auto stream = uniswap_v3_pool_raw_calls(client, contract, begin, end, limit, offset);
  if (!stream) return tl::unexpected(std::move(stream.error()));
  PoolCallRows rows;
  for (;;) {
    auto item = stream->next();
    // A stream failure ends the query; the rows read so far are dropped.
    if (!item) return tl::unexpected(error(item.error().to_string()));
    // An empty optional marks the end of the stream, and only then are the collected rows
    // returned.
    if (!*item) return rows;
    auto raw = RawPoolCall::from_trace(std::move(**item));
    if (!raw) return tl::unexpected(std::move(raw.error()));
    if (raw->block_number == 0) continue;
    auto decoded = market::tables::decoder::decode_pool_call(**abi, byte_span(raw->data));
    if (!decoded) return tl::unexpected(error(std::move(decoded.error())));
    // A decoded function outside the four known names fails the whole query rather than skipping
    // the row.
    auto name = pool_call_name_from_str(decoded->function->name);
    if (!name) return tl::unexpected(std::move(name.error()));
    rows.push_back(UniswapV3PoolCallsRowData{raw->timestamp, raw->block_number, raw->trace_index,
                                             row_call_name(*name), raw->from, std::move(decoded->arguments)});
  }
}

}  // namespace corvane::market::service
