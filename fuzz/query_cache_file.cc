// The query cache's stored files: the header lines (call, count and size, the DATA marker) and
// the payload of a few result types in both formats, then the transport cache's texts (call
// line, JSON marker, {id, payload} record), its canonical params text and its key. The first
// byte picks the reader. Where a writer exists, write -> read -> write must be stable.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "market/data/records.h"
#include "market/cache/cache_file.h"
#include "market/cache/cached_io.h"
#include "market/cache/rpc_json.h"
#include "market/cache/settings.h"
#include "market/cache/transport_store.h"

namespace md = corvane::market::data;
namespace qc = corvane::market::cache;

namespace {

template <class T>
void check_payload(std::string_view payload, qc::CacheFormat format) {
  corvane::fuzz::check_stable(
      payload, [format](std::string_view p) { return qc::decode_payload<T>(p, format); },
      [format](const T& v) { return qc::encode_payload(v, format); });
}

// A cache file whose call is its own first line (so the header check passes) or a fixed call.
void check_cache_file(std::string_view bytes, unsigned pick) {
  const auto [first, after] = qc::split_first_line(bytes);
  (void)after;
  const std::string call = (pick & 1) != 0 && first ? std::string(*first) : std::string("token_info(0x01)");
  auto file = qc::parse_cache_payload(call, std::string(bytes));
  if (!file) return;
  switch ((pick >> 1) % 4) {
    case 0: return check_payload<std::optional<md::TokenInfo>>(file->payload, file->format);
    case 1: return check_payload<std::vector<md::BlockInfo>>(file->payload, file->format);
    case 2: return check_payload<std::vector<md::UniswapV3PoolCallsRowData>>(file->payload, file->format);
    default:
      return check_payload<std::optional<std::vector<md::UniswapV3PoolExchangeRateRowData>>>(file->payload,
                                                                                           file->format);
  }
}

void check_transport_text(std::string_view bytes) {
  const auto split = qc::split_cache_text(bytes);
  if (!split) return;
  corvane::fuzz::check_stable(
      split->record, [](std::string_view t) { return qc::CacheData::from_record_text(t); },
      [](const qc::CacheData& d) { return d.to_json(); });
}

// The first line is the method, the rest the params.
void check_params(std::string_view bytes) {
  const auto [method, after] = qc::split_first_line(bytes);
  const std::string_view params_text = method ? bytes.substr(after) : bytes;
  corvane::fuzz::check_stable(
      params_text, [](std::string_view t) { return qc::parse_json(t); },
      [](const corvane::records::Content& c) { return qc::canonical_params_text(c); });
  if (auto params = qc::parse_json(params_text)) {
    (void)qc::cache_key(method.value_or(""), *params);
    (void)qc::compact_json(*params);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const auto bytes = corvane::fuzz::as_text(data + 1, size - 1);
  switch ((pick >> 4) % 4) {
    case 0: check_cache_file(bytes, pick); break;
    case 1: check_transport_text(bytes); break;
    case 2: check_params(bytes); break;
    default: (void)qc::parse_data_marker(bytes); break;
  }
  return 0;
}
