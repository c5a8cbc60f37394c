#pragma once

// Starts json_rpc_node.py (the scripted stand-in of a JSON-RPC node) as a child process of the
// venv's Python on 127.0.0.1 and talks to its control endpoints. The build defines
// CORVANE_TEST_PYTHON and CORVANE_JSON_RPC_NODE (the script).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <curl/curl.h>

extern char** environ;

namespace corvane::market::cache::testing {

class JsonRpcNode {
 public:
  // Extra arguments: {"--tls", cert, key} serves HTTPS (the control requests then trust any peer).
  explicit JsonRpcNode(const std::vector<std::string>& extra = {}) : tls_(!extra.empty()) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string python = CORVANE_TEST_PYTHON, script = CORVANE_JSON_RPC_NODE;
    std::vector<std::string> args = extra;
    std::vector<char*> argv = {python.data(), script.data()};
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
    if (rc != 0) throw std::runtime_error("cannot start the JSON-RPC stand-in");
    FILE* port_text = ::fdopen(out[0], "r");
    char line[32] = {};
    const bool read = std::fgets(line, sizeof line, port_text) != nullptr;
    std::fclose(port_text);
    if (!read) throw std::runtime_error("the JSON-RPC stand-in printed no port");
    port_ = std::stoi(line);
  }
  ~JsonRpcNode() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  JsonRpcNode(const JsonRpcNode&) = delete;
  JsonRpcNode& operator=(const JsonRpcNode&) = delete;

  std::string url() const { return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_) + "/"; }

  // method -> step, as a JSON object text.
  void script(const std::string& json) { http("script", json); }
  // The request bodies received since the last script, as a JSON array text.
  std::string requests() { return http("requests", std::nullopt); }
  // The request paths with their query, as a JSON array text.
  std::string paths() { return http("paths", std::nullopt); }

 private:
  static std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }
  std::string http(const std::string& path, const std::optional<std::string>& body) {
    CURL* curl = curl_easy_init();
    const std::string url = this->url() + path;
    std::string out;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
    if (tls_) curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error("control request failed");
    return out;
  }

  bool tls_ = false;
  pid_t pid_ = 0;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace corvane::market::cache::testing
