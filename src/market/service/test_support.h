#pragma once

// What the query tests share: one loopback stand-in of the service per test program, a data
// source pointing at it, and the texts of results.

#include <string>

#include <gtest/gtest.h>

#include "market/service/data_source.h"
#include "market/service/testing/loopback_server.h"
#include "market/data/values.h"
#include "records/datetime.h"

namespace corvane::market::service::testing {

using market::data::AddressBytes;
using market::data::BlockNumberOrTimestamp;

inline market::service::testing::LoopbackServer& server() {
  static market::service::testing::LoopbackServer instance;
  return instance;
}

// A fresh server state and a source of its url.
inline market::service::DataSource fresh_source() {
  server().reset();
  return *market::service::DataSource::parse("[grpc]\nurl = \"" + server().url() + "\"\n");
}

template <class Result>
std::string error_of(const Result& r) {
  return r ? "ok" : r.error().message();
}

// UNI/WETH of the embedded pool table (18 and 18 decimals), and its request field 1.
inline const market::data::AddressBytes kPool = {0x1d, 0x42, 0x06, 0x4f, 0xc4, 0xbe, 0xb5, 0xf8, 0xaa, 0xf8,
                                                 0x5f, 0x46, 0x17, 0xae, 0x8b, 0x3b, 0x5b, 0x8b, 0xd8, 0x01};
inline const std::string kPoolField = "0a14" "1d42064fc4beb5f8aaf85f4617ae8b3b5b8bd801";

inline market::data::DateTime at(std::string_view text) { return *records::parse_datetime(text); }

}  // namespace corvane::market::service::testing
