// The stored forms of a wallet, an LP token and token metadata: JSON and MessagePack in both
// layouts. The first byte picks the record and the form; write -> read -> write must be stable.
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_support.h"
#include "records/json.h"
#include "ledger/wallet_forms.h"

namespace sim = corvane::ledger;
using corvane::records::MsgpackLayout;

namespace {

// T has to be given explicitly because the writers take const T& and cannot deduce it. The readers
// are passed in so that each record supplies its own JSON and MessagePack readers.
template <class T, class FromJson, class FromMsgpack>
void check_forms(std::string_view input, unsigned form, FromJson from_json, FromMsgpack from_msgpack) {
  if (form == 0) {
    corvane::fuzz::check_stable(
        input, [&](std::string_view t) { return from_json(t); },
        [](const T& v) {
          // The wallet is written back by its own JSON writer, while the other records go through
          // the generic records writer.
          if constexpr (std::is_same_v<T, sim::Wallet>) return sim::wallet_to_json(v);
          else return corvane::records::to_json(v);
        });
    return;
  }
  // Form 1 writes positional and form 2 named MessagePack. The same reader is used for both, so it
  // has to read either layout back.
  const auto layout = form == 1 ? MsgpackLayout::Positional : MsgpackLayout::Named;
  corvane::fuzz::check_stable(
      input, [&](std::string_view b) { return from_msgpack(b); },
      [layout](const T& v) {
        std::vector<std::uint8_t> out;
        sim::serialize_msgpack(v, layout, out);
        return out;
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto input = corvane::fuzz::as_text(data + 1, size - 1);
  // The first byte is split into a form (byte % 3) and a record ((byte / 3) % 3). For example, 4
  // gives positional MessagePack of an LP token, 7 gives positional MessagePack of token metadata,
  // and 9 wraps back to wallet JSON.
  const unsigned form = data[0] % 3;
  switch ((data[0] / 3) % 3) {
    case 0:
      check_forms<sim::Wallet>(
          input, form, [](std::string_view t) { return sim::wallet_from_json(t); }, sim::wallet_from_msgpack);
      break;
    case 1:
      check_forms<sim::LPTokenUniv3>(
          input, form, [](std::string_view t) { return sim::lp_token_from_json(t); }, sim::lp_token_from_msgpack);
      break;
    default:
      check_forms<sim::TokenMetadata>(
          input, form, [](std::string_view t) { return sim::token_metadata_from_json(t); },
          sim::token_metadata_from_msgpack);
      break;
  }
  return 0;
}
