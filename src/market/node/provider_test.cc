// The node connection: the provider's set-up and requests, the retry layer, and the deadlines of
// both outside connections (the node over HTTP, the market-data service over gRPC).

#include "market/node/provider.h"

#include <chrono>

#include "market/node/test_support.h"
#include "market/node/url.h"
#include "market/service/block_service.h"
#include "market/queries/queries.h"
#include "market/service/testing/self_signed_certificate.h"

namespace corvane::market::node {
namespace {

using namespace testing;
using namespace std::chrono;
using market::cache::JsonRpcRequest;
using market::cache::JsonRpcResponse;
using market::cache::TransportError;
using market::cache::TransportResult;
using records::Content;

// An endpoint on the shared test node, optionally with a key and a timeout in seconds.
market::service::EndpointDescriptor endpoint(std::optional<std::string> key = std::nullopt,
                                             std::optional<std::uint32_t> timeout = std::nullopt) {
  market::service::EndpointDescriptor e;
  e.url = node().url();
  e.api_key = std::move(key);
  e.timeout_seconds = timeout;
  return e;
}

// Reports the chained error's text as a test failure when the provider cannot be built.
std::shared_ptr<const EthRpcProvider> provider(const market::service::EndpointDescriptor& e, RetryPolicy policy = {},
                                               Sleeper sleep = {}) {
  auto p = provider_for(e, policy, std::move(sleep));
  EXPECT_TRUE(p) << (p ? "" : p.error().alternate());
  return *p;
}

// An empty JSON array for methods that take no parameters.
const Content kNoParams = *market::cache::parse_json("[]");

// The key is sent only as `?api-key=k` on the path, and a keyless endpoint uses `/`. Locality and
// the 250 ms poll interval come from the url without the key.
TEST(EthRpcProvider, KeyTravelsAsQueryParameterOnly) {
  ScopedEnv no_cache("KESTRIX_CACHE_DIR", std::nullopt);
  node().script(R"({"eth_blockNumber": {"result": "\"0x10\""}})");
  const auto with_key = provider(endpoint("k"));
  const auto without = provider(endpoint());
  ASSERT_TRUE(with_key->request("eth_blockNumber", kNoParams));
  ASSERT_TRUE(without->request("eth_blockNumber", kNoParams));
  EXPECT_EQ(node_paths(), (std::vector<std::string>{"/?api-key=k", "/"}));
  EXPECT_TRUE(with_key->is_local()) << "the key does not change locality";
  EXPECT_EQ(with_key->poll_interval(), milliseconds(250));
}

// Two calls give two distinct providers and raise the count by two, while the node records no
// requests.
TEST(EthRpcProvider, BuildingSendsNothingAndEachCallBuildsItsOwn) {
  use_process_config();
  node().script("{}");
  const auto before = providers_built();
  auto first = eth_rpc_provider();
  auto second = eth_rpc_provider();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->get(), second->get());
  EXPECT_EQ(providers_built(), before + 2);
  EXPECT_TRUE(node_requests().empty());
}

// With a cache directory set, the second identical call is answered from the cache, so the node
// sees one request. The log shows the cache's Write entry before its Read entry.
TEST(EthRpcProvider, SameCallTwiceIsAnsweredOnceByTheNode) {
  TempDir dir;
  ScopedEnv cache("KESTRIX_CACHE_DIR", dir / "cache");
  ScopedEnv log("KESTRIX_LOG", dir / "calls.log");
  ScopedEnv action("KESTRIX_CACHE_ACTION", std::nullopt);
  node().script(R"({"eth_call": {"result": "\"0x01\""}})");
  const auto p = provider(endpoint());
  const Content params = *market::cache::parse_json(R"([{"to":"0x01"},"0x1"])");
  EXPECT_EQ(p->request("eth_call", params), "\"0x01\"");
  EXPECT_EQ(p->request("eth_call", params), "\"0x01\"");
  EXPECT_EQ(node_requests().size(), 1u);
  const std::string log_text = slurp(dir / "calls.log").value_or("");
  const auto write = log_text.find("[Write ");
  const auto read = log_text.find("[Read ");
  EXPECT_NE(write, std::string::npos) << log_text;
  EXPECT_NE(read, std::string::npos) << log_text;
  EXPECT_LT(write, read) << log_text;
}

