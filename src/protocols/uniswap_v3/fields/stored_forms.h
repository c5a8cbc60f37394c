#pragma once

// Stored forms of the pool fields and of the pool's field parser, in the process-wide tagged
// families of the field layer:
//
//   {"FieldUniswapV3":"DexSpot"}                            unit variants by name
//   {"FieldUniswapV3":{"TotalVolume":{"token":[0,null]}}}  (and TotalHoldings)
//   {"FieldUniswapV3":{"TotalFees":{"token":[1,null]}}}    {"TotalFees":{"token":null}} without token
//   {"FieldUniswapV3":{"TickLiquidityNet":{"tick":"100"}}}
//   {"UniswapV3Parser":{"whitelist":["USDC","WETH"]}}
//
// A stored index refers to the whitelist of the parser stored with it; nothing checks it on
// reading, since both are written together from one consistent registry.

namespace corvane::uniswap_v3::fields {

// Adds "FieldUniswapV3" to the field family and "UniswapV3Parser" to the field-parser family.
// Must run at start-up, before the first field or parser of any kind is read or written; later
// calls and repeated calls add nothing. True when both kinds are registered.
bool register_stored_forms();

}  // namespace corvane::uniswap_v3::fields
