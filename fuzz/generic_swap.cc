// The common swap payload read straight from its arguments against the general reading of the
// payload's document: where the direct reading answers, both must give the same user action.
// Byte 0 picks the action name, the amount key and the amount's kind; the rest is the amount.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/generic_swap.h"
#include "registrations.h"

namespace v3 = corvane::uniswap_v3::actions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  corvane::fuzz::register_native_forms();
  static const char* const kKeys[] = {"amount0_in", "amount1_in", "amount0_out", "amount1_out"};
  const std::uint8_t pick = data[0];
  const auto text = corvane::fuzz::as_text(data + 1, size - 1);
  corvane::records::Content amount;
  switch ((pick >> 2) % 4) {
    case 0:
    case 1:
      amount = corvane::records::Content(std::string(text));
      break;
    case 2: {
      std::int64_t v = 0;
      std::memcpy(&v, text.data(), std::min(text.size(), sizeof v));
      amount = corvane::records::Content(v);
      break;
    }
    default: {
      std::uint64_t v = 0;
      std::memcpy(&v, text.data(), std::min(text.size(), sizeof v));
      amount = corvane::records::Content(v);
      break;
    }
  }
  corvane::ledger::GenericArgs args;
  args.insert_or_assign(*corvane::types::Identifier::make(kKeys[pick % 4]), std::move(amount));
  const char* name = (pick & 0x10) != 0 ? "raw_swap" : "swap";
  const corvane::ledger::GenericPayload payload(*corvane::types::Identifier::make(name), std::move(args));

  const auto direct = v3::simple_user_swap(payload);
  if (!direct) return 0;
  const v3::PyUniswapV3Action fast(*direct);
  auto general = v3::read_user_or_raw(payload.to_json_value());
  if (!general) corvane::fuzz::fail("the general reading refused what the direct one read", fast.debug(), "");
  const auto* user = std::get_if<v3::PyUniswapV3Action>(&*general);
  if (user == nullptr) corvane::fuzz::fail("the general reading gave a raw action", fast.debug(), "");
  if (!(fast == *user)) corvane::fuzz::fail("the two readings differ", fast.debug(), user->debug());
  return 0;
}
