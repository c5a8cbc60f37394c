// The gRPC client against the scripted service on loopback: connection settings, channel,
// API-key interceptor, compression, TLS and the limits on answers.

#include "market/service/grpc_client.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "logging/capture.h"
#include "market/service/block_service.h"
#include "market/service/call_path.h"
#include "market/service/testing/loopback_server.h"
#include "market/service/testing/self_signed_certificate.h"
#include "runtime/abandonment.h"

// Its own namespace: the test program builds its files as one unit, and the query tests define
// fixtures of the same names.
namespace corvane::market::service::grpc_client_cases {
namespace {

using testing::LoopbackServer;
using testing::Script;

// One loopback server for the whole test program, started on first use as a function-local static;
// fixtures reset it rather than start a new one.
LoopbackServer& server() {
  static LoopbackServer instance;
  return instance;
}

// A data source that holds only the gRPC endpoint, so the query functions under test reach the
// loopback server through it.
DataSource source_of(const EndpointDescriptor& endpoint) {
  DataSource source;
  source.grpc = endpoint;
  return source;
}

// Reduces a query result to "ok" or its error message, so each case compares one string.
std::string error_of(const BlocksResult& r) { return r ? "ok" : r.error().message(); }

class GrpcClientTest : public ::testing::Test {
 protected:
  // Clears the scripts and recorded calls of earlier tests, so `calls()` counts only this test's
  // calls.
  void SetUp() override { server().reset(); }
};

// The text a refused key gives after a query maps the interceptor's InvalidArgument status.
const std::string kInvalidKeyText =
    "gRPC error: gRPC status: status: 'Client specified an invalid argument', self: \"invalid api key\"";

TEST(GrpcClientSettings, NotAUriFailsEveryTimeWithTheTransportText) {
  const EndpointDescriptor endpoint{"not a uri"};
  GrpcClient client(endpoint);
  // Two rounds because a failed `get_or_init` is not kept: the second call examines the url again
  // and fails the same way.
  for (int i = 0; i < 2; ++i) {
    auto init = client.get_or_init();
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error().kind(), ClientError::Kind::Transport);
  }
  // The query path reports the same failure with its own wording rather than the settings text.
  EXPECT_EQ(error_of(blocks_from_interval_by_number(source_of(endpoint), 1, 2)),
            "gRPC transport error: transport error");
}

TEST(GrpcClientSettings, TargetsAndTheSameConnectionTwice) {
  struct Case {
    std::string url;
    std::string target;
    bool tls;
  };
  // Defaults fill a missing port (80 for http, 443 for https); the scheme is matched in any letter
  // case; a url path is dropped from the target; an IPv6 host keeps its brackets; a grpc scheme is
  // plain.
  const Case cases[] = {
      {"http://h:1", "h:1", false},   {"http://h", "h:80", false},     {"HTTPS://h/x", "h:443", true},
      {"grpc://h:5", "h:5", false},   {"http://[::1]:7/p", "[::1]:7", false},
  };
  for (const auto& c : cases) {
    GrpcClient client(EndpointDescriptor{c.url});
    auto first = client.get_or_init();
    ASSERT_TRUE(first) << c.url << ": " << first.error().to_string();
    EXPECT_EQ((*first)->endpoint.target, c.target);
    EXPECT_EQ((*first)->endpoint.tls, c.tls);
    // The second call returns the same pointer, which shows the settings are built once and kept.
    EXPECT_EQ(*client.get_or_init(), *first);
  }
}

TEST(GrpcClientSettings, ConcurrentFirstCallersShareOneConnection) {
  GrpcClient client(EndpointDescriptor{"http://h:1"});
  const GrpcConnection* seen[4] = {};
  std::vector<std::thread> threads;
  // Four threads race to the first `get_or_init`; each stores the pointer it got in its own slot.
  for (auto& slot : seen) threads.emplace_back([&client, &slot] { slot = *client.get_or_init(); });
  for (auto& t : threads) t.join();
  for (const auto* connection : seen) EXPECT_EQ(connection, seen[0]);
  // Rules out the case where all four slots are equal only because each is null.
  EXPECT_NE(seen[0], nullptr);
}

TEST(GrpcClientSettings, HttpsWithoutATrustStoreFailsBeforeConnecting) {
  const std::string empty = ::testing::TempDir() + "/empty-trust-store.pem";
  // An empty PEM file as the trust store, so no root certificate can be found.
  std::ofstream(empty) << "";
  ::setenv("SSL_CERT_FILE", empty.c_str(), 1);
  GrpcClient client(EndpointDescriptor{"https://127.0.0.1:1"});
  auto init = client.get_or_init();
  ::unsetenv("SSL_CERT_FILE");
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().to_string(), "gRPC transport error: transport error");
}