// The alternate form joins the context and the cause with ": ", which is why the same phrase
// appears twice in the expected texts.
TEST(EthRpcProvider, SetUpFailuresAreReturned) {
  {
    ScopedEnv unset("KESTRIX_CONFIG", std::nullopt);
    auto p = eth_rpc_provider();
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().alternate(),
              "KESTRIX_CONFIG environment variable not set or invalid: KESTRIX_CONFIG environment variable not set");
  }
  auto grpc_only = market::service::DataSource::parse("[grpc]\nurl = \"http://127.0.0.1:9\"\n");
  ASSERT_TRUE(grpc_only);
  auto missing = provider_from_source(*grpc_only);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().alternate(), "eth RPC configuration missing: eth RPC configuration missing");
  market::service::EndpointDescriptor bad;
  bad.url = "no scheme here";
  auto unparsable = provider_for(bad);
  ASSERT_FALSE(unparsable);
  // The parse error is handed back as the parser's text alone, with no context added.
  EXPECT_EQ(unparsable.error().alternate(), parse_url("no scheme here").error());
  EXPECT_FALSE(unparsable.error().alternate().empty());
  // The key never travels in clear text to another machine.
  market::service::EndpointDescriptor remote;
  // The error names the host without its port.
  remote.url = "http://node.example:8545";
  remote.api_key = "k";
  auto refused = provider_for(remote);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().alternate(), "refusing to send the API key over an unencrypted connection to node.example");
}

// The data of the second answer is raw JSON text, so its quotes appear in the message.
TEST(EthRpcProvider, NodeErrorText) {
  ScopedEnv no_cache("KESTRIX_CACHE_DIR", std::nullopt);
  const auto p = provider(endpoint());
  node().script(R"({"eth_call": {"error": {"code": -32000, "message": "boom"}}})");
  EXPECT_EQ(p->request("eth_call", kNoParams).error(),
            "server returned an error response: error code -32000: boom");
  node().script(R"({"eth_call": {"error": {"code": 3, "message": "execution reverted", "data": "0x08c3"}}})");
  EXPECT_EQ(p->request("eth_call", kNoParams).error(),
            "server returned an error response: error code 3: execution reverted, data: \"0x08c3\"");
}

TEST(EthRpcProvider, IsLocalUrl) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost:8545", true},   {"http://127.0.0.1", true},     {"http://LOCALHOST:8545", true},
      {"http://127.0.0.2", false},       {"http://[::1]:8545", false},   {"https://node.example", false},
      {"not a url", false},              {"file:///tmp/node.ipc", true},
  };
  for (const auto& [url, local] : cases) EXPECT_EQ(is_local_url(url), local) << url;
  const auto remote = provider(market::service::EndpointDescriptor{.url = "https://node.example"});
  EXPECT_FALSE(remote->is_local());
  EXPECT_EQ(remote->poll_interval(), milliseconds(7000));
}

// The process id in the name keeps test processes from writing to the same files; `.pem` and
// `.key` are appended to the returned path.
std::string make_certificate(const std::string& name) {
  return market::service::testing::write_self_signed_certificate(::testing::TempDir() + "/" +
                                                                 std::to_string(::getpid()) + "-" + name);
}

