/*
 * Exercises TransportCacheService end to end against a scripted local JSON-RPC node reached over
 * HTTP, with each test building its own TransportCacheStore under a temporary directory. The
 * fixture keeps one node for the whole suite, rebuilds the store on each service() call, and reads
 * the call log back with timings masked so lines compare exactly. The tests check what each cache
 * action reads, writes or dumps, that answers carry the request's id, how many requests reach the
 * node, and that transport failures are logged as failures without a cache file and with the url's
 * query hidden.
 */
#include "market/cache/transport_cache_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "logging/capture.h"
#include "market/cache/cached_io.h"
#include "market/cache/rpc_json.h"
#include "market/cache/test_support.h"
#include "market/cache/testing/json_rpc_node.h"

namespace corvane::market::cache {
namespace {

using records::Content;
using testing::json;
using testing::JsonRpcNode;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// Splits the log file into lines, dropping any text after the last line feed; a missing file
// yields no lines. Each line is cut two characters past the first ": RPC ", so it starts at "RPC"
// without the bracketed correlation id and the timestamp.
std::vector<std::string> log_lines(const std::string& path) {
  std::vector<std::string> out;
  const std::string text = slurp(path).value_or("");
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    out.push_back(line.substr(line.find(": RPC ") + 2));  // without "[id] time"
  }
  return out;
}

// Replaces the digits between " in " and the last "_ms" with N, so "Success in 17_ms [Read p]"
// becomes "Success in N_ms [Read p]". Searching backwards from that "_ms" skips any " in " earlier
// on the line, such as one inside an error message.
std::string without_ms(std::string line) {
  const auto in = line.rfind(" in ", line.rfind("_ms"));
  const auto ms = line.find("_ms", in);
  return line.replace(in + 4, ms - in - 4, "N");
}

// The node is created before the first test and deleted after the last; each test's dir_ holds the
// cache tree under "cache" and the call log in "log".
class TransportCache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { node_ = new JsonRpcNode(); }
  static void TearDownTestSuite() { delete node_; }

  // The store gets cache root dir_/cache, or none when with_dir is false, logs to dir_/log with
  // correlation id "t", and is kept in store_; the service forwards misses to the shared node over
  // HTTP.
  TransportCacheService service(CacheAction action, bool with_dir = true) {
    store_ = std::make_shared<TransportCacheStore>(with_dir ? std::optional(dir_ / "cache") : std::nullopt, action,
                                                   dir_ / "log", "t");
    return TransportCacheService(std::make_shared<HttpJsonRpcTransport>(node_->url()), store_);
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (auto& l : log_lines(dir_ / "log")) out.push_back(without_ms(l));
    return out;
  }
  // The dereference holds because a directory is always passed here.
  std::string file_of(const JsonRpcRequest& r) { return *file_path(cache_key(r.method, r.params), dir_ / "cache"); }
  // The node's recorded requests arrive as a JSON array; its length is the number of calls that
  // reached it.
  std::size_t requests() { return parse_json(node_->requests())->get<Content::Seq>()->size(); }

  static JsonRpcNode* node_;
  TempDir dir_;
  std::shared_ptr<const CacheStore> store_;
};
JsonRpcNode* TransportCache::node_ = nullptr;

// kFirst and kSecond differ in id and in the member order of their params; canonical params sort
// members, so both map to one cache key and one file.
const auto kFirst = JsonRpcRequest::make("eth_getBalance", Content(std::uint64_t{1}),
                                         json(R"({"b":"latest","a":"0x01"})"));
const auto kSecond = JsonRpcRequest::make("eth_getBalance", Content(std::uint64_t{2}),
                                          json(R"({"a":"0x01","b":"latest"})"));