// An API key travels in clear text only to this machine, unless the configuration allows it.
TEST(GrpcClientSettings, ApiKeyOverPlainHttp) {
  struct Case {
    EndpointDescriptor endpoint;
    std::string want;
  };
  const Case cases[] = {
      {{"http://data.example:80", "k"},
       "Invalid argument: refusing to send the API key over an unencrypted connection to data.example"},
      {{"http://10.0.0.1:80", ""},
       "Invalid argument: refusing to send the API key over an unencrypted connection to 10.0.0.1"},
      {{"http://data.example:80", "k", false, true}, "ok"},
      {{"http://data.example:80", std::nullopt}, "ok"},
      {{"http://127.0.0.9:80", "k"}, "ok"},
      {{"http://LocalHost:80", "k"}, "ok"},
      {{"http://[::1]:80", "k"}, "ok"},
  };
  for (const auto& c : cases) {
    GrpcClient client(c.endpoint);
    auto init = client.get_or_init();
    EXPECT_EQ(init ? "ok" : init.error().to_string(), c.want) << c.endpoint.url;
  }
  // The query passes the settings error text through unchanged, without a "gRPC error: " prefix.
  EXPECT_EQ(error_of(blocks_from_interval_by_number(source_of(cases[0].endpoint), 1, 2)), cases[0].want);
}

TEST_F(GrpcClientTest, PathAndApiKeyMetadata) {
  struct Case {
    std::optional<std::string> key;
    std::optional<std::string> sent;
  };
  // An empty key is still sent, as an empty header, and that differs from no key at all; spaces
  // and punctuation are valid header bytes.
  const Case cases[] = {{"k", "k"}, {std::nullopt, std::nullopt}, {"", ""}, {"a b~!", "a b~!"}};
  for (const auto& c : cases) {
    server().reset();
    // The url carries a path, yet the call path checked below ignores it.
    auto r = blocks_from_interval_by_number(source_of({server().url() + "/base/path", c.key}), 1, 2);
    ASSERT_TRUE(r) << r.error().message();
    const auto calls = server().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].path, "/chain.v1.BlockService/GetBlocksByNumber");
    EXPECT_EQ(calls[0].header("x-api-key"), c.sent);
  }
}

TEST_F(GrpcClientTest, KeyBytesNotValidInAHeaderAreRefusedBeforeSending) {
  // Newline, tab, DEL, bytes above 127 and NUL, and then every control byte from 1 to 31.
  std::vector<std::string> keys = {"a\nb", "\t", std::string(1, '\x7f'), "caf\xc3\xa9", std::string(1, '\0')};
  for (int byte = 1; byte < 32; ++byte) keys.emplace_back(1, static_cast<char>(byte));
  for (const auto& key : keys) {
    EXPECT_EQ(error_of(blocks_from_interval_by_number(source_of({server().url(), key}), 1, 2)), kInvalidKeyText)
        << testing::hex(key);
  }
  // Each refusal happened before sending, so the server recorded no call at all.
  EXPECT_TRUE(server().calls().empty());
}

// Both ways compressed: the server reads the request as sent and the client the gzip answer.
TEST_F(GrpcClientTest, CompressedRequestsAndAnswers) {
  const std::string block = "\x08\x07\x10\x80\xa3\x05";
  for (const bool on : {false, true}) {
    server().reset();
    // Three copies of the same message answer the call, gzip-compressed when `on` is true.
    server().script({.path = kGetBlocksByNumberPath, .messages = {block}, .repeat = 3, .gzip = on});
    auto r = blocks_from_interval_by_number(source_of({server().url(), std::nullopt, on}), 1, 2);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->size(), 3u);
    const auto calls = server().calls();
    ASSERT_EQ(calls.size(), 1u);
    // Both rounds record the same request bytes, so the server reads the compressed request as the
    // plain one.
    EXPECT_EQ(testing::hex(calls[0].request), "0801" "1002");
  }
}

