#include "market/service/testing/loopback_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <nlohmann/json.hpp>

extern char** environ;

namespace corvane::market::service::testing {

LoopbackServer::LoopbackServer(const std::vector<std::string>& extra) {
  // The server's standard input stays open while this process lives: when it ends, however it
  // ends, the server sees end of input and exits.
  int out[2];
  int in[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> args = {CORVANE_TEST_PYTHON, CORVANE_MARKET_DATA_SERVER};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(in[0]);
  stdin_ = in[1];
  if (rc != 0) throw std::runtime_error("cannot start the test server");
  FILE* port_text = ::fdopen(out[0], "r");
  char line[32] = {};
  const bool read = std::fgets(line, sizeof line, port_text) != nullptr;
  std::fclose(port_text);
  if (!read) throw std::runtime_error("the test server printed no port");
  port_ = std::stoi(line);
  control_ = std::make_unique<GrpcClient>(EndpointDescriptor{url()});
}

LoopbackServer::~LoopbackServer() {
  control_.reset();
  ::close(stdin_);
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void LoopbackServer::script(const Script& s) {
  nlohmann::json j = {{"path", s.path}, {"code", s.code}, {"details", s.details},
                      {"repeat", s.repeat}, {"zeros", s.zeros}, {"gzip", s.gzip},
                      {"delay", s.delay_seconds}};
  j["messages"] = nlohmann::json::array();
  for (const auto& m : s.messages) j["messages"].push_back(hex(m));
  if (s.request) j["request"] = hex(*s.request);
  j["trailers"] = nlohmann::json::object();
  for (const auto& [k, v] : s.trailers) j["trailers"][k] = v;
  control("/test.Control/Script", j.dump());
}

std::vector<RecordedCall> LoopbackServer::calls() {
  std::vector<RecordedCall> out;
  for (const auto& c : nlohmann::json::parse(control("/test.Control/Calls", "{}"))) {
    RecordedCall call{c["path"], {}, unhex(c["request"].get<std::string>())};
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
