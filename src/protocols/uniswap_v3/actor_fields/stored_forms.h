#pragma once

// Stored forms of the actor fields of a native pool and of their parser, in the process-wide
// tagged families of the field layer. Every kind is a struct variant, members in declared order
// (token before position); absent members are written as null:
//
//   {"FieldActorUniswapV3":{"InRange":{"position":null}}}
//   {"FieldActorUniswapV3":{"Liquidity":{"position":"lp1"}}}
//   {"FieldActorUniswapV3":{"TokenAmount":{"token":[1,null],"position":"lp1"}}}
//   {"FieldActorUniswapV3":{"FeesCollected":{"token":null,"position":null}}}
//   {"ActorUniswapV3Parser":{"whitelist":["USDC","WETH"]}}
//
// Reading takes a variant's members as a map (any order, unknown keys skipped, a missing optional
// member is absent, a missing `position` of Liquidity or `token` of TokenAmount fails) or as a
// sequence of every member in declared order ("invalid length 1, expected struct variant
// FieldActorUniswapV3::TokenAmount with 2 elements"). A label is a string, or a one-element
// sequence holding it. A stored token index is not checked against any whitelist: the field and
// its parser are written together from one registry.

namespace corvane::uniswap_v3::actor_fields {

// Adds "FieldActorUniswapV3" to the field family and "ActorUniswapV3Parser" to the field-parser
// family. Module start-up calls it before the first field or parser of any kind is read or
// written; repeated calls add nothing. True when both kinds are registered.
bool register_stored_forms();

}  // namespace corvane::uniswap_v3::actor_fields
