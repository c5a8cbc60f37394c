/*
 * Implements FieldActorUniswapV3 from one constant table, kKinds, that holds each Kind's text
 * name, variant name and token option. Every per-kind lookup indexes that table by the Kind's
 * numeric value, so the rows must stay in the enum's declared order. make checks the token and
 * label against the row before building a field. The named factories build their fixed kind
 * directly. debug and hash_words read the same row to decide which members to print or feed to the
 * hasher, and hash runs hash_words through a fresh FieldHasher.
 */
#include "protocols/uniswap_v3/actor_fields/actor_field.h"

#include <fmt/format.h>

#include "fields/errors.h"

namespace corvane::uniswap_v3::actor_fields {

namespace {

using Kind = FieldActorUniswapV3::Kind;
using TokenOption = FieldActorUniswapV3::TokenOption;

// One row of kKinds: text is the name used in field strings, variant the name used in debug text
// and error messages, and token says whether the kind takes a token.
struct KindInfo {
  Kind kind;
  std::string_view text;
  std::string_view variant;
  TokenOption token;
};

// Row i must describe the Kind whose value is i, because info, text_name and the other lookups
// index by value; reordering rows or enumerators on one side only changes every name and option.
constexpr std::array<KindInfo, FieldActorUniswapV3::kKindCount> kKinds{{
    {Kind::ActiveLiquidity, "active_liquidity", "ActiveLiquidity", TokenOption::None},
    {Kind::Liquidity, "liquidity", "Liquidity", TokenOption::None},
    {Kind::TokenAmount, "token_amount", "TokenAmount", TokenOption::Required},
    {Kind::NetPosition, "net_position", "NetPosition", TokenOption::None},
    {Kind::TotalFees, "total_fees", "TotalFees", TokenOption::None},
    {Kind::FeesNotCollected, "fees_not_collected", "FeesNotCollected", TokenOption::Optional},
    {Kind::FeesCollected, "fees_collected", "FeesCollected", TokenOption::Optional},
    {Kind::AbsImpermanentLoss, "abs_impermanent_loss", "AbsImpermanentLoss", TokenOption::None},
    {Kind::PercImpermanentLoss, "perc_impermanent_loss", "PercImpermanentLoss", TokenOption::None},
    {Kind::StaticPtfValue, "static_ptf_value", "StaticPtfValue", TokenOption::None},
    {Kind::PermanentLoss, "permanent_loss", "PermanentLoss", TokenOption::None},
    {Kind::LossVersusRebalancing, "loss_versus_rebalancing", "LossVersusRebalancing", TokenOption::None},
    {Kind::LowerBoundPrice, "lower_bound_price", "LowerBoundPrice", TokenOption::None},
    {Kind::UpperBoundPrice, "upper_bound_price", "UpperBoundPrice", TokenOption::None},
    {Kind::InRange, "in_range", "InRange", TokenOption::None},
}};

// Checked lookup: a kind value of 15 or more (reachable only through a cast) throws instead of
// reading past the table. The noexcept public lookups below fall back to empty text or None
// instead.
const KindInfo& info(Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kKinds.size()) throw corvane::fields::FieldInvariantError("FieldActorUniswapV3 kind out of range");
  return kKinds[index];
}

// Copies the kind column of kKinds at compile time, so all_kinds lists kinds in table order
// (ActiveLiquidity first, InRange last) without a second hand-kept list.
constexpr std::array<Kind, FieldActorUniswapV3::kKindCount> make_all_kinds() {
  std::array<Kind, FieldActorUniswapV3::kKindCount> kinds{};
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kKinds[i].kind;
  return kinds;
}
constexpr std::array<Kind, FieldActorUniswapV3::kKindCount> kAllKinds = make_all_kinds();

// Prints an optional label as Some(<label debug>) or None, the form used for labels a variant may
// omit.
std::string debug_label(const std::optional<SharedStr>& label) {
  return label ? fmt::format("Some({})", label->debug()) : std::string("None");
}

}  // namespace

FieldActorUniswapV3 FieldActorUniswapV3::make(Kind kind, std::optional<WhitelistIndex> token,
                                              std::optional<SharedStr> position) {
  // The checks run in this order: a token on a kind whose row says None, then no token where the
  // row says Required, then no label where requires_position holds. For example, make(NetPosition,
  // WhitelistIndex{0}, nullopt) fails at the first check.
  const KindInfo& k = info(kind);
  if (k.token == TokenOption::None && token) {
    throw corvane::fields::FieldInvariantError(fmt::format("FieldActorUniswapV3::{} has no token", k.variant));
  }
  if (k.token == TokenOption::Required && !token) {
    throw corvane::fields::FieldInvariantError(fmt::format("FieldActorUniswapV3::{} requires a token", k.variant));
  }
  if (requires_position(kind) && !position) {
    throw corvane::fields::FieldInvariantError(fmt::format("FieldActorUniswapV3::{} requires a position", k.variant));
  }
  return FieldActorUniswapV3(kind, token, std::move(position));
}

FieldActorUniswapV3 FieldActorUniswapV3::of_position(Kind kind, std::optional<SharedStr> position) {
  // Accepts only kinds with neither a token option nor a required label, i.e. the eleven kinds
  // whose sole member is the optional label. FeesCollected fails here even with no token, because
  // its row says Optional.
  if (info(kind).token != TokenOption::None || requires_position(kind)) {
    throw corvane::fields::FieldInvariantError(
        fmt::format("FieldActorUniswapV3::{} is not a variant of an optional position only", info(kind).variant));
  }
  return FieldActorUniswapV3(kind, std::nullopt, std::move(position));
}

