#pragma once

// The trace service of the market-data service (index.v1.TraceService): the request encoder and
// GrpcClient::get_traces, a stream of the calls made to one contract whose input starts with one
// of the given selectors.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "market/data/values.h"

namespace corvane::market::service {

using market::data::AddressBytes;

inline constexpr const char* kGetTracesPath = "/index.v1.TraceService/GetTraces";

using FunctionSelector = std::array<std::uint8_t, 4>;

struct GetTracesRequest {
  AddressBytes contract{};
  std::uint32_t start_block = 0;  // proto3 scalars: 0 is not written
  std::uint32_t end_block = 0;
  std::vector<FunctionSelector> selectors;
  std::uint32_t extra_option = 0;
};

std::string encode(const GetTracesRequest& request);

}  // namespace corvane::market::service