// The same provider succeeds while `SSL_CERT_FILE` holds the node's own certificate and fails once
// it holds another one, so the trusted roots are read at request time. The failure text names the
// https url but never the key.
TEST(EthRpcProvider, OverHttpsThePeerIsVerified) {
  ScopedEnv no_cache("KESTRIX_CACHE_DIR", std::nullopt);
  const std::string cert = make_certificate("node");
  const std::string other = make_certificate("other");
  JsonRpcNode tls({"--tls", cert + ".pem", cert + ".key"});
  tls.script(R"({"eth_chainId": {"result": "\"0x1\""}})");
  market::service::EndpointDescriptor e;
  e.url = tls.url();
  e.api_key = "k";  // over TLS a key may go to any host
  const auto p = provider(e);
  {
    ScopedEnv roots("SSL_CERT_FILE", cert + ".pem");
    EXPECT_EQ(p->request("eth_chainId", kNoParams), "\"0x1\"");
  }
  ScopedEnv roots("SSL_CERT_FILE", other + ".pem");
  const auto refused = p->request("eth_chainId", kNoParams);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("HTTP error for https://localhost:"), std::string::npos) << refused.error();
  EXPECT_EQ(refused.error().find("api-key=k"), std::string::npos) << "the key is never shown";
}

// ---- retries --------------------------------------------------------------------------------

// A transport that answers from a list, counting calls.
class ScriptedTransport final : public market::cache::JsonRpcTransport {
 public:
  // The i-th call gets the i-th answer, and once the list runs out the last answer repeats.
  explicit ScriptedTransport(std::vector<TransportResult> answers) : answers_(std::move(answers)) {}
  // The method is const but still counts calls, through a mutable counter.
  TransportResult call(const JsonRpcRequest&) const override {
    const std::size_t i = std::min(calls_++, answers_.size() - 1);
    return answers_[i];
  }
  std::size_t calls() const { return calls_; }

 private:
  std::vector<TransportResult> answers_;
  mutable std::size_t calls_ = 0;
};

// A successful transport call whose answer is a node error with message "limited".
TransportResult node_error(std::int64_t code, std::optional<std::string> data = std::nullopt) {
  JsonRpcResponse r;
  r.error = market::cache::JsonRpcError{code, "limited", std::move(data)};
  return r;
}
// A transport failure with HTTP status 429 and an optional Retry-After value.
TransportResult http_429(std::optional<seconds> retry_after = std::nullopt) {
  return tl::unexpected(TransportError{"HTTP error: status 429", 429, retry_after});
}
TransportResult success() {
  JsonRpcResponse r;
  r.result = "\"0x1\"";
  return r;
}

struct RetryRun {
  TransportResult answer;
  std::size_t calls;
  std::vector<milliseconds> waits;
};

// The sleeper records each wait instead of sleeping, so retries run instantly and their waits can
// be checked.
RetryRun run_retry(std::vector<TransportResult> answers) {
  auto inner = std::make_shared<ScriptedTransport>(std::move(answers));
  std::vector<milliseconds> waits;
  const RetryLayer layer(inner, RetryPolicy{}, [&](milliseconds w) { waits.push_back(w); });
  auto answer = layer.call(JsonRpcRequest::make("eth_call", Content(std::uint64_t{0}), std::nullopt));
  return {std::move(answer), inner->calls(), std::move(waits)};
}

// k rate-limited answers followed by a success cost k + 1 calls and k waits of 1000 ms. After ten
// limited answers, the eleventh answer is returned as it stands even though it is itself a
// rate-limit error, so the scripted success is never reached.
TEST(EthRpcRetry, RateLimitedAnswersAreRetriedTenTimes) {
  for (const std::size_t k : {1u, 10u}) {
    std::vector<TransportResult> answers(k, http_429());
    answers.push_back(success());
    const auto run = run_retry(answers);
    ASSERT_TRUE(run.answer) << k;
    EXPECT_EQ(run.answer->result, "\"0x1\"");
    EXPECT_EQ(run.calls, k + 1);
    EXPECT_EQ(run.waits, std::vector<milliseconds>(k, milliseconds(1000))) << k;
  }
  std::vector<TransportResult> eleven;
  for (int i = 0; i < 10; ++i) eleven.push_back(http_429());
  eleven.push_back(node_error(-32005, "\"last\""));
  eleven.push_back(success());
  const auto exhausted = run_retry(eleven);
  EXPECT_EQ(exhausted.calls, 11u);
  ASSERT_TRUE(exhausted.answer && exhausted.answer->error);
  EXPECT_EQ(exhausted.answer->error->data, "\"last\"") << "the last answer's error";
}

