#pragma once

// What the query tests share: one loopback stand-in of the service per test program, a data
// source pointing at it, and the texts of results.

#include <string>

#include <gtest/gtest.h>

#include "market_data/data_source.h"
#include "market_data/testing/loopback_server.h"
#include "records/datetime.h"

namespace corvane::market_services::testing {

inline market_data::testing::LoopbackServer& server() {
  static market_data::testing::LoopbackServer instance;
  return instance;
}

// A fresh server state and a source of its url.
inline market_data::DataSource fresh_source() {
  server().reset();
  return *market_data::DataSource::parse("[grpc]\nurl = \"" + server().url() + "\"\n");
}

template <class Result>
std::string error_of(const Result& r) {
  return r ? "ok" : r.error().message();
}

inline market_data::DateTime at(std::string_view text) { return *records::parse_datetime(text); }

}  // namespace corvane::market_services::testing
