#pragma once

// The pool's metric catalogue ("UniswapV3"): the metrics a pool can be observed for and those of
// its actors, each with its parameters; its one component is the pool's token whitelist.

#include <string_view>

#include <tl/expected.hpp>

#include "fields/protocol_config.h"
#include "protocols/uniswap_v3/metrics/catalogue_registration.h"

namespace corvane::uniswap_v3::metrics {

// The catalogue's configuration text (YAML).
std::string_view catalogue_text() noexcept;

// Adds a pool's protocol entry under `name` with the whitelist [token0, token1].
tl::expected<void, corvane::fields::ErrorReport> add_pool_protocol(corvane::fields::ObservableRegistration& registration,
                                                                   std::string_view name, std::string_view token0,
                                                                   std::string_view token1);

}  // namespace corvane::uniswap_v3::metrics