FieldActorUniswapV3 FieldActorUniswapV3::liquidity(SharedStr position) {
  // The fixed-kind factories skip make's checks because each signature already matches its kind's
  // row; here the label is not optional because Liquidity requires it.
  return FieldActorUniswapV3(Kind::Liquidity, std::nullopt, std::move(position));
}

FieldActorUniswapV3 FieldActorUniswapV3::token_amount(WhitelistIndex token, std::optional<SharedStr> position) {
  return FieldActorUniswapV3(Kind::TokenAmount, token, std::move(position));
}

FieldActorUniswapV3 FieldActorUniswapV3::fees_not_collected(std::optional<WhitelistIndex> token,
                                                            std::optional<SharedStr> position) {
  return FieldActorUniswapV3(Kind::FeesNotCollected, token, std::move(position));
}

FieldActorUniswapV3 FieldActorUniswapV3::fees_collected(std::optional<WhitelistIndex> token,
                                                        std::optional<SharedStr> position) {
  return FieldActorUniswapV3(Kind::FeesCollected, token, std::move(position));
}

std::string_view FieldActorUniswapV3::text_name(Kind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // An out-of-range kind gives an empty view rather than throwing, which keeps these lookups
  // noexcept.
  return index < kKinds.size() ? kKinds[index].text : std::string_view();
}

std::string_view FieldActorUniswapV3::variant_name(Kind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKinds.size() ? kKinds[index].variant : std::string_view();
}

FieldActorUniswapV3::TokenOption FieldActorUniswapV3::token_option(Kind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKinds.size() ? kKinds[index].token : TokenOption::None;
}

std::optional<FieldActorUniswapV3::Kind> FieldActorUniswapV3::kind_of_text_name(std::string_view name) noexcept {
  // Linear scan of the fifteen rows with exact comparison, so an empty or differently cased name
  // matches nothing.
  for (const auto& k : kKinds) {
    if (k.text == name) return k.kind;
  }
  return std::nullopt;
}

std::optional<FieldActorUniswapV3::Kind> FieldActorUniswapV3::kind_of_variant_name(std::string_view name) noexcept {
  for (const auto& k : kKinds) {
    if (k.variant == name) return k.kind;
  }
  return std::nullopt;
}

const std::array<FieldActorUniswapV3::Kind, FieldActorUniswapV3::kKindCount>& FieldActorUniswapV3::all_kinds() noexcept {
  return kAllKinds;
}

std::string FieldActorUniswapV3::debug() const {
  // The row picks the format: kinds with a token print it before the label. A Required token is
  // printed bare because make guarantees it is present. Liquidity prints its label without Some
  // because it cannot be absent.
  const KindInfo& k = info(kind_);
  switch (k.token) {
    case TokenOption::Required:
      return fmt::format("{} {{ token: {}, position: {} }}", k.variant, token_->debug(), debug_label(position_));
    case TokenOption::Optional:
      return fmt::format("{} {{ token: {}, position: {} }}", k.variant,
                         token_ ? fmt::format("Some({})", token_->debug()) : std::string("None"),
                         debug_label(position_));
    case TokenOption::None:
      break;
  }
  if (requires_position(kind_)) return fmt::format("{} {{ position: {} }}", k.variant, position_->debug());
  return fmt::format("{} {{ position: {} }}", k.variant, debug_label(position_));
}

namespace {

void hash_text(corvane::fields::FieldHasher& hasher, const SharedStr& text) {
  // Length first, so that the text of one member never runs into the next member's words.
  hasher.write_u64(text.size());
  hasher.write(text.as_str());
}

}  // namespace

void FieldActorUniswapV3::hash_words(corvane::fields::FieldHasher& hasher) const {
  const KindInfo& k = info(kind_);
  // Example: FeesCollected with token 1 and label "lp1" feeds 6, the byte 1, 1, the byte 1, 3 and
  // then the text. InRange with no label feeds 14 and the byte 0.
  hasher.write_u64(static_cast<std::uint64_t>(kind_));
  switch (k.token) {
    case TokenOption::Required:
      hasher.write_u64(token_->position);
      break;
    case TokenOption::Optional:
      // The presence byte keeps an absent token apart from token 0, so FeesCollected with no token
      // and with token 0 hash differently.
      hasher.write_u8(token_ ? 1 : 0);
      if (token_) hasher.write_u64(token_->position);
      break;
    case TokenOption::None:
      break;
  }
  // Liquidity's label is always present and is hashed without a presence byte. Other kinds add the
  // byte, so an absent label and the empty label "" give different words.
  if (requires_position(kind_)) {
    hash_text(hasher, *position_);
  } else {
    hasher.write_u8(position_ ? 1 : 0);
    if (position_) hash_text(hasher, *position_);
  }
}

std::uint64_t FieldActorUniswapV3::hash() const {
  // A new hasher per call, so the result depends only on this field's words and the hasher's fixed
  // key.
  corvane::fields::FieldHasher hasher;
  hash_words(hasher);
  return hasher.finish();
}

}  // namespace corvane::uniswap_v3::actor_fields