// What the client puts on the wire for one request: the HTTP/2 header block of the request and
// its first DATA frame (gRPC's compressed flag, length, message). The test plays a bare HTTP/2
// peer that announces its settings and reads the client's frames. The request is large enough
// for gzip to shrink it: gRPC sends a message uncompressed when compressing would not.
struct WireRequest {
  std::string headers;
  std::string data;
};

// A socket listening on a free port of 127.0.0.1, and its address.
int listen_on_loopback(int backlog, sockaddr_in& address) {
  // Binds to port 0 of a zeroed address so the kernel picks a free port; `getsockname` then writes
  // the chosen port back into `address`.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen");
  }
  return listener;
}

WireRequest sniff_request(bool compression) {
  sockaddr_in address{};
  // A backlog of 1 is enough: only the client under test connects.
  const int listener = listen_on_loopback(1, address);
  GrpcClient client(EndpointDescriptor{"http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                       std::nullopt, compression});
  // `stream_call` blocks until the peer answers, and this peer never does, so the call runs on its
  // own thread and ends with an error once the socket is closed; its result is discarded.
  std::thread caller([&] { (void)client.stream_call(kGetBlocksByNumberPath, std::string(1000, 'a')); });
  const int peer = ::accept(listener, nullptr, nullptr);
  const char settings[] = {0, 0, 0, 4, 0, 0, 0, 0, 0};
  (void)::write(peer, settings, sizeof settings);
  std::string in;
  WireRequest out;
  std::size_t pos = 24;  // the client's connection preface
  // Reads until the first DATA frame is captured; the HEADERS frame comes before it.
  while (out.data.empty()) {
    pollfd wait{peer, POLLIN, 0};
    if (::poll(&wait, 1, 10000) <= 0) break;  // a safety net against a hang, not a timing check
    char buffer[4096];
    const ssize_t n = ::read(peer, buffer, sizeof buffer);
    // Zero means the client closed the connection; a negative value is a read error. Either way,
    // no more frames will come.
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
    // Each frame has a 9-byte header: a 3-byte big-endian length, then the type byte at offset 3.
    // For example, length bytes 00 01 00 give 256, so the frame spans 9 + 256 bytes from `pos`.
    while (in.size() >= pos + 9) {
      const auto* f = reinterpret_cast<const unsigned char*>(in.data() + pos);
      const std::size_t length = (std::size_t{f[0]} << 16) | (std::size_t{f[1]} << 8) | f[2];
      // An incomplete frame waits for the next read; `pos` still points at its header.
      if (in.size() < pos + 9 + length) break;
      const std::string payload = in.substr(pos + 9, length);
      if (f[3] == 1) out.headers += payload;  // HEADERS
      // Only the first DATA frame is kept: it begins with gRPC's 5-byte prefix.
      if (f[3] == 0 && out.data.empty()) out.data = payload;  // DATA
      pos += 9 + length;
    }
  }
  ::close(peer);
  ::close(listener);
  // Joined only after the sockets close, because closing them is what ends the client's blocked
  // call.
  caller.join();
  return out;
}

TEST(GrpcClientWire, CompressionFlagAndHeaders) {
  const WireRequest plain = sniff_request(false);
  ASSERT_GE(plain.data.size(), 5u);
  EXPECT_EQ(plain.data[0], 0);  // not compressed
  // Offset 5 skips the flag byte and the 4-byte length; the 1000 bytes arrive exactly as given.
  EXPECT_EQ(plain.data.substr(5), std::string(1000, 'a'));
  EXPECT_EQ(plain.headers.find("grpc-encoding"), std::string::npos);
  EXPECT_EQ(plain.headers.find("gzip"), std::string::npos);  // gRPC still announces "identity"

  const WireRequest gzip = sniff_request(true);
  ASSERT_GE(gzip.data.size(), 5u);
  // 1000 equal bytes shrink under gzip, so the client really compresses and sets the flag.
  EXPECT_EQ(gzip.data[0], 1);  // compressed
  EXPECT_NE(gzip.headers.find("grpc-encoding"), std::string::npos);
  EXPECT_NE(gzip.headers.find("grpc-accept-encoding"), std::string::npos);
  EXPECT_NE(gzip.headers.find("gzip"), std::string::npos);
}

TEST_F(GrpcClientTest, UnreachablePortIsATransportErrorAndTheNextCallConnectsAgain) {
  int port = 0;
  {
    // The port of a server that is already gone, so nothing answers a connection to it.
    LoopbackServer gone;
    port = gone.port();
  }
  logging::CaptureSink sink;
  GrpcClient client(EndpointDescriptor{"http://127.0.0.1:" + std::to_string(port)});
  // Both calls fail to connect, and the second opens a new channel rather than reusing the failed
  // one.
  for (int i = 0; i < 2; ++i) {
    auto stream = client.get_blocks_by_number(1, 2);
    ASSERT_FALSE(stream);
    // `map_grpc_error` adds the "gRPC error: " prefix to the client's transport text.
    EXPECT_EQ(map_grpc_error(stream.error()).message(), "gRPC error: gRPC transport error: transport error");
  }
  const auto opened = sink.messages("market_data::client");
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "opening channel"), 2);
}

