#pragma once

// Actor fields over all protocols, named on the reserved protocol key "all":
// `<actor>.all.wallet_holdings:{token="<symbol>"}`, `<actor>.all.net_position`,
// `<actor>.all.total_holding`, `<actor>.all.pnl` and `<actor>.all.total_fees`.

#include <memory>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "fields/field_parser.h"
#include "fields/whitelist.h"

namespace corvane::fields {

class ActorAnyProtocolField final : public FieldBase<ActorAnyProtocolField> {
 public:
  enum class Kind : int { WalletHoldings = 0, NetPosition = 1, TotalHolding = 2, Pnl = 3, TotalFees = 4 };

  // A variant without member (not WalletHoldings).
  explicit ActorAnyProtocolField(Kind kind) noexcept : kind_(kind) {}
  static ActorAnyProtocolField wallet_holdings(WhitelistIndex token) noexcept {
    ActorAnyProtocolField field(Kind::WalletHoldings);
    field.token_ = token;
    return field;
  }

  Kind kind() const noexcept { return kind_; }
  // The token's index in the producing parser's whitelist; meaningful for WalletHoldings only.
  WhitelistIndex token() const noexcept { return token_; }

  std::string_view text_name() const noexcept;  // "wallet_holdings", "net_position", ...
  std::string debug() const override;           // WalletHoldings { token: ... } / NetPosition / ...
  std::string_view type_tag() const override { return "ActorAnyProtocolField"; }
  void hash_words(FieldHasher& hasher) const;

  friend bool operator==(const ActorAnyProtocolField& a, const ActorAnyProtocolField& b) noexcept {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::WalletHoldings || a.token_ == b.token_);
  }

 private:
  Kind kind_;
  WhitelistIndex token_{};
};

// The actor parser of the reserved key "all"; its whitelist receives the simulation's common
// tokens while the registry is built.
class ActorAnyProtocolFieldParser final : public FieldParser {
 public:
  ActorAnyProtocolFieldParser() = default;
  explicit ActorAnyProtocolFieldParser(Whitelist whitelist) : whitelist_(std::move(whitelist)) {}

  const Whitelist& whitelist() const noexcept { return whitelist_; }
  Whitelist& whitelist() noexcept { return whitelist_; }

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<ActorAnyProtocolFieldParser>(*this); }
  std::string debug() const override;  // ActorAnyProtocolFieldParser { whitelist: ... }
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const override;
  void write_field(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "ActorAnyProtocolFieldParser"; }

 private:
  Whitelist whitelist_;
};

}  // namespace corvane::fields
