#pragma once

// The field parser of a native Uniswap V3 pool: reads the field part of a pool metric name
// (`total_fees:{token="WETH"}`, `total_volume:{"USDC"}`, `tick_liquidity_net:{tick="-60"}`, ...)
// into a FieldUniswapV3 and writes such a field back in its canonical text.
//
// Its whitelist holds the pool's token0 and token1 symbols, in that order; the fields it makes keep
// a token as its position there, so a field is only written by the parser that made it (or a
// copy of that parser).

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "fields/field_parser.h"
#include "fields/whitelist.h"
#include "protocols/uniswap_v3/fields/field_uniswap_v3.h"

namespace corvane::uniswap_v3::fields {

class UniswapV3Parser final : public corvane::fields::FieldParser {
 public:
  UniswapV3Parser() = default;
  explicit UniswapV3Parser(corvane::fields::Whitelist whitelist) : whitelist_(std::move(whitelist)) {}
  // The parser of a pool of these two tokens; fails when a symbol is no token symbol.
  static tl::expected<UniswapV3Parser, errors::ChainedError> for_pool(std::string_view token0, std::string_view token1);

  const corvane::fields::Whitelist& whitelist() const noexcept { return whitelist_; }

  std::unique_ptr<corvane::fields::FieldParser> clone() const override { return std::make_unique<UniswapV3Parser>(*this); }
  std::string debug() const override;  // UniswapV3Parser { whitelist: Whitelist([...]) }
  // Errors: UnknownField; the parameter errors of the field layer (unit fields take no option,
  // `token` at position 0 or by name, `tick` by name only); "Error in option token:" over the
  // whitelist lookup's error.
  tl::expected<corvane::fields::DynField, corvane::fields::ErrorReport> parse_field(
      std::string_view name, const corvane::fields::ComposedIdentifier& identifier) const override;
  // The name, then the present options in key order: `total_fees`, `total_fees:{token="WETH"}`,
  // `tick_liquidity_net:{tick="100"}`. A field of another kind throws FieldInvariantError
  // ("Parser was switched during runtime"), as does a token index beyond the whitelist.
  void write_field(std::string& out, const corvane::fields::DynField& field) const override;
  std::string_view type_tag() const override { return "UniswapV3Parser"; }

  friend bool operator==(const UniswapV3Parser& a, const UniswapV3Parser& b) { return a.whitelist_ == b.whitelist_; }

 private:
  corvane::fields::Whitelist whitelist_;
};

}  // namespace corvane::uniswap_v3::fields