TEST_F(GrpcClientTest, OneChannelServesTheCallsOfAClient) {
  logging::CaptureSink sink;
  // An empty message is still a message: it decodes, and it is not the "Missing response message."
  // case.
  server().script({.path = kGetLastBlockBeforeTimestampPath, .messages = {""}});
  GrpcClient client(EndpointDescriptor{server().url()});
  for (int i = 0; i < 3; ++i) {
    auto block = client.get_last_block_before_timestamp(5);
    ASSERT_TRUE(block) << block.error().to_string();
  }
  EXPECT_EQ(server().calls().size(), 3u);
  const auto opened = sink.messages("market_data::client");
  // Three successful calls and a single "opening channel" event: the client keeps its channel
  // between calls.
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "opening channel"), 1);
}

TEST_F(GrpcClientTest, AnswerOverTheReceiveLimitFailsWithAStatus) {
  // One byte over `kMaxReceiveMessageBytes`, the smallest answer that must be refused.
  server().script({.path = kGetBlocksByNumberPath, .zeros = kMaxReceiveMessageBytes + 1});
  auto r = blocks_from_interval_by_number(source_of({server().url()}), 1, 2);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("status: 'Some resource has been exhausted'"), std::string::npos)
      << r.error().message();
}

TEST_F(GrpcClientTest, TheKeyAppearsInNoEventErrorOrDebugText) {
  // A key unlike any other text, so finding it anywhere proves a leak.
  const std::string key = "KEY-7f3a9c-RECOGNISABLE";
  logging::CaptureSink sink;
  std::vector<std::string> texts;
  const EndpointDescriptor endpoints[] = {
      {server().url(), key}, {"http://remote.example:1", key}, {"http://127.0.0.1:1", key}, {"not a uri", key}};
  for (const auto& endpoint : endpoints) {
    GrpcClient client(endpoint);
    texts.push_back(client.debug_text());
    texts.push_back(source_of(endpoint).debug_text());
    texts.push_back(endpoint.url_with_api_key().redacted());
    // A failing status script, so the reachable server also yields error text that could carry the
    // key.
    server().script({.path = kGetBlocksByNumberPath, .code = 10, .details = "no"});
    texts.push_back(error_of(blocks_from_interval_by_number(source_of(endpoint), 1, 2)));
    auto lookup = block_before_timestamp(source_of(endpoint), DateTime{5, 0});
    if (!lookup) texts.push_back(lookup.error().message());
  }
  for (const auto& captured : sink.events()) {
    texts.push_back(captured.event.message);
    for (const auto& f : captured.event.fields) texts.push_back(f.value);
  }
  for (const auto& text : texts) EXPECT_EQ(text.find(key), std::string::npos) << text;
  // Makes sure events were captured at all, so the scan over them is not empty by accident.
  EXPECT_FALSE(sink.events().empty());
}

