#pragma once

// Starts market_data_server.py (the scripted stand-in of the market-data service) as a child
// process on 127.0.0.1, and talks to its control methods. Used by the client's tests and
// benchmarks, which link corvane_market_service_loopback (loopback_server.cc): the control messages
// are JSON, and compiling their reading and writing once there instead of in every test program
// and benchmark that starts the server saves 2 to 3.5 s of CPU time on each. The build defines
// CORVANE_TEST_PYTHON (the project venv's Python) and CORVANE_MARKET_DATA_SERVER (the script) for
// that library.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "market/service/grpc_client.h"
#include "market/service/testing/child_process.h"

namespace corvane::market::service::testing {

// Lower-case hexadecimal text of bytes, and back.
inline std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}
inline std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

struct Script {
  std::string path;
  std::vector<std::string> messages{};  // raw bytes
  int code = 0;
  std::string details{};
  std::optional<std::string> request{};  // raw bytes: only calls with exactly this request
  int repeat = 1;
  int zeros = 0;  // one more message of this many zero bytes (too large to script as text)
  bool gzip = false;
  double delay_seconds = 0;  // the answer starts this long after the call
  double pause_seconds = 0;  // each message after the first waits this long: a steady stream
  std::optional<int> stall_after{};  // the service falls silent after this many messages
  std::vector<std::pair<std::string, std::string>> trailers{};
};

struct RecordedCall {
  std::string path;
  std::vector<std::pair<std::string, std::string>> metadata;
  std::string request;  // raw bytes
  bool ended = false;   // the call is over on the service's side, however it ended

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : metadata) {
      if (key == name) return value;
    }
    return std::nullopt;
  }
};

class LoopbackServer {
 public:
  // Extra arguments: {"--tls", cert, key}.
  explicit LoopbackServer(const std::vector<std::string>& extra = {});

  int port() const { return process_.port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  void script(const Script& s);
  std::vector<RecordedCall> calls();
  void reset() { control("/test.Control/Reset", "{}"); }

 private:
  std::string control(const std::string& path, const std::string& body);

  StandInServer process_;
  std::unique_ptr<GrpcClient> control_;  // declared after the process: closed before it stops
};

}  // namespace corvane::market::service::testing