// Under Cache the first call misses, asks the node and writes the record with kFirst's id. The
// second call hits that file and is answered with id 2, although the record holds id 1.
TEST_F(TransportCache, CacheRecordsThenAnswersWithTheRequestId) {
  node_->script(R"({"eth_getBalance": {"result": "\"0x10\""}})");
  const auto svc = service(CacheAction::Cache);
  const auto first = svc.call(kFirst);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->result, "\"0x10\"");
  const std::string path = file_of(kFirst);
  // The file holds the call line with the params in the order sent, the "__DATA(JSON)__" line, and
  // then the record, whose payload is the node's result text.
  EXPECT_EQ(slurp(path), "eth_getBalance({\"b\":\"latest\",\"a\":\"0x01\"})\n__DATA(JSON)__\n{\"id\":1,\"payload\":\"0x10\"}\n");
  const auto second = svc.call(kSecond);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, Content(std::uint64_t{2})) << "answered with the request's id";
  EXPECT_EQ(second->result, "\"0x10\"");
  EXPECT_EQ(requests(), 1u) << "the node was contacted once";
  EXPECT_EQ(*parse_json(node_->requests())->get<Content::Seq>()->at(0).get<std::string>(), kFirst.body);
  // Log lines show the canonical params rather than either request's member order.
  const std::string call = R"(RPC eth_getBalance({"a":"0x01","b":"latest"}) -> )";
  EXPECT_EQ(lines(), (std::vector<std::string>{call + "Success in N_ms [Write " + path + "]",
                                               call + "Success in N_ms [Read " + path + "]"}));
}

// Read with no cache directory has nothing to read, so the call fails and names the key. The log
// line carries no path because file_path yields nothing.
TEST_F(TransportCache, ReadWithoutDirectory) {
  const auto svc = service(CacheAction::Read, false);
  const auto r = svc.call(JsonRpcRequest::make("eth_blockNumber", Content(std::uint64_t{1}), std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Missing cache data in Read mode (key: rpc/eth_blockNumber/b22f496bc882d1d1)");
  EXPECT_EQ(lines(), std::vector<std::string>{"RPC eth_blockNumber(null) -> Failure(Missing cache data in Read mode) in N_ms"});
}

// Plants a record whose id -1 is not an accepted id. Read fails, Cache warns and replaces the file
// with the node's answer, and TryRead warns and answers from the node without writing or logging.
TEST_F(TransportCache, UnusableRecordByAction) {
  node_->script(R"({"eth_getBalance": {"result": "\"0x20\""}})");
  const std::string bad = "eth_getBalance(x)\n__DATA(JSON)__\n{\"id\":-1,\"payload\":\"0x10\"}\n";
  struct Case {
    CacheAction action;
    bool ok;
    bool warned;
    bool replaced;
    std::size_t log_lines;
  };
  for (const auto& c : {Case{CacheAction::Read, false, false, false, 1}, Case{CacheAction::Cache, true, true, true, 1},
                        Case{CacheAction::TryRead, true, true, false, 0}}) {
    // Each case swaps in a fresh directory so files and log lines don't carry over; the second
    // swap gives the fixture back its own dir_.
    TempDir fresh;
    std::swap(dir_, fresh);
    const auto svc = service(c.action);
    const std::string path = file_of(kFirst);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    spit(path, bad);
    logging::CaptureSink sink;
    const auto r = svc.call(kFirst);
    EXPECT_EQ(r.has_value(), c.ok) << to_string(c.action);
    if (!c.ok) {
      EXPECT_EQ(r.error().message, "Invalid cache data in Read mode (key: " + cache_key(kFirst.method, kFirst.params) + ")");
    }
    const auto warnings = sink.messages("cache_common::transport_cache_service");
    EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    EXPECT_EQ(slurp(path) != bad, c.replaced) << to_string(c.action);
    EXPECT_EQ(lines().size(), c.log_lines) << to_string(c.action);
    std::swap(dir_, fresh);
  }
}

