// The data-source configuration (TOML): both endpoints read, their urls with the API key
// appended, and the debug texts that must never show the key. No writer: every text must read
// or fail cleanly.
#include "fuzz_support.h"
#include "market_data/data_source.h"

namespace md = corvane::market_data;

namespace {

void use(const md::EndpointDescriptor& endpoint) {
  const md::SecretUrl url = endpoint.url_with_api_key();
  (void)url.redacted();
  (void)endpoint.debug_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = md::DataSource::parse(corvane::fuzz::as_text(data, size));
  if (!source) {
    (void)source.error().alternate();
    return 0;
  }
  (void)source->debug_text();
  if (auto grpc = source->grpc_endpoint()) use(**grpc);
  if (auto rpc = source->eth_rpc_endpoint()) use(**rpc);
  return 0;
}
