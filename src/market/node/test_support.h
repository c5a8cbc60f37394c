#pragma once

// What the node tests share: one stand-in of a JSON-RPC node and one of the market-data service
// per test program, the process's data-source file naming both (KESTRIX_CONFIG is read once per
// process), and small readers of the stand-ins' records.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "market/queries/test_support.h"
#include "market/cache/rpc_json.h"
#include "market/cache/testing/json_rpc_node.h"

namespace corvane::market::node::testing {

using market::cache::testing::JsonRpcNode;
using market::cache::testing::ScopedEnv;
using market::cache::testing::slurp;
using market::cache::testing::TempDir;
using market::queries::testing::server;  // the market-data stand-in

inline JsonRpcNode& node() {
  static JsonRpcNode instance;
  return instance;
}

// The process's data-source file: both stand-ins, no key. Written and named once.
inline void use_process_config() {
  static const std::string path = [] {
    // One file per process: ctest runs the tests of a program as processes side by side.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("eth_rpc_tests-" + std::to_string(::getpid()) + ".toml")).string();
    std::ofstream(file) << "[grpc]\nurl = \"" << server().url() << "\"\n[eth-rpc]\nurl = \"" << node().url()
                        << "\"\n";
    return file;
  }();
  ::setenv("KESTRIX_CONFIG", path.c_str(), 1);
}

inline std::vector<std::string> strings_of(const std::string& json_array) {
  std::vector<std::string> out;
  const auto parsed = market::cache::parse_json(json_array);
  for (const auto& item : *parsed->get<records::Content::Seq>()) out.push_back(*item.get<std::string>());
  return out;
}

inline std::vector<std::string> node_requests() { return strings_of(node().requests()); }
inline std::vector<std::string> node_paths() { return strings_of(node().paths()); }

// A word of 64 hexadecimal digits ending in `tail`, padded on the left with `pad`.
inline std::string word(const std::string& tail, char pad = '0') {
  return std::string(64 - tail.size(), pad) + tail;
}

// An unsigned protobuf varint.
inline std::string varint(std::uint64_t v) {
  std::string out;
  do {
    out += static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
    v >>= 7;
  } while (v != 0);
  return out;
}

// The `params` member of a request body, as its compact text.
inline std::string params_of(const std::string& body) {
  const auto request = market::cache::parse_json(body);
  return market::cache::compact_json(*request->find("params"));
}

}  // namespace corvane::market::node::testing