// Verify asks the node and compares its answer with the record, ignoring member order and id. A
// match logs nothing; a mismatch writes pretty-printed .ref.json and .call.json dumps beside the
// record, named by a hex identifier.
TEST_F(TransportCache, VerifyDumpsAndIgnoresIds) {
  node_->script(R"({"eth_getBalance": {"result": "{\"v\": 1, \"w\": 2}"}})");
  const auto svc = service(CacheAction::Verify);
  const std::string path = file_of(kFirst);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The same payload with the members in another order and another id: equal.
  spit(path, "m\n__DATA(JSON)__\n{\"id\":99,\"payload\":{\"w\":2,\"v\":1}}\n");
  ASSERT_TRUE(svc.call(kFirst));
  EXPECT_TRUE(lines().empty());
  // A record that is not JSON: a mismatch against null.
  spit(path, "m\n__DATA(JSON)__\nnot json\n");
  // Fixes the identifier drawn for the dumps at 255, shown as 000000FF.
  ScopedMismatchIds ids({255});
  const auto r = svc.call(kFirst);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->result, "{\"v\": 1, \"w\": 2}");
  // Strips ".json" to get the stem that the dump names extend.
  const std::string base = path.substr(0, path.size() - 5);
  EXPECT_EQ(slurp(base + ".mismatch_000000FF.ref.json"), "null");
  EXPECT_EQ(slurp(base + ".mismatch_000000FF.call.json"), "{\n  \"id\": 1,\n  \"payload\": {\n    \"v\": 1,\n    \"w\": 2\n  }\n}");
  EXPECT_EQ(lines().back(), R"(RPC eth_getBalance({"a":"0x01","b":"latest"}) -> Success in N_ms [Mismatch(000000FF) )" + path + "]");
  // A second mismatch drawing the same identifier takes another one: the dumps are never replaced.
  ScopedMismatchIds again({255, 256});
  ASSERT_TRUE(svc.call(kFirst));
  EXPECT_EQ(slurp(base + ".mismatch_000000FF.ref.json"), "null");
  EXPECT_EQ(slurp(base + ".mismatch_00000100.ref.json"), "null");
  EXPECT_TRUE(lines().back().ends_with("[Mismatch(00000100) " + path + "]"));
}

// A transport whose second argument is 200, facing a node that sleeps 3, fails the call with an
// HTTP error. Nothing is cached, and the single log line ends at its time because it has no path.
TEST_F(TransportCache, SlowNodeIsATransportError) {
  node_->script(R"({"eth_getBalance": {"sleep": 3, "result": "1"}})");
  store_ = std::make_shared<TransportCacheStore>(dir_ / "cache", CacheAction::Cache, dir_ / "log", "t");
  const TransportCacheService svc(std::make_shared<HttpJsonRpcTransport>(node_->url(), 200), store_);
  const auto r = svc.call(kFirst);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("HTTP error for " + node_->url()), std::string::npos) << r.error().message;
  EXPECT_FALSE(std::filesystem::exists(file_of(kFirst)));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(lines()[0].ends_with("_ms")) << "a failure without a path";
}

// Under Write, a JSON-RPC error response is still a successful call that carries the error. The
// existing file is kept, and the log shows Failure with the error's code and message.
TEST_F(TransportCache, WriteWithNodeErrorKeepsTheOldFile) {
  node_->script(R"({"eth_getBalance": {"error": {"code": -32000, "message": "msg"}}})");
  const auto svc = service(CacheAction::Write);
  const std::string path = file_of(kFirst);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  spit(path, "old");
  const auto r = svc.call(kFirst);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error->code, -32000);
  EXPECT_EQ(slurp(path), "old");
  EXPECT_EQ(lines(), std::vector<std::string>{
                         R"(RPC eth_getBalance({"a":"0x01","b":"latest"}) -> Failure(error code -32000: msg) in N_ms)"});
}

// A refused connection and a body that is not JSON both fail. The key in the url's query must
// appear in neither the message nor the log, where the query shows as ***. No file is written.
TEST_F(TransportCache, TransportErrorsAreRedacted) {
  node_->script(R"({"eth_getBalance": {"body": "not json"}})");
  store_ = std::make_shared<TransportCacheStore>(dir_ / "cache", CacheAction::Cache, dir_ / "log", "t");
  // A refused connection, with the key in the url.
  const TransportCacheService closed(std::make_shared<HttpJsonRpcTransport>("http://127.0.0.1:1/?api-key=s3cret"), store_);
  const auto r = closed.call(kFirst);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.find("s3cret"), std::string::npos) << r.error().message;
  EXPECT_NE(r.error().message.find("http://127.0.0.1:1/?***"), std::string::npos) << r.error().message;
  const TransportCacheService garbled(std::make_shared<HttpJsonRpcTransport>(node_->url() + "?api-key=s3cret"), store_);
  EXPECT_FALSE(garbled.call(kFirst));
  EXPECT_EQ(slurp(dir_ / "log").value().find("s3cret"), std::string::npos);
  EXPECT_EQ(lines().size(), 2u);
  // The first line belongs to the refused connection.
  EXPECT_EQ(lines()[0].find("Success"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(file_of(kFirst)));
}

}  // namespace
}  // namespace corvane::market::cache
