// What a JSON-RPC node answers to the slot0 read: any text as the raw result of `eth_call` and of
// `eth_getBlockByNumber`, and the same bytes as the call's return data. Every answer must decode
// or fail cleanly.
#include "market/node/provider.h"
#include "market/node/slot0.h"
#include "fuzz_support.h"

namespace er = corvane::market::node;
namespace qc = corvane::market::cache;

namespace {

// A node that answers every request with the fuzzer's text as its result.
class Answering final : public qc::JsonRpcTransport {
 public:
  explicit Answering(std::string result) : result_(std::move(result)) {}
  qc::TransportResult call(const qc::JsonRpcRequest&) const override {
    qc::JsonRpcResponse r;
    r.result = result_;
    return r;
  }

 private:
  std::string result_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const er::EthRpcProvider provider(std::make_shared<Answering>(std::string(corvane::fuzz::as_text(data, size))),
                                    true);
  const corvane::types::AddressBytes pool{};
  if (auto words = er::read_slot0(provider, pool, 999); !words) (void)words.error().display();
  if (auto time = er::read_block_timestamp(provider, 999); !time) (void)time.error().display();
  if (auto decoded = er::decode_slot0({data, size}); decoded) (void)decoded->sqrt_price_x96.to_string();
  return 0;
}
