#pragma once

// Recorded calls of a real pool and their replay form: a row of the market data (the call's name
// and its arguments as a JSON object keyed by the contract function's parameter names) is read as
// a `UniswapV3PoolCall`, turned into the raw pool action that does the same on the simulated pool,
// and wrapped into a request tagged with the block and trace index of the call.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "market/data/client.h"
#include "records/content.h"
#include "records/error.h"
#include "ledger/tx_request.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "wide_int/wide_int.h"

namespace corvane::uniswap_v3::replay_generator {

using types::AddressBytes;
using wide_int::I256;
using wide_int::U128;
using wide_int::U256;

// The arguments of a mint or a burn (the two calls take the same ones).
struct PositionCall {
  std::optional<AddressBytes> recipient;
  U128 amount;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  friend bool operator==(const PositionCall&, const PositionCall&) = default;
};
struct MintCall : PositionCall {};
struct BurnCall : PositionCall {};

struct SwapCall {
  std::optional<AddressBytes> recipient;
  I256 amount_specified;
  bool zero_for_one = false;
  U256 sqrt_price_limit_x96;
  friend bool operator==(const SwapCall&, const SwapCall&) = default;
};

struct CollectCall {
  std::optional<AddressBytes> recipient;
  U128 amount0_requested;  // saturated from the call's 256-bit value
  U128 amount1_requested;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  friend bool operator==(const CollectCall&, const CollectCall&) = default;
};

struct UniswapV3PoolCall {
  std::variant<MintCall, BurnCall, SwapCall, CollectCall> value;

  // The accepted call names, two spellings per kind, in kind order.
  static constexpr std::string_view kNames[] = {"Mint", "mint", "Burn", "burn", "Swap", "swap", "Collect", "collect"};

  // Reads the call of a row. Errors are the record reader's ("unknown variant `x`, expected one
  // of ...", "missing field `amount`", "duplicate field `x`", "invalid type: ..., expected ...")
  // and those of the value forms ("Invalid value for zero_for_one: must be 0 or 1",
  // "Invalid overflow value for I24", ...).
  static records::Result<UniswapV3PoolCall> read(std::string_view call_name, const records::Content& data);

  // The raw action that does the same on the simulated pool; `from` is always set: the call's
  // recipient, or the address of "--unknown--" for calls without one.
  uniswap_v3::actions::RawUniswapV3Action to_raw_action() const;

  // Reads a row and converts it.
  static records::Result<uniswap_v3::actions::RawUniswapV3Action> into_raw_action(const market::data::PoolCallRow& row);
};

// The sender of replayed calls without a recipient.
inline constexpr std::string_view kUnknownSender = "--unknown--";
// The deterministic address of a name (the address an actor of that name has).
AddressBytes address_from_name(std::string_view name);

// One replayed call: where it happened and the request that replays it.
struct ReplayEntry {
  std::uint64_t block = 0;
  std::uint32_t trace_index = 0;
  ledger::TxRequest request;
};

// The rows of one chunk, in their order, as replay entries: each request made from `tmpl` with
// the raw action's `from` as sender (stored into `tmpl.sender`). The first unreadable row ends the
// conversion with its error and no entries.
records::Result<std::vector<ReplayEntry>> calls_to_requests(const std::vector<market::data::PoolCallRow>& rows,
                                                            uniswap_v3::actions::RequestTemplate& tmpl);

}  // namespace corvane::uniswap_v3::replay_generator
