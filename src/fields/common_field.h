#pragma once

// The fields of the reserved protocol key "common": market quantities that belong to no protocol
// and no actor. Today one: the spot price of a token pair, `common.market_spot:{pair="B/Q"}`.
// EmptyFieldParser is the other side of both reserved keys: it knows no field at all, so that
// `all.<field>` and `<actor>.common.<field>` are refused.

#include <memory>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "fields/field_parser.h"
#include "fields/whitelist.h"

namespace corvane::fields {

// MarketSpot {pair}: the indices of the pair's tokens in the common whitelist.
class CommonField final : public FieldBase<CommonField> {
 public:
  static CommonField market_spot(TokenIdPair pair) noexcept { return CommonField(pair); }

  const TokenIdPair& pair() const noexcept { return pair_; }

  std::string debug() const override;  // MarketSpot { pair: TokenIdPair { ... } }
  std::string_view type_tag() const override { return "CommonField"; }
  void hash_words(FieldHasher& hasher) const;

  friend bool operator==(const CommonField& a, const CommonField& b) noexcept { return a.pair_ == b.pair_; }

 private:
  explicit CommonField(TokenIdPair pair) noexcept : pair_(pair) {}
  TokenIdPair pair_;
};

class CommonFieldParser final : public FieldParser {
 public:
  CommonFieldParser() = default;
  explicit CommonFieldParser(Whitelist whitelist) : whitelist_(std::move(whitelist)) {}

  const Whitelist& whitelist() const noexcept { return whitelist_; }
  Whitelist& whitelist() noexcept { return whitelist_; }

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<CommonFieldParser>(*this); }
  std::string debug() const override;  // CommonFieldParser { whitelist: ... }
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const override;
  // market_spot:{pair="<base>/<quote>"} with the whitelist's spelling of the symbols.
  void write_field(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "CommonFieldParser"; }

 private:
  Whitelist whitelist_;
};

class EmptyFieldParser final : public FieldParser {
 public:
  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<EmptyFieldParser>(); }
  std::string debug() const override { return "EmptyFieldParser"; }
  // Always UnknownField(name).
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const override;
  // Never produced a field, so being asked to write one throws FieldInvariantError.
  void write_field(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "EmptyFieldParser"; }
};

}  // namespace corvane::fields
