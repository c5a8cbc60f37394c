#pragma once

// The pool of a token pair: the token-pair pools query over the two addresses, the rows of that
// pair kept in place, the one with the largest total value locked, its pool record, and the
// six-entry description of the pool that the provider hands to Python.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "market/data/records.h"
#include "market/cache/kestrix_context.h"
#include "records/content.h"

namespace corvane::market::queries {

using PairRows = std::vector<market::data::UniswapV3TokenPairPoolsRowData>;

// Keeps, in their order and in the list's own storage, the rows of the pair in either orientation:
// the 20-byte addresses are compared as values (so an address written in any letter case, e.g.
// its mixed-case checksum form, matches), the symbols byte for byte.
void retain_pair_rows(PairRows& rows, std::string_view token0, std::string_view token1,
                      const types::AddressBytes& token0_address, const types::AddressBytes& token1_address);

// The position of the row with the largest total value locked that is not NaN (the later of
// equals); none when there is no such row.
std::optional<std::size_t> choose_max_tvl(const PairRows& rows);

// The description: "spot", "pool_address", "fee_tier", "TVL", "protocol_name",
// "calibration_param". Failures are the message texts the provider shows after "Generic error: ".
tl::expected<records::Content::Map, std::string> get_pool_info(const market::cache::KestrixContext& context,
                                                               std::string_view token0, std::string_view token1,
                                                               std::string_view token0_address,
                                                               std::string_view token1_address);

}  // namespace corvane::market::queries
