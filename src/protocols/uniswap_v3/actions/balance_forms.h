#pragma once

// The stored form of a pool's initial balance, shared by the configuration's custom pool state and
// the arbitrager's pool entries: {"amount": decimal, "unit": "token0" | "token1"}.

#include "decimal/record_forms.h"
#include "protocols/uniswap_v3/actions/factory.h"
#include "records/record.h"

namespace corvane::records {

template <>
struct Describe<uniswap_v3::actions::BalanceUnit> {
  static constexpr auto describe() {
    using U = uniswap_v3::actions::BalanceUnit;
    return named_enum<U>("BalanceUnit", {{U::Token0, "token0"}, {U::Token1, "token1"}});
  }
};

template <>
struct Describe<uniswap_v3::actions::UniswapV3InitialBalance> {
  static constexpr auto describe() {
    using B = uniswap_v3::actions::UniswapV3InitialBalance;
    return record<B>("UniswapV3InitialBalance", field("amount", &B::amount), field("unit", &B::unit));
  }
};

}  // namespace corvane::records
