#pragma once

// Starts json_rpc_node.py (the scripted stand-in of a JSON-RPC node) as a child process of the
// venv's Python on 127.0.0.1 and talks to its control endpoints. The build defines
// CORVANE_TEST_PYTHON and CORVANE_JSON_RPC_NODE (the script).

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "market/service/testing/child_process.h"

namespace corvane::market::cache::testing {

class JsonRpcNode {
 public:
  // Extra arguments: {"--tls", cert, key} serves HTTPS (the control requests then trust any peer).
  explicit JsonRpcNode(const std::vector<std::string>& extra = {})
      : tls_(!extra.empty()), process_({CORVANE_TEST_PYTHON, CORVANE_JSON_RPC_NODE}, extra, "the JSON-RPC stand-in") {}
  JsonRpcNode(const JsonRpcNode&) = delete;
  JsonRpcNode& operator=(const JsonRpcNode&) = delete;

  std::string url() const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(process_.port()) + "/";
  }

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
  service::testing::StandInServer process_;
};

}  // namespace corvane::market::cache::testing
