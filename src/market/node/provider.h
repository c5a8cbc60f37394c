#pragma once

// The connection to the Ethereum JSON-RPC node of the data-source configuration. Every call of
// `eth_rpc_provider()` builds a new one; building sends nothing. A request goes through the
// transport cache (store from the environment), then the retry layer, then HTTP with the
// endpoint's deadlines.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/node/retry.h"
#include "market/service/data_source.h"
#include "market/cache/json_rpc_transport.h"
#include "market/cache/transport_store.h"
#include "records/content.h"

namespace corvane::market::node {

inline constexpr std::chrono::milliseconds kLocalPollInterval{250};
inline constexpr std::chrono::milliseconds kRemotePollInterval{7000};

class EthRpcProvider {
 public:
  EthRpcProvider(std::shared_ptr<const market::cache::JsonRpcTransport> transport, bool local);

  // One request; the raw JSON text of its result, or the client's error text. A node's error
  // answer reads "server returned an error response: error code <code>: <message>" with
  // ", data: <data>" when it carries data.
  [[nodiscard]] tl::expected<std::string, std::string> request(std::string_view method,
                                                               records::Content params) const;

  [[nodiscard]] bool is_local() const { return local_; }
  [[nodiscard]] std::chrono::milliseconds poll_interval() const {
    return local_ ? kLocalPollInterval : kRemotePollInterval;
  }

 private:
  std::shared_ptr<const market::cache::JsonRpcTransport> transport_;  // cache, retry, HTTP
  bool local_;
  mutable std::atomic<std::uint64_t> next_id_{0};
};

// The layers of a provider around `http`: the transport cache over `store`, then the retry layer.
std::shared_ptr<const market::cache::JsonRpcTransport> layered_transport(
    std::shared_ptr<const market::cache::JsonRpcTransport> http, std::shared_ptr<const market::cache::CacheStore> store,
    RetryPolicy policy = {}, Sleeper sleep = {});

// A provider for an endpoint: url with its API key, the store from the environment.
tl::expected<std::shared_ptr<const EthRpcProvider>, errors::ChainedError> provider_for(
    const market::service::EndpointDescriptor& endpoint, RetryPolicy policy = {}, Sleeper sleep = {});

// The provider of the process's data-source configuration (`KESTRIX_CONFIG`). Fails, before any
// request, with "KESTRIX_CONFIG environment variable not set or invalid: …", "eth RPC
// configuration missing: …", or the url parser's error.
tl::expected<std::shared_ptr<const EthRpcProvider>, errors::ChainedError> eth_rpc_provider();

// The provider of a data-source configuration's `eth-rpc` endpoint.
tl::expected<std::shared_ptr<const EthRpcProvider>, errors::ChainedError> provider_from_source(
    const market::service::DataSource& source);

// How many providers this process has built (for tests of the order of effects).
std::uint64_t providers_built();

}  // namespace corvane::market::node
