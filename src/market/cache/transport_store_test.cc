/*
 * Unit tests of the store's free functions and of TransportCacheStore on disk. They cover the key
 * and canonical params forms, the encoding of unusual methods, the splitting of cache files,
 * record parsing, the log line format, and configuration from the environment with writes under a
 * temporary directory.
 */
#include "market/cache/transport_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "logging/capture.h"
#include "market/cache/rpc_json.h"
#include "market/cache/test_support.h"

namespace corvane::market::cache {
namespace {

using records::Content;
using testing::json;
using testing::ScopedEnv;
using testing::slurp;
using testing::TempDir;

// Canonical params sort members by key bytewise ("a", then "ab", then "b"), keep array order,
// write 1e3 as 1000.0 and keep 1 apart from 1.0. Only member order leaves the key unchanged.
TEST(TransportKey, KeysAndCanonicalParams) {
  EXPECT_EQ(cache_key("eth_blockNumber", Content()), "rpc/eth_blockNumber/b22f496bc882d1d1");
  EXPECT_EQ(file_path("rpc/eth_blockNumber/b22f496bc882d1d1", std::string("cache")),
            "cache/rpc/eth_blockNumber/b22f496bc882d1d1.json");
  EXPECT_EQ(file_path("rpc/m/1", std::nullopt), std::nullopt);
  const std::pair<std::string, std::string> cases[] = {
      {R"({"b":1,"a":{"d":[2,1],"c":1.0}})", R"({"a":{"c":1.0,"d":[2,1]},"b":1})"},
      {"1e3", "1000.0"},
      {"[1, 1.0]", "[1,1.0]"},
      {R"({"ab":1,"a":2,"b":3})", R"({"a":2,"ab":1,"b":3})"},
      {R"(["\u001f\n"])", R"(["\u001f\n"])"},
  };
  for (const auto& [in, canonical] : cases) EXPECT_EQ(canonical_params_text(json(in)), canonical) << in;
  EXPECT_NE(cache_key("m", json("1")), cache_key("m", json("1.0")));
  EXPECT_NE(cache_key("m", json("[1,2]")), cache_key("m", json("[2,1]")));
  EXPECT_EQ(cache_key("m", json(R"({"a":1,"b":2})")), cache_key("m", json(R"({"b":2,"a":1})")));
}

TEST(TransportKey, MethodsThatWouldLeaveTheDirectoryAreEncoded) {
  // Only the params are hashed, so the hash part is the same for every method with null params;
  // substr(6) skips "rpc/m/".
  const std::string hash = cache_key("m", Content()).substr(6);
  const std::pair<std::string, std::string> cases[] = {
      {"../../etc", "rpc/~2e2e2f2e2e2f657463/"},
      {"a/b", "rpc/~612f62/"},
      {std::string("a\0b", 3), "rpc/~610062/"},
      {"..", "rpc/~2e2e/"},
      {"eth_call", "rpc/eth_call/"},
  };
  for (const auto& [method, prefix] : cases) {
    const std::string key = cache_key(method, Content());
    EXPECT_EQ(key, prefix + hash) << method;
    // Exactly two slashes means the encoded method stays a single directory.
    EXPECT_EQ(std::count(key.begin(), key.end(), '/'), 2);
  }
}

// Refused: no second line, no line feed at all, another data marker, and a first line that isn't
// UTF-8. Blank lines after the record still parse, but text after the JSON value does not.
TEST(TransportStore, SplitCacheText) {
  EXPECT_FALSE(split_cache_text("m(null)\n"));
  EXPECT_FALSE(split_cache_text("only one line"));
  EXPECT_FALSE(split_cache_text("m(null)\n__DATA(MessagePack)__\n{}\n"));
  EXPECT_FALSE(split_cache_text("m(\xFF)\n__DATA(JSON)__\n{}\n"));
  const auto split = split_cache_text("m(null)\n__DATA(JSON)__\n{\"id\":1,\"payload\":2}\n\n\n");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->call_line, "m(null)");
  EXPECT_TRUE(CacheData::from_record_text(split->record));
  EXPECT_FALSE(CacheData::from_record_text("{\"id\":1,\"payload\":2}\nx"));
  EXPECT_EQ(split_first_line("ab\ncd"), std::make_pair(std::optional<std::string_view>("ab"), std::size_t{3}));
  EXPECT_EQ(split_first_line("abcd").second, 0u);
}

// Unknown members are skipped, the payload keeps its spacing and its 2.50, and to_json writes it
// back unchanged.
TEST(TransportStore, RecordTexts) {
  const auto full = CacheData::from_record_text(R"({"x":0,"payload": {"a" : [1, 2.50]},"id":"7"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->payload, R"({"a" : [1, 2.50]})");
  EXPECT_EQ(full->id, Content("7"));
  EXPECT_EQ(full->to_json(), R"({"id":"7","payload":{"a" : [1, 2.50]}})");
  EXPECT_TRUE(CacheData::from_record_text(R"([null, "0x1"])"));
  // Negative, fractional and boolean ids, a missing payload, a repeated id, a one-element array
  // and non-JSON are all refused.
  for (const char* bad : {R"({"id":-1,"payload":1})", R"({"id":1})", R"({"id":1.5,"payload":1})",
                          R"({"id":1,"payload":1,"id":2})", R"({"id":true,"payload":1})", "[1]", "not json"}) {
    EXPECT_FALSE(CacheData::from_record_text(bad)) << bad;
  }
}

// The time is written in UTC with milliseconds, and params are canonical.
TEST(TransportStore, LogLine) {
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1777650383136));
  EXPECT_EQ(rpc_log_line("48213", at, "eth_blockNumber", Content(),
                         RpcCallOutcome::ok(CacheOutcome::read(),
                                            std::string("cache/rpc/eth_blockNumber/b22f496bc882d1d1.json"), 3)),
            "[48213] 2026-05-01T15:46:23.136Z: RPC eth_blockNumber(null) -> Success in 3_ms "
            "[Read cache/rpc/eth_blockNumber/b22f496bc882d1d1.json]\n");
  // The node's error text is outside input: it stays on the line.
  EXPECT_EQ(rpc_log_line(" x ", at, "m", json(R"({"b":1,"a":2})"),
                         RpcCallOutcome::failure(std::nullopt, "bad\nnews\r\x07", 0)),
            "[ x ] 2026-05-01T15:46:23.136Z: RPC m({\"a\":2,\"b\":1}) -> Failure(bad news \\u{7}) in 0_ms\n");
}

