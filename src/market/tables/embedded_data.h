#pragma once

// The data files of the repository's data/ folder, compiled into the module at build time.

#include <string_view>

namespace corvane::market::tables::embedded {

std::string_view known_tokens_csv();
std::string_view uniswap_v3_pools_csv();
std::string_view uniswap_v3_pool_abi_json();

}  // namespace corvane::market::tables::embedded
