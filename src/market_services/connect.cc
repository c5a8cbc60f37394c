/*
 * Opens a gRPC market-data client for a data source, returning it only after its initialisation
 * has succeeded.
 */
#include "market_services/connect.h"

namespace corvane::market_services {

tl::expected<std::unique_ptr<market_data::GrpcClient>, errors::ChainedError> connect(
    const market_data::DataSource& source) {
  auto endpoint = source.grpc_endpoint();
  // A source without a usable gRPC endpoint fails here, before any client is made.
  if (!endpoint) return tl::unexpected(std::move(endpoint.error()));
  auto client = std::make_unique<market_data::GrpcClient>(**endpoint);
  // Initialisation runs before the client is returned, so callers never get a client that failed
  // to start.
  if (auto init = client->get_or_init(); !init) return tl::unexpected(errors::ChainedError::from(init.error()));
  return client;
}

}  // namespace corvane::market_services