// An empty cache dir means no cache, so reads find nothing, yet logging still works and the
// correlation id keeps its spaces.
TEST(TransportStore, FromEnvAndFiles) {
  TempDir dir;
  {
    ScopedEnv cache("KESTRIX_CACHE_DIR", ""), id("KESTRIX_CORRELATION_ID", " x ");
    ScopedEnv action("KESTRIX_CACHE_ACTION", "Write"), log("KESTRIX_LOG", dir / "log");
    const auto store = TransportCacheStore::from_env();
    EXPECT_EQ(store->cache_dir(), std::nullopt);
    EXPECT_EQ(store->read("rpc/m/1"), std::nullopt);
    store->log("m", Content(), RpcCallOutcome::ok(CacheOutcome::none(), std::nullopt, 1));
    EXPECT_TRUE(slurp(dir / "log").value().starts_with("[ x ] "));
  }
  ScopedEnv cache("KESTRIX_CACHE_DIR", dir / "c"), action("KESTRIX_CACHE_ACTION", "Write");
  const auto store = TransportCacheStore::from_env();
  // Even with umask 0 the directory and file get no group or others write bits, so the store's own
  // modes leave them out.
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(store->write("rpc/m/1", "first").has_value());
  ::umask(old_mask);
  ASSERT_TRUE(store->write("rpc/m/1", "second").has_value());
  EXPECT_EQ(store->read("rpc/m/1"), "second");
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(dir / "c/rpc/m").permissions() & (perms::group_write | perms::others_write),
            perms::none);
  EXPECT_EQ(std::filesystem::status(dir / "c/rpc/m/1.json").permissions() & (perms::group_write | perms::others_write),
            perms::none);
  // The second write replaced the file, leaving no second entry and no temporary.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "c/rpc/m"), {}), 1) << "no temporary left";
  // A Read store reports success for write but leaves the file untouched.
  const TransportCacheStore reader(dir / "c", CacheAction::Read, std::nullopt, "1");
  ASSERT_TRUE(reader.write("rpc/m/1", "third").has_value());
  EXPECT_EQ(reader.read("rpc/m/1"), "second");
}

}  // namespace
}  // namespace corvane::market::cache