// ---- silence, not length, ends a call ------------------------------------------------------------

using std::chrono::duration;
using std::chrono::steady_clock;

const std::string kBlock = "\x08\x07\x10\x80\xa3\x05";
const std::string kSilenceText =
    "status: 'Deadline expired before operation could complete', self: \"no message from the service for 1 s "
    "(`timeout-seconds` of [grpc] in the data-source file)\"";

EndpointDescriptor timed_endpoint(const std::string& url, std::uint32_t seconds) {
  EndpointDescriptor endpoint{url};
  endpoint.timeout_seconds = seconds;
  return endpoint;
}

double seconds_since(steady_clock::time_point start) { return duration<double>(steady_clock::now() - start).count(); }

// Whether the service saw its only call end, within about a second.
bool service_saw_the_call_end() {
  // 40 tries of 25 ms each: about one second.
  for (int i = 0; i < 40; ++i) {
    const auto calls = server().calls();
    if (calls.size() == 1 && calls[0].ended) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// A stream that keeps delivering runs well past `timeout-seconds`; one that falls silent, or a
// service that never answers, fails after about that long with DeadlineExceeded, naming the setting.
TEST_F(GrpcClientTest, TheLimitMeasuresSilenceNotLength) {
  struct Case {
    const char* name;
    Script script;
    std::string want;  // "ok" or the error text
    double at_least, below;
  };
  // Steady: 30 messages 0.1 s apart take about 3 s, well past the 1 s limit, yet each gap is
  // shorter than 1 s, so the call succeeds. Silent: the stall after three messages fails
  // mid-stream with a "stream error: " prefix. Never answering: the call fails before any stream
  // exists, so the status text has the call prefix.
  const Case cases[] = {
      {"steady for about 3 s",
       {.path = kGetBlocksByNumberPath, .messages = {kBlock}, .repeat = 30, .pause_seconds = 0.1},
       "ok",
       2.5,
       10},
      {"silent after 3 messages",
       {.path = kGetBlocksByNumberPath, .messages = {kBlock}, .repeat = 30, .stall_after = 3},
       "stream error: " + kSilenceText,
       1,
       2.5},
      {"never answers",
       {.path = kGetBlocksByNumberPath, .messages = {kBlock}, .delay_seconds = 30},
       "gRPC error: gRPC status: " + kSilenceText,
       1,
       2.5},
  };
  for (const auto& c : cases) {
    server().reset();
    server().script(c.script);
    const auto start = steady_clock::now();
    // No end bound, so only the script stops the stream; the 1 s limit measures the silence
    // between messages.
    auto r = blocks_from_interval_by_number(source_of(timed_endpoint(server().url(), 1)), 1, std::nullopt);
    const double took = seconds_since(start);
    EXPECT_EQ(error_of(r), c.want) << c.name;
    if (r) {
      EXPECT_EQ(r->size(), 30u) << c.name;
    } else {
      // A call the client gave up on must also end on the service's side, not keep running there.
      EXPECT_TRUE(service_saw_the_call_end()) << c.name << ": the silent call is cancelled";
    }
    EXPECT_GE(took, c.at_least) << c.name;
    EXPECT_LT(took, c.below) << c.name;
  }
}

// A listener whose accept queue is full: the kernel drops the SYNs of further connections, as a
// host that drops packets would.
class DroppingListener {
 public:
  DroppingListener() {
    sockaddr_in address{};
    // A backlog of 0 and two connections that are never accepted fill the accept queue.
    listener_ = listen_on_loopback(0, address);
    port_ = ntohs(address.sin_port);
    for (int& fill : fills_) {
      fill = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(fill, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // Gives the two connections time to occupy the queue before the test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the queue fills
  }
  ~DroppingListener() {
    for (const int fill : fills_) ::close(fill);
    ::close(listener_);
  }
  DroppingListener(const DroppingListener&) = delete;
  DroppingListener& operator=(const DroppingListener&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int fills_[2] = {-1, -1};
  int port_ = 0;
};

// Connecting is bounded by the connect limit (`timeout-seconds` up to 10 s), whatever the silence
// limit; a connection not made is a transport failure.
TEST(GrpcClientSilence, AConnectionNeverMadeFailsWithinTheConnectLimit) {
  DroppingListener dropping;
  struct Case {
    std::uint32_t timeout_seconds;
    double at_least, below;
  };
  // With 1 s the connect gives up after about 1 s; with 30 s it is capped at 10 s, so it fails
  // between 10 and 12.5 s.
  for (const Case c : {Case{1, 1, 2.5}, Case{30, 10, 12.5}}) {
    const auto start = steady_clock::now();
    auto r = blocks_from_interval_by_number(source_of(timed_endpoint(dropping.url(), c.timeout_seconds)), 1, 2);
    const double took = seconds_since(start);
    // A connection that never forms is a transport failure, not a DeadlineExceeded status.
    EXPECT_EQ(error_of(r), "gRPC error: gRPC transport error: transport error") << c.timeout_seconds;
    EXPECT_GE(took, c.at_least) << c.timeout_seconds;
    EXPECT_LT(took, c.below) << c.timeout_seconds;
  }
}

// A caller that stops waiting (Ctrl-C in Python) ends a long, steady stream at once: the call is
// cancelled on the service's side too, and the reader is told it was cancelled.
TEST_F(GrpcClientTest, AnAbandonedStreamIsCancelledAtOnce) {
  // 2000 messages 0.02 s apart take about 40 s, far longer than the test waits.
  server().script({.path = kGetBlocksByNumberPath, .messages = {kBlock}, .repeat = 2000, .pause_seconds = 0.02});
  // A 5 s silence limit that a 0.02 s gap never reaches, so only abandonment can end this stream
  // early.
  GrpcClient client(timed_endpoint(server().url(), 5));
  std::atomic<bool> abandoned{false};
  std::string outcome;
  int read = 0;
  std::thread reader([&] {
    // Ties the `abandoned` flag to this thread, so the blocking calls made on it can see it
    // change.
    runtime::AbandonScope scope(&abandoned);
    auto stream = client.get_blocks_by_number(1, 2000);
    if (!stream) return;
    for (;;) {
      auto item = stream->next();
      if (!item) {
        outcome = item.error().to_string();
        return;
      }
      if (!*item) return;
      ++read;
    }
  });
  // 700 ms lets some messages arrive first, so `read` is above zero when the stream is abandoned.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto abandoned_at = steady_clock::now();
  abandoned.store(true);
  reader.join();
  // The reader must stop within half a second of the flag being set, not after the next message or
  // the silence limit.
  EXPECT_LT(seconds_since(abandoned_at), 0.5);
  EXPECT_EQ(outcome, "status: 'The operation was cancelled', self: \"the caller stopped waiting\"");
  EXPECT_GT(read, 0);
  EXPECT_LT(read, 2000);
  EXPECT_TRUE(service_saw_the_call_end());
}

// ---- TLS --------------------------------------------------------------------------------------

std::string make_certificate(const std::string& name) {
  // The process id in the file name keeps the certificate files of concurrent test runs apart.
  return testing::write_self_signed_certificate(::testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name);
}

TEST(GrpcClientTls, TrustedSelfSignedCertificateWorksAnUntrustedOneDoesNot) {
  const std::string cert = make_certificate("server");
  const std::string other = make_certificate("other");
  LoopbackServer tls({"--tls", cert + ".pem", cert + ".key"});
  const std::string url = "https://localhost:" + std::to_string(tls.port());
  ::setenv("SSL_CERT_FILE", (cert + ".pem").c_str(), 1);
  EXPECT_EQ(error_of(blocks_from_interval_by_number(source_of({url, "k"}), 1, 2)), "ok");
  ::setenv("SSL_CERT_FILE", (other + ".pem").c_str(), 1);
  EXPECT_EQ(error_of(blocks_from_interval_by_number(source_of({url, "k"}), 1, 2)),
            "gRPC error: gRPC transport error: transport error");
  ::unsetenv("SSL_CERT_FILE");
}

}  // namespace
}  // namespace corvane::market::service::grpc_client_cases
