#pragma once

// What the query tests share: one loopback stand-in of the service per test program, and a data
// context over a fresh cache directory and call log.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "market/service/block_service.h"
#include "market/service/grpc_client.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/trace_service.h"
#include "market/service/uniswap_v3_service.h"
#include "market/queries/queries.h"
#include "market/cache/test_support.h"

namespace corvane::market::queries::testing {

using market::cache::CacheAction;
using market::cache::testing::slurp;
using market::cache::testing::TempDir;
using market::service::testing::LoopbackServer;
using market::service::testing::unhex;

inline LoopbackServer& server() {
  static LoopbackServer instance;
  return instance;
}

inline DateTime at(std::string_view text) { return *records::parse_datetime(text); }
inline AddressBytes address(std::string_view text) { return *market::data::parse_eth_address(text); }
inline TokenDescriptor token(std::string_view text) { return *TokenDescriptor::parse(text); }

inline const auto kChain = Blockchain::Ethereum;
inline const AddressBytes kWeth = address("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2");
inline const AddressBytes kPool = address("0x1d42064fc4beb5f8aaf85f4617ae8b3b5b8bd801");  // UNI/WETH, in the table
inline const std::string kOutOfRange = "out of the service's 32-bit range";

// A context over a fresh cache directory and call log; the source reaches the loopback server
// unless `with_grpc` is false, or `url` names another endpoint.
struct Fixture {
  TempDir dir;
  std::shared_ptr<KestrixContext> context;

  explicit Fixture(bool with_grpc = true, CacheAction action = CacheAction::Cache, std::string url = "") {
    server().reset();
    market::cache::Settings settings;
    settings.cache_dir = dir.path() + "/cache";
    settings.log = dir.path() + "/calls.log";
    settings.cache_action = action;
    std::filesystem::create_directory(*settings.cache_dir);
    if (url.empty()) url = server().url();
    const std::string config = with_grpc ? "[grpc]\nurl = \"" + url + "\"\n" : "";
    context = std::make_shared<KestrixContext>(KestrixContext{
        settings, std::make_shared<const market::service::DataSource>(*market::service::DataSource::parse(config))});
  }
  // The one cache file of a query name: its whole bytes.
  std::string cache_file(std::string_view name) const {
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() + "/cache")) {
      const std::string file = entry.path().filename().string();
      if (file.rfind(std::string(name) + "-", 0) == 0 && file.find(".mismatch_") == std::string::npos) {
        EXPECT_TRUE(found.empty()) << file;
        found = *slurp(entry.path().string());
      }
    }
    return found;
  }
  std::string log() const { return slurp(dir.path() + "/calls.log").value_or(""); }
};

// "ok", or the error's text (a query's text or a chained error's message).
template <class R>
std::string error_of(const R& r) {
  if (r) return "ok";
  if constexpr (std::is_same_v<typename R::error_type, std::string>) {
    return r.error();
  } else {
    return r.error().message();
  }
}

}  // namespace corvane::market::queries::testing