// Retried: node errors 429, -32005 and -32016, and HTTP 429. The wait is 1000 ms by default, the
// Retry-After value (5 s gives 5000 ms), or `backoff_seconds` from the error data (2.5 gives 2500
// ms). Every wait is capped at 60000 ms, so 3600 s and 1e9 both give 60000. Node error -32000,
// HTTP 500 and a connection failure are handed back at once.
TEST(EthRpcRetry, WhatCountsAndHowLongToWait) {
  struct Case {
    TransportResult first;
    std::size_t calls;              // 2: retried once; 1: handed back at once
    std::optional<milliseconds> wait;
  };
  const Case cases[] = {
      {node_error(429), 2, milliseconds(1000)},
      {node_error(-32005), 2, milliseconds(1000)},
      {node_error(-32016), 2, milliseconds(1000)},
      {http_429(seconds(5)), 2, milliseconds(5000)},
      {http_429(seconds(3600)), 2, milliseconds(60'000)},
      {node_error(-32005, R"({"backoff_seconds":2.5})"), 2, milliseconds(2500)},
      {node_error(-32005, R"({"backoff_seconds":1e9})"), 2, milliseconds(60'000)},
      {node_error(-32000), 1, std::nullopt},
      {tl::unexpected(TransportError{"HTTP error: status 500", 500, std::nullopt}), 1, std::nullopt},
      {tl::unexpected(TransportError{"connection refused", std::nullopt, std::nullopt}), 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto run = run_retry({c.first, success()});
    EXPECT_EQ(run.calls, c.calls);
    EXPECT_EQ(run.waits.empty() ? std::nullopt : std::optional(run.waits[0]), c.wait);
  }
}

// Over real HTTP, a 429 without Retry-After waits 1000 ms and one with Retry-After 2 waits 2000
// ms; the third request succeeds.
TEST(EthRpcRetry, OverHttpAgainstTheNode) {
  ScopedEnv no_cache("KESTRIX_CACHE_DIR", std::nullopt);
  node().script(R"({"eth_chainId": [{"status": 429}, {"status": 429, "retry_after": 2}, {"result": "\"0x1\""}]})");
  std::vector<milliseconds> waits;
  const auto p = provider(endpoint(), RetryPolicy{}, [&](milliseconds w) { waits.push_back(w); });
  EXPECT_EQ(p->request("eth_chainId", kNoParams), "\"0x1\"");
  EXPECT_EQ(node_requests().size(), 3u);
  EXPECT_EQ(waits, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000)}));
}

// ---- deadlines ------------------------------------------------------------------------------

