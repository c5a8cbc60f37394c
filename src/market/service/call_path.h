#pragma once

// How the query functions turn client failures into the texts their callers see, and the
// collection of a response stream into a list.

#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "market/service/client_error.h"

namespace corvane::market::service {

// "gRPC error: " + the client error's text.
inline errors::ChainedError map_grpc_error(const ClientError& error) {
  return errors::ChainedError("gRPC error: " + error.to_string());
}

// "stream error: " + the status text.
inline errors::ChainedError map_stream_error(const GrpcStatus& status) {
  return errors::ChainedError("stream error: " + status.to_string());
}

// Reads `stream` to its end, converting every message in arrival order. The first failure (a
// status of the stream, or the conversion's own error, unchanged) ends the collection; the rows
// gathered so far are dropped, and so is the stream, which cancels the rest of the call.
template <class Stream, class Convert>
auto stream_map_to_vec(Stream stream, Convert&& convert)
    -> tl::expected<std::vector<typename decltype(convert(*std::declval<Stream&>().next().value()))::value_type>,
                    errors::ChainedError> {
  using Row = typename decltype(convert(*std::declval<Stream&>().next().value()))::value_type;
  std::vector<Row> rows;
  for (;;) {
    auto item = stream.next();
    if (!item) return tl::unexpected(map_stream_error(item.error()));
    if (!*item) return rows;
    auto row = convert(std::move(**item));
    if (!row) return tl::unexpected(std::move(row.error()));
    rows.push_back(std::move(*row));
  }
}

}  // namespace corvane::market::service
