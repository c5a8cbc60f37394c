/*
 * Wraps an inner JSON-RPC transport with a file cache whose behaviour is set by the store's
 * action. `call` derives a key from the method and params, reads and splits any stored text, and
 * then answers from the record, refuses, or forwards the request to the inner transport. After
 * forwarding, Verify compares the stored record with the live one and writes dump files on a
 * mismatch, while Cache and Write store the new record. Outcomes are passed to `store_->log` with
 * the shown path and the elapsed time.
 */
#include "market/cache/transport_cache_service.h"

#include <chrono>

#include "logging/subscriber.h"
#include "market/cache/cached_io.h"
#include "market/cache/file_io.h"
#include "market/cache/rpc_json.h"
#include "market/cache/text_forms.h"

namespace corvane::market::cache {
namespace {

using records::Content;
constexpr std::string_view kTarget = "cache_common::transport_cache_service";

// Equality of JSON values with object members in any order; numbers by kind and value.
bool same_json(const Content& a, const Content& b) {
  if (a.kind() != b.kind()) return false;
  if (const auto* sa = a.get<Content::Seq>()) {
    // The kinds are already equal here, so b holds a sequence too; element order matters for
    // arrays.
    const auto& sb = *b.get<Content::Seq>();
    if (sa->size() != sb.size()) return false;
    for (std::size_t i = 0; i < sa->size(); ++i) {
      if (!same_json((*sa)[i], sb[i])) return false;
    }
    return true;
  }
  if (const auto* ma = a.get<Content::Map>()) {
    const auto& mb = *b.get<Content::Map>();
    if (ma->size() != mb.size()) return false;
    // Each key of a is looked up in b by the first equal key. With equal sizes, {"a":1,"b":2} and
    // {"b":2,"a":1} match.
    for (const auto& [key, value] : *ma) {
      bool found = false;
      for (const auto& [other_key, other_value] : mb) {
        if (other_key == key) {
          found = same_json(value, other_value);
          break;
        }
      }
      if (!found) return false;
    }
    return true;
  }
  return a == b;
}

// What Verify compares of a recorded or live record: its payload. The id is a per-request
// counter and is left out, or every replay with other ids would be a mismatch.
const Content& compared_part(const Content& record) {
  // A record with a "payload" member is compared by that member, a two-element array by its second
  // element, and anything else whole.
  if (const Content* payload = record.find("payload")) return *payload;
  if (const auto* seq = record.get<Content::Seq>(); seq && seq->size() == 2) return (*seq)[1];
  return record;
}

// The pretty JSON text of a value, for a dump.
std::string pretty(const Content& value) { return records::to_json(value, records::JsonStyle::Pretty); }

// Writes the two dumps beside the cache file, each created exclusively; an identifier whose
// names are taken is drawn again.
std::uint32_t write_dumps(const std::string& cache_file, const Content& reference, const Content& live) {
  // Drops the last five characters, so a cache file x.json gets the dumps x.mismatch_<id>.ref.json
  // and x.mismatch_<id>.call.json.
  const std::string base = cache_file.substr(0, cache_file.size() - 5);  // without ".json"
  std::uint32_t id = draw_mismatch_id();
  // Up to 16 identifiers are tried. A new one is drawn only after `continue`, so after `break`,
  // `id` names the pair just written.
  for (int draw = 0; draw < 16; ++draw, id = draw_mismatch_id()) {
    const std::string stem = base + ".mismatch_" + mismatch_id_text(id);
    const auto ref = publish_file(stem + ".ref.json", {pretty(reference)});
    if (ref.kind == WriteOutcome::Kind::Exists) continue;
    const auto call = publish_file(stem + ".call.json", {pretty(live)});
    if (call.kind == WriteOutcome::Kind::Exists) {
      // If the reference was published but the call name is taken, the reference is removed so no
      // half pair holds the identifier.
      if (ref.kind == WriteOutcome::Kind::Published) ::unlink((stem + ".ref.json").c_str());
      continue;
    }
    break;
  }
  return id;
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

tl::expected<CacheData, std::string> cache_data_from_response(const JsonRpcResponse& response) {
  if (response.error) {
    // An error response becomes text such as "error code 5: busy, data: x", which callers log and
    // never store.
    std::string text = "error code " + std::to_string(response.error->code) + ": " + response.error->message;
    if (response.error->data) text += ", data: " + *response.error->data;
    return tl::make_unexpected(std::move(text));
  }
  // A response with neither an error nor a result is recorded with the result "null".
  return CacheData{response.id, response.result.value_or("null")};
}

TransportResult TransportCacheService::call(const JsonRpcRequest& request) const {
  const std::string& method = request.method;
  const Content& params = request.params;
  const std::string key = cache_key(method, params);
  const CacheAction action = store_->action();
  const auto start = std::chrono::steady_clock::now();
  const std::optional<std::string> stored = store_->read(key);
  // With no cache directory there is no path; the shown path is a lossy UTF-8 form used in log
  // lines.
  const std::optional<std::string> path = file_path(key, store_->cache_dir());
  const std::optional<std::string> shown_path = path ? std::optional(lossy_text(*path)) : std::nullopt;

  std::optional<SplitCacheText> split;
  std::optional<CacheData> usable;
  if (stored) split = split_cache_text(*stored);
  // `usable` needs stored text that splits into marker and record, plus a record that parses;
  // Verify needs only the split.
  if (split) usable = CacheData::from_record_text(split->record);

  const auto refuse = [&](std::string message) -> TransportResult {
    store_->log(method, params, RpcCallOutcome::failure(shown_path, message, elapsed_ms(start)));
    return tl::make_unexpected(TransportError{message + " (key: " + key + ")"});
  };
  const auto answer = [&]() -> TransportResult {
    store_->log(method, params, RpcCallOutcome::ok(CacheOutcome::read(), shown_path, elapsed_ms(start)));
    JsonRpcResponse response;
    // The cached payload is answered under the id of the current request.
    response.id = request.id;  // the answer belongs to this request, whatever id was recorded
    response.result = usable->payload;
    return response;
  };
  const auto warn_unusable = [&] {
    logging::emit(logging::Level::Warn, kTarget, "Invalid cache data for " + key + ", skipping caching");
  };

  // Cache and TryRead forward when the file is missing or unusable, warning only when it was
  // present. Read never forwards. Verify forwards only when a split record exists. Write always
  // forwards, ignoring what is stored.
  switch (action) {
    case CacheAction::Cache:
    case CacheAction::TryRead:
      if (usable) return answer();
      if (stored) warn_unusable();
      break;
    case CacheAction::Read:
      if (usable) return answer();
      return refuse(stored ? "Invalid cache data in Read mode" : "Missing cache data in Read mode");
    case CacheAction::Verify:
      if (!stored) return refuse("Missing cache data in Verify mode");
      if (!split) return refuse("Invalid cache data in Verify mode");
      break;
    case CacheAction::Write:
      break;
  }

  TransportResult forwarded = inner_->call(request);
  // A transport failure is logged without a path and returned unchanged, so nothing is cached or
  // compared.
  if (!forwarded) {
    store_->log(method, params, RpcCallOutcome::failure(std::nullopt, forwarded.error().message, elapsed_ms(start)));
    return forwarded;
  }
  const auto record = cache_data_from_response(*forwarded);
  switch (action) {
    case CacheAction::Verify: {
      // A reference or live record that does not parse is compared as an empty value.
      const Content reference = parse_json(split->record).value_or(Content());
      const Content live = record ? parse_json(record->to_json()).value_or(Content()) : Content();
      // Without a path, no dumps are written and nothing is logged; a match is not logged either.
      if (!same_json(compared_part(reference), compared_part(live)) && path) {
        const std::uint32_t id = write_dumps(*path, reference, live);
        store_->log(method, params, RpcCallOutcome::ok(CacheOutcome::mismatch(id), shown_path, elapsed_ms(start)));
      }
      break;
    }
    case CacheAction::Cache:
    case CacheAction::Write: {
      // An error response is logged as a failure and is not stored, but it is still returned to
      // the caller below.
      if (!record) {
        store_->log(method, params, RpcCallOutcome::failure(std::nullopt, record.error(), elapsed_ms(start)));
        break;
      }
      // The file holds the call line, the JSON marker line and the record, each ending in a line
      // feed. The params are written compactly in their own member order, not in canonical order.
      const std::string text = method + "(" + compact_json(params) + ")\n__DATA(JSON)__\n" + record->to_json() + "\n";
      (void)store_->write(key, text);
      store_->log(method, params, RpcCallOutcome::ok(CacheOutcome::write(), shown_path, elapsed_ms(start)));
      break;
    }
    // TryRead gets here after forwarding and neither writes nor logs; Read always returns in the
    // first switch.
    case CacheAction::TryRead:
    case CacheAction::Read:
      break;
  }
  return forwarded;
}

}  // namespace corvane::market::cache