TEST(CallDeadlines, TheReaderKnowsTimeoutSeconds) {
  // A `timeout-seconds` of 5 sets both deadlines to 5000 ms. Without it, grpc defaults to 120000
  // ms per call and 10000 ms to connect. Zero, negative, quoted, fractional and 86401 values are
  // refused, with an error naming the key, in both tables.
  auto five = market::service::DataSource::parse("[eth-rpc]\nurl = \"http://127.0.0.1:9\"\ntimeout-seconds = 5\n");
  ASSERT_TRUE(five);
  EXPECT_EQ(five->eth_rpc->call_timeout(), milliseconds(5000));
  EXPECT_EQ(five->eth_rpc->connect_timeout(), milliseconds(5000));
  auto none = market::service::DataSource::parse("[grpc]\nurl = \"http://127.0.0.1:9\"\n");
  EXPECT_EQ(none->grpc->call_timeout(), milliseconds(120'000));
  EXPECT_EQ(none->grpc->connect_timeout(), milliseconds(10'000));
  for (const char* value : {"0", "-1", "\"5\"", "1.5", "86401"}) {
    for (const char* table : {"grpc", "eth-rpc"}) {
      const std::string text =
          std::string("[") + table + "]\nurl = \"http://127.0.0.1:9\"\ntimeout-seconds = " + value + "\n";
      auto refused = market::service::DataSource::parse(text);
      ASSERT_FALSE(refused) << text;
      EXPECT_NE(refused.error().alternate().find("`timeout-seconds`"), std::string::npos)
          << refused.error().alternate();
    }
  }
}

// With a 1 s deadline, a node that sleeps 3 s fails the call within 2.5 s with an HTTP error.
// Nothing is cached for the failed call, and the next scripted answer then succeeds.
TEST(CallDeadlines, AStalledNodeFailsTheCallInTime) {
  TempDir dir;
  ScopedEnv cache("KESTRIX_CACHE_DIR", dir / "cache");
  node().script(R"({"eth_call": [{"sleep": 3, "result": "\"0x02\""}, {"result": "\"0x02\""}]})");
  const auto p = provider(endpoint(std::nullopt, 1));
  const Content params = *market::cache::parse_json(R"([{"to":"0x02"},"0x2"])");
  const auto start = steady_clock::now();
  const auto stalled = p->request("eth_call", params);
  EXPECT_LT(steady_clock::now() - start, milliseconds(2500));
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().find("HTTP error"), std::string::npos) << stalled.error();
  EXPECT_FALSE(std::filesystem::exists(dir / "cache/rpc/eth_call")) << "nothing cached";
  EXPECT_EQ(p->request("eth_call", params), "\"0x02\"");
}

// A transport built directly, with 10000 ms deadlines and a limit of 1 << 20 = 1048576 bytes. An
// answer of 2097152 bytes, twice the limit, fails, and the same transport then serves the next
// call.
TEST(CallDeadlines, AnOversizedAnswerFailsTheCall) {
  node().script(R"({"eth_call": [{"oversize": 2097152}, {"result": "\"0x03\""}]})");
  const market::cache::HttpJsonRpcTransport http(node().url(), 10'000, 10'000, 1 << 20);
  const auto request = JsonRpcRequest::make("eth_call", Content(std::uint64_t{1}), kNoParams);
  const auto big = http.call(request);
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().message.find("answer larger than 1048576 bytes"), std::string::npos) << big.error().message;
  const auto next = http.call(request);
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->result, "\"0x03\"");
}

// The gRPC service with a 1 s deadline and a 3 s delay fails within 2.5 s with a Deadline error
// and leaves the cache directory empty. Once the delay is dropped, the same query succeeds.
TEST(CallDeadlines, AStalledServiceFailsTheCallInTime) {
  market::queries::testing::Fixture f;
  const std::string config = "[grpc]\nurl = \"" + server().url() + "\"\ntimeout-seconds = 1\n";
  f.context->data_source =
      std::make_shared<const market::service::DataSource>(*market::service::DataSource::parse(config));
  server().script({.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {""}, .delay_seconds = 3});
  const auto at = *records::parse_datetime("2024-01-01T00:00:00Z");
  const auto start = steady_clock::now();
  const auto stalled = market::queries::block_before_timestamp(*f.context, market::data::Blockchain::Ethereum, at);
  EXPECT_LT(steady_clock::now() - start, milliseconds(2500));
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().find("Deadline"), std::string::npos) << stalled.error();
  EXPECT_TRUE(std::filesystem::is_empty(f.dir.path() + "/cache")) << "nothing cached";
  server().script({.path = market::service::kGetLastBlockBeforeTimestampPath, .messages = {""}});
  const auto next = market::queries::block_before_timestamp(*f.context, market::data::Blockchain::Ethereum, at);
  EXPECT_TRUE(next) << next.error();
}

}  // namespace
}  // namespace corvane::market::node
