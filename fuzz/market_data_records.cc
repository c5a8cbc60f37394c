// The stored forms of the market data (cache files, replayed answers): JSON and MessagePack of
// every record, of an optional record and of a list of records. The first byte picks the record
// and the form; write -> read -> write must be stable.
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "market/data/records.h"

namespace md = corvane::market::data;
namespace records = corvane::records;

namespace {

template <class T>
void check_forms(std::string_view input, bool msgpack) {
  const auto read = [msgpack](std::string_view bytes) -> records::Result<T> {
    T value{};
    auto status = msgpack ? md::read_msgpack(bytes, value) : md::read_json(bytes, value);
    if (!status) return tl::make_unexpected(std::move(status.error()));
    return value;
  };
  if (msgpack) {
    corvane::fuzz::check_stable(input, read, [](const T& v) {
      std::vector<std::uint8_t> out;
      md::write_msgpack(out, v);
      return out;
    });
  } else {
    corvane::fuzz::check_stable(input, read, [](const T& v) {
      std::string out;
      md::write_json(out, v);
      return out;
    });
  }
}

template <class R>
void check_record(std::string_view input, unsigned shape, bool msgpack) {
  switch (shape) {
    case 0: return check_forms<R>(input, msgpack);
    case 1: return check_forms<std::optional<R>>(input, msgpack);
    default: return check_forms<std::vector<R>>(input, msgpack);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0];
  const auto input = corvane::fuzz::as_text(data + 1, size - 1);
  const bool msgpack = (pick & 1) != 0;
  const unsigned shape = (pick >> 1) % 3;
  switch ((pick >> 3) % 7) {
    case 0: check_record<md::TokenInfo>(input, shape, msgpack); break;
    case 1: check_record<md::BlockInfo>(input, shape, msgpack); break;
    case 2: check_record<md::UniswapV3PoolInfo>(input, shape, msgpack); break;
    case 3: check_record<md::UniswapV3PoolExchangeRateRowData>(input, shape, msgpack); break;
    case 4: check_record<md::UniswapV3PoolCallsRowData>(input, shape, msgpack); break;
    case 5: check_record<md::UniswapV3PoolLiquidityPositionsRowData>(input, shape, msgpack); break;
    default: check_record<md::UniswapV3TokenPairPoolsRowData>(input, shape, msgpack); break;
  }
  return 0;
}
