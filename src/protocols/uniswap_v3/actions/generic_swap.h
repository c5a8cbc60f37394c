#pragma once

// The common generic payload of a generator or an actor, a user swap of one amount
// ({"name": "swap", "args": {"amount0_in": "0.01"}}), read straight from its arguments: no
// document of the payload is built and read back through the action forms.

#include <optional>
#include <string_view>

#include "ledger/tx_request.h"
#include "protocols/uniswap_v3/actions/user_action.h"

namespace corvane::uniswap_v3::actions {

// The amount of a user swap that the argument `key` of a generic "swap" names ("amount0_in",
// "amount1_in", "amount0_out", "amount1_out"), with a default value; none for any other key. Its
// alternative's index is the order in which the reading tries the four keys.
std::optional<PyUniswapV3SwapAmount> swap_amount_named(std::string_view key);

// The user swap of a generic payload named "swap" whose only argument is one of "amount0_in",
// "amount1_in", "amount0_out", "amount1_out" with a whole number or a UTF-8 decimal text; the
// same action the general reading (`read_user_or_raw` of the payload's document) gives. Any other
// payload, or an amount that does not read, answers nothing: the general reading takes it, and
// gives the reason when it fails.
std::optional<PyUniswapV3Action::Swap> simple_user_swap(const ledger::GenericPayload& payload);

}  // namespace corvane::uniswap_v3::actions
