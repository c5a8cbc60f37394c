#pragma once

// The JSON-RPC transport cache: the outermost layer around a JSON-RPC transport. By the store's
// cache action it answers a request from its cache file, forwards it to the inner transport,
// records the answer, or compares the answer with the recorded one, and logs each call.
// Answers always carry the id of the request they answer.

#include <memory>
#include <optional>
#include <string>

#include "market/cache/json_rpc_transport.h"
#include "market/cache/transport_store.h"

namespace corvane::market::cache {

class TransportCacheService final : public JsonRpcTransport {
 public:
  TransportCacheService(std::shared_ptr<const JsonRpcTransport> inner, std::shared_ptr<const CacheStore> store)
      : inner_(std::move(inner)), store_(std::move(store)) {}

  TransportResult call(const JsonRpcRequest& request) const override;

 private:
  std::shared_ptr<const JsonRpcTransport> inner_;
  std::shared_ptr<const CacheStore> store_;
};

// The record of a successful response, or the text of its error payload
// ("error code <code>: <message>[, data: <data>]").
tl::expected<CacheData, std::string> cache_data_from_response(const JsonRpcResponse& response);

}  // namespace corvane::market::cache
