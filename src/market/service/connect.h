#pragma once

// The first steps of every query on the service: the configured gRPC endpoint, a client of its
// own for this query, and its connection settings.

#include <memory>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/service/data_source.h"
#include "market/service/grpc_client.h"

namespace corvane::market::service {

// "gRPC configuration missing" without an endpoint; a failure of the connection settings with the
// client error's own text, without a prefix.
tl::expected<std::unique_ptr<market::service::GrpcClient>, errors::ChainedError> connect(
    const market::service::DataSource& source);

}  // namespace corvane::market::service
