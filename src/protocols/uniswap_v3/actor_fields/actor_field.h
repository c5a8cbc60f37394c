#pragma once

// Actor fields of a native Uniswap V3 pool: what one actor holds in one pool, named
// `<actor>.<pool id>.<text name>(:{options})?`, e.g. `alice.pool_a.liquidity:{position="lp1"}`.
//
// Every variant may name one labelled position of the actor (`position`, the label given when the
// position was minted; absent = all positions of the actor), which only `Liquidity` requires.
// `TokenAmount`, `FeesNotCollected` and `FeesCollected` also name a token by its index in the
// whitelist of the parser that made the field (0 = the pool's token0, 1 = token1); `TokenAmount`
// requires it, the fee variants read an absent token as "both tokens, valued in the numeraire".
//
// A field is immutable; the label is a shared text, so a copy only adds a reference. Fields are
// compared by value (label texts, token indices, absent only equal to absent) and hashed with the
// fixed key of the field layer, so an observation may key its per-call cache by field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "fields/whitelist.h"
#include "types/shared_str.h"

namespace corvane::uniswap_v3::actor_fields {

using corvane::fields::WhitelistIndex;
using types::SharedStr;

class FieldActorUniswapV3 final : public corvane::fields::FieldBase<FieldActorUniswapV3> {
 public:
  // In declared order: the value is the variant index of the stored form.
  enum class Kind : std::uint8_t {
    ActiveLiquidity = 0,
    Liquidity = 1,
    TokenAmount = 2,
    NetPosition = 3,
    TotalFees = 4,
    FeesNotCollected = 5,
    FeesCollected = 6,
    AbsImpermanentLoss = 7,
    PercImpermanentLoss = 8,
    StaticPtfValue = 9,
    PermanentLoss = 10,
    LossVersusRebalancing = 11,
    LowerBoundPrice = 12,
    UpperBoundPrice = 13,
    InRange = 14,
  };
  static constexpr std::size_t kKindCount = 15;

  // Which options a variant declares.
  enum class TokenOption : std::uint8_t { None, Optional, Required };

  // ---- construction ----
  // A variant whose only member is an optional label: every kind except Liquidity, TokenAmount,
  // FeesNotCollected and FeesCollected (those throw corvane::fields::FieldInvariantError).
  static FieldActorUniswapV3 of_position(Kind kind, std::optional<SharedStr> position);
  static FieldActorUniswapV3 liquidity(SharedStr position);
  static FieldActorUniswapV3 token_amount(WhitelistIndex token, std::optional<SharedStr> position);
  static FieldActorUniswapV3 fees_not_collected(std::optional<WhitelistIndex> token, std::optional<SharedStr> position);
  static FieldActorUniswapV3 fees_collected(std::optional<WhitelistIndex> token, std::optional<SharedStr> position);
  // Any variant from its members; throws corvane::fields::FieldInvariantError when they do not fit the
  // variant (a token on a variant without one, no token for TokenAmount, no label for Liquidity).
  static FieldActorUniswapV3 make(Kind kind, std::optional<WhitelistIndex> token, std::optional<SharedStr> position);

  // ---- members ----
  Kind kind() const noexcept { return kind_; }
  std::size_t variant_index() const noexcept { return static_cast<std::size_t>(kind_); }
  // Present for TokenAmount always, for the two fee variants when named, never for the others.
  const std::optional<WhitelistIndex>& token() const noexcept { return token_; }
  // Present for Liquidity always, for the others when named.
  const std::optional<SharedStr>& position() const noexcept { return position_; }

  // ---- per-variant facts ----
  static std::string_view text_name(Kind kind) noexcept;     // "active_liquidity", ... "in_range"
  static std::string_view variant_name(Kind kind) noexcept;  // "ActiveLiquidity", ... "InRange"
  static TokenOption token_option(Kind kind) noexcept;
  static bool requires_position(Kind kind) noexcept { return kind == Kind::Liquidity; }
  // The kind whose text name is exactly `name` (case-sensitive), if any.
  static std::optional<Kind> kind_of_text_name(std::string_view name) noexcept;
  static std::optional<Kind> kind_of_variant_name(std::string_view name) noexcept;
  static const std::array<Kind, kKindCount>& all_kinds() noexcept;

  std::string_view text_name() const noexcept { return text_name(kind_); }
  std::string_view variant_name() const noexcept { return variant_name(kind_); }

  // ---- field interface ----
  // e.g. `TokenAmount { token: WhitelistIndex(1, TokenSymbol), position: Some(ArcStr("lp1")) }`,
  // `InRange { position: None }`.
  std::string debug() const override;
  std::string_view type_tag() const override { return "FieldActorUniswapV3"; }
  // The variant index, then the members in declared order (token before position): a required
  // token as its index, an optional one as its presence then the index, a label as its text
  // (length-prefixed), an optional label as its presence then the text.
  void hash_words(corvane::fields::FieldHasher& hasher) const;
  // The hash of `hash_words` with the field layer's fixed key.
  std::uint64_t hash() const;

  friend bool operator==(const FieldActorUniswapV3& a, const FieldActorUniswapV3& b) noexcept {
    return a.kind_ == b.kind_ && a.token_ == b.token_ && a.position_ == b.position_;
  }

 private:
  FieldActorUniswapV3(Kind kind, std::optional<WhitelistIndex> token, std::optional<SharedStr> position) noexcept
      : kind_(kind), token_(token), position_(std::move(position)) {}

  Kind kind_;
  std::optional<WhitelistIndex> token_;
  std::optional<SharedStr> position_;
};

}  // namespace corvane::uniswap_v3::actor_fields
