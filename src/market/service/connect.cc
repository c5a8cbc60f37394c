/*
 * Opens a gRPC client for the source's grpc endpoint; a missing endpoint's error passes through
 * unchanged, and a failed get_or_init is wrapped by ChainedError::from.
 */
#include "market/service/connect.h"

namespace corvane::market::service {

tl::expected<std::unique_ptr<market::service::GrpcClient>, errors::ChainedError> connect(
    const market::service::DataSource& source) {
  auto endpoint = source.grpc_endpoint();
  if (!endpoint) return tl::unexpected(std::move(endpoint.error()));
  auto client = std::make_unique<market::service::GrpcClient>(**endpoint);
  if (auto init = client->get_or_init(); !init) return tl::unexpected(errors::ChainedError::from(init.error()));
  return client;
}

}  // namespace corvane::market::service
