/*
 * Builds connections to the Ethereum JSON-RPC node and sends single requests through them.
 * `eth_rpc_provider` reads the data-source configuration from the environment,
 * `provider_from_source` picks its eth-rpc endpoint, and `provider_for` turns that into an HTTP
 * transport. `layered_transport` wraps that transport in the retry layer and then the transport
 * cache. A provider numbers its requests from a shared atomic counter and turns a node's error
 * answer into text. Every constructed provider also bumps a process-wide counter that tests read.
 */
#include "market/node/provider.h"

#include "market/node/url.h"
#include "market/cache/transport_cache_service.h"

namespace corvane::market::node {
namespace {

// Counts constructed providers; it is only ever incremented.
std::atomic<std::uint64_t> g_providers_built{0};

}  // namespace

// Construction only stores the transport and counts; no request is sent.
EthRpcProvider::EthRpcProvider(std::shared_ptr<const market::cache::JsonRpcTransport> transport, bool local)
    : transport_(std::move(transport)), local_(local) {
  g_providers_built.fetch_add(1);
}

// Each request takes the next id (0, 1, 2, ...) from an atomic counter, so requests through one
// const provider get distinct ids. A transport failure passes on its message unchanged.
tl::expected<std::string, std::string> EthRpcProvider::request(std::string_view method,
                                                               records::Content params) const {
  const auto id = records::Content(next_id_.fetch_add(1));
  const auto request = market::cache::JsonRpcRequest::make(std::string(method), id, std::move(params));
  auto answer = transport_->call(request);
  if (!answer) return tl::unexpected(std::move(answer.error().message));
  if (answer->error) {
    std::string text = "server returned an error response: error code " + std::to_string(answer->error->code) +
                       ": " + answer->error->message;
    // The data is appended as its raw JSON text, so a string shows with its quotes.
    if (answer->error->data) text += ", data: " + *answer->error->data;
    return tl::unexpected(std::move(text));
  }
  // An answer with neither error nor result gives the JSON text `null`.
  return std::move(answer->result).value_or("null");
}

// Retry wraps HTTP and the cache wraps retry, so an answer found in the cache skips both retries
// and the network.
std::shared_ptr<const market::cache::JsonRpcTransport> layered_transport(
    std::shared_ptr<const market::cache::JsonRpcTransport> http, std::shared_ptr<const market::cache::CacheStore> store,
    RetryPolicy policy, Sleeper sleep) {
  auto retry = std::make_shared<const RetryLayer>(std::move(http), policy, std::move(sleep));
  return std::make_shared<const market::cache::TransportCacheService>(std::move(retry), std::move(store));
}

tl::expected<std::shared_ptr<const EthRpcProvider>, errors::ChainedError> provider_for(
    const market::service::EndpointDescriptor& endpoint, RetryPolicy policy, Sleeper sleep) {
  // The url here includes the key, which is why the parse error is not built from it.
  const market::service::SecretUrl url = endpoint.url_with_api_key();
  auto parsed = parse_url(url.expose());
  // The parser's error name only: the url may carry the key.
  if (!parsed) return tl::unexpected(errors::ChainedError(std::move(parsed.error())));
  if (endpoint.api_key && parsed->scheme != "https" && !endpoint.allow_insecure_api_key &&
      !market::service::is_loopback_host(parsed->host)) {
    return tl::unexpected(
        errors::ChainedError("refusing to send the API key over an unencrypted connection to " + parsed->host));
  }
  // The endpoint's call and connect deadlines are passed as millisecond counts.
  auto http = std::make_shared<const market::cache::HttpJsonRpcTransport>(
      parsed->text, static_cast<long>(endpoint.call_timeout().count()),
      static_cast<long>(endpoint.connect_timeout().count()));
  // The cache store is read from the environment each time a provider is built.
  auto transport =
      layered_transport(std::move(http), market::cache::TransportCacheStore::from_env(), policy, std::move(sleep));
  // The key is a query parameter: it never decides locality.
  return std::make_shared<const EthRpcProvider>(std::move(transport), is_local_url(endpoint.url));
}

// Each call reads the configuration again and builds a new provider.
tl::expected<std::shared_ptr<const EthRpcProvider>, errors::ChainedError> eth_rpc_provider() {
  auto source = market::service::DataSource::load_from_env();
  if (!source) {
    // The context goes in front of the loader's own error, separated by ": ".
    return tl::unexpected(std::move(source.error()).context("KESTRIX_CONFIG environment variable not set or invalid"));
  }
  return provider_from_source(**source);
}

tl::expected<std::shared_ptr<const EthRpcProvider>, errors::ChainedError> provider_from_source(
    const market::service::DataSource& source) {
  auto endpoint = source.eth_rpc_endpoint();
  // A configuration without an eth-rpc table fails here, before any url is parsed.
  if (!endpoint) return tl::unexpected(std::move(endpoint.error()).context("eth RPC configuration missing"));
  return provider_for(**endpoint);
}

// Tests compare this count before and after building providers.
std::uint64_t providers_built() { return g_providers_built.load(); }

}  // namespace corvane::market::node
