#include "market/service/testing/loopback_server.h"

#include <nlohmann/json.hpp>

namespace corvane::market::service::testing {

// The process is started first, so url() already holds the port it printed when the control client
// is built.
LoopbackServer::LoopbackServer(const std::vector<std::string>& extra)
    : process_({CORVANE_TEST_PYTHON, CORVANE_MARKET_DATA_SERVER}, extra, "the test server"),
      control_(std::make_unique<GrpcClient>(EndpointDescriptor{url()})) {}

void LoopbackServer::script(const Script& s) {
  nlohmann::json j = {{"path", s.path},   {"code", s.code}, {"details", s.details},     {"repeat", s.repeat},
                      {"zeros", s.zeros}, {"gzip", s.gzip}, {"delay", s.delay_seconds}, {"pause", s.pause_seconds}};
  // An unset stall_after is left out of the JSON entirely rather than sent as null.
  if (s.stall_after) j["stall_after"] = *s.stall_after;
  j["messages"] = nlohmann::json::array();
  // Raw message and request bytes travel as lower-case hex text; calls() turns recorded requests
  // back into bytes with unhex.
  for (const auto& m : s.messages) j["messages"].push_back(hex(m));
  if (s.request) j["request"] = hex(*s.request);
  j["trailers"] = nlohmann::json::object();
  for (const auto& [k, v] : s.trailers) j["trailers"][k] = v;
  control("/test.Control/Script", j.dump());
}

std::vector<RecordedCall> LoopbackServer::calls() {
  std::vector<RecordedCall> out;
  for (const auto& c : nlohmann::json::parse(control("/test.Control/Calls", "{}"))) {
    RecordedCall call{c["path"], {}, unhex(c["request"].get<std::string>()), c["ended"].get<bool>()};
    // Metadata arrives as [key, value] pairs and keeps their order, repeated keys included.
    for (const auto& kv : c["metadata"]) call.metadata.emplace_back(kv[0], kv[1]);
    out.push_back(std::move(call));
  }
  return out;
}

std::string LoopbackServer::control(const std::string& path, const std::string& body) {
  auto answer = control_->unary_call(path, body);
  if (!answer) throw std::runtime_error("test server control failed: " + answer.error().to_string());
  return *answer;
}

}  // namespace corvane::market::service::testing
