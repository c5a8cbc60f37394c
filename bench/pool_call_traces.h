#pragma once

// Trace messages of pool calls as the service streams them, shared by the benchmarks.

#include <string>

#include "market/service/protobuf_wire.h"
#include "market/service/testing/loopback_server.h"
#include "market/data/values.h"

namespace bench_support {

// A swap trace as the service sends it: the caller, the transaction and the call data.
inline std::string swap_trace(const corvane::market::data::AddressBytes& pool) {
  const std::string input = corvane::market::service::testing::unhex(
      "128acb08"
      "000000000000000000000000e592427a0aece92de3edee1f18e0157c05861564"
      "0000000000000000000000000000000000000000000000000000000000000001"
      "fffffffffffffffffffffffffffffffffffffffffffffffffffffffff0bdc21b"
      "00000000000000000000000000000000000000000000000000000001000276a4"
      "00000000000000000000000000000000000000000000000000000000000000a0");
  std::string out;
  corvane::market::service::protobuf::append_varint_field(out, 1, 19'000'000);
  corvane::market::service::protobuf::append_varint_field(out, 2, 57);
  corvane::market::service::protobuf::append_bytes_field(out, 3, std::string_view("0"));
  corvane::market::service::protobuf::append_bytes_field(out, 4, std::string(20, '\x5a'));
  corvane::market::service::protobuf::append_bytes_field(out, 5, std::string(pool.begin(), pool.end()));
  corvane::market::service::protobuf::append_bytes_field(out, 6, std::string(32, '\x11'));
  corvane::market::service::protobuf::append_bytes_field(out, 7, std::string_view("call"));
  corvane::market::service::protobuf::append_bytes_field(out, 10, input);
  corvane::market::service::protobuf::append_bytes_field(out, 11, std::string(64, '\x22'));
  return out;
}

}  // namespace bench_support
