#pragma once

// The arbitrager's stored form in the engine's generator family, declared apart from the generator
// so that start-up code registers it without compiling the generator's headers.

namespace corvane::uniswap_v3::arbitrager {

// Registers "UniswapV3Arbitrager" in the engine's generator family (once per process; later calls
// repeat the first answer). Call at start-up, before the family is first used.
bool register_stored_forms();

}  // namespace corvane::uniswap_v3::arbitrager
