// The data-source configuration (TOML): both endpoints read, their urls with the API key
// appended, and the debug texts that must never show the key. No writer: every text must read
// or fail cleanly.
#include "fuzz_support.h"
#include "market/service/data_source.h"

namespace svc = corvane::market::service;

namespace {

void use(const svc::EndpointDescriptor& endpoint) {
  const svc::SecretUrl url = endpoint.url_with_api_key();
  (void)url.redacted();
  (void)endpoint.debug_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = svc::DataSource::parse(corvane::fuzz::as_text(data, size));
  if (!source) {
    (void)source.error().alternate();
    return 0;
  }
  (void)source->debug_text();
  if (auto grpc = source->grpc_endpoint()) use(**grpc);
  if (auto rpc = source->eth_rpc_endpoint()) use(**rpc);
  return 0;
}
