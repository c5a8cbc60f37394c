#pragma once

// The actor-field parser of a native Uniswap V3 pool. Each pool registers one, holding the pool's
// whitelist [token0, token1], beside its pool-field parser; the registry hands it the last
// component of `<actor>.<pool id>.<field>(:{options})?` and its options.
//
// Binding, in this order (the first fault met is the one reported):
//   1. the name selects the kind (exact text name), else "Unknown field <name>";
//   2. the token of token_amount / fees_not_collected / fees_collected: positional option 0 or the
//      named option "token" (both: DuplicateParameter at position 0; neither: for token_amount
//      MissingNamedPosParameter token(0)), looked up in the whitelist ("Error in option token:"
//      caused by the lookup error);
//   3. the named option "position", taken as given (required by liquidity only:
//      "Missing named parameter position");
//   4. a left-over named option (smallest name first), then a positional option beyond those
//      declared.
//
// Text form: the text name, then the present options sorted by name,
// e.g. `token_amount:{position="lp1", token="USDC"}`; `fees_collected` alone when none is present.

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "fields/field_parser.h"
#include "fields/whitelist.h"
#include "protocols/uniswap_v3/actor_fields/actor_field.h"

namespace corvane::uniswap_v3::actor_fields {

class ActorUniswapV3Parser final : public corvane::fields::FieldParser {
 public:
  ActorUniswapV3Parser() = default;
  explicit ActorUniswapV3Parser(corvane::fields::Whitelist whitelist) : whitelist_(std::move(whitelist)) {}

  const corvane::fields::Whitelist& whitelist() const noexcept { return whitelist_; }

  std::unique_ptr<corvane::fields::FieldParser> clone() const override { return std::make_unique<ActorUniswapV3Parser>(*this); }
  // ActorUniswapV3Parser { whitelist: Whitelist([...]) }
  std::string debug() const override;
  tl::expected<corvane::fields::DynField, corvane::fields::ErrorReport> parse_field(std::string_view name,
                                                                  const corvane::fields::ComposedIdentifier& identifier) const override;
  // The field must be a FieldActorUniswapV3 whose token index lies within this parser's
  // whitelist; anything else throws corvane::fields::FieldInvariantError ("Parser was switched during
  // runtime" for a field of another type).
  void write_field(std::string& out, const corvane::fields::DynField& field) const override;
  // The same for a field held by value.
  void write_field(std::string& out, const FieldActorUniswapV3& field) const;
  std::string field_text(const FieldActorUniswapV3& field) const {
    std::string out;
    write_field(out, field);
    return out;
  }
  using corvane::fields::FieldParser::field_text;
  std::string_view type_tag() const override { return "ActorUniswapV3Parser"; }

  friend bool operator==(const ActorUniswapV3Parser& a, const ActorUniswapV3Parser& b) {
    return a.whitelist_ == b.whitelist_;
  }

 private:
  corvane::fields::Whitelist whitelist_;
};

}  // namespace corvane::uniswap_v3::actor_fields
