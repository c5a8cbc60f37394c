/*
 * Tests FieldActorUniswapV3's per-kind names, its equality and hashing, its debug text and the
 * checks in its factories. Each table-driven case runs under SCOPED_TRACE, so a failure names the
 * kind or the pair of fields being compared. The equality cases compare with operator==, with
 * equals and by hash, so a change to hash_words that stops tracking equality fails here.
 */
#include "protocols/uniswap_v3/actor_fields/actor_field.h"

#include <gtest/gtest.h>

#include "fields/errors.h"

namespace corvane::uniswap_v3::actor_fields {
namespace {

using Kind = FieldActorUniswapV3::Kind;
using Field = FieldActorUniswapV3;

TEST(FieldActorUniswapV3, NamesFollowTheDeclaredOrder) {
  struct Case {
    Kind kind;
    std::size_t index;
    std::string_view text;
    std::string_view variant;
  };
  // The index column pins each Kind's numeric value, which is also its row in the implementation's
  // table, so inserting or reordering a kind fails here.
  const Case cases[] = {
      {Kind::ActiveLiquidity, 0, "active_liquidity", "ActiveLiquidity"},
      {Kind::Liquidity, 1, "liquidity", "Liquidity"},
      {Kind::TokenAmount, 2, "token_amount", "TokenAmount"},
      {Kind::NetPosition, 3, "net_position", "NetPosition"},
      {Kind::TotalFees, 4, "total_fees", "TotalFees"},
      {Kind::FeesNotCollected, 5, "fees_not_collected", "FeesNotCollected"},
      {Kind::FeesCollected, 6, "fees_collected", "FeesCollected"},
      {Kind::AbsImpermanentLoss, 7, "abs_impermanent_loss", "AbsImpermanentLoss"},
      {Kind::PercImpermanentLoss, 8, "perc_impermanent_loss", "PercImpermanentLoss"},
      {Kind::StaticPtfValue, 9, "static_ptf_value", "StaticPtfValue"},
      {Kind::PermanentLoss, 10, "permanent_loss", "PermanentLoss"},
      {Kind::LossVersusRebalancing, 11, "loss_versus_rebalancing", "LossVersusRebalancing"},
      {Kind::LowerBoundPrice, 12, "lower_bound_price", "LowerBoundPrice"},
      {Kind::UpperBoundPrice, 13, "upper_bound_price", "UpperBoundPrice"},
      {Kind::InRange, 14, "in_range", "InRange"},
  };
  // Fails when a kind is counted in kKindCount but has no row in this table.
  ASSERT_EQ(std::size(cases), Field::kKindCount);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<std::size_t>(c.kind), c.index);
    EXPECT_EQ(Field::all_kinds()[c.index], c.kind);
    EXPECT_EQ(Field::text_name(c.kind), c.text);
    EXPECT_EQ(Field::variant_name(c.kind), c.variant);
    EXPECT_EQ(Field::kind_of_text_name(c.text), c.kind);
    EXPECT_EQ(Field::kind_of_variant_name(c.variant), c.kind);
  }
  // Lookups are exact: the variant spelling is not a text name, and the empty name matches no
  // kind.
  EXPECT_EQ(Field::kind_of_text_name("Liquidity"), std::nullopt);
  EXPECT_EQ(Field::kind_of_text_name(""), std::nullopt);
}

TEST(FieldActorUniswapV3, AbsentAndPresentMembersDiffer) {
  const auto lp1 = SharedStr("lp1");
  struct Case {
    Field a;
    Field b;
    bool equal;
  };
  // Covers each way two fields can differ: an absent versus a present label (including the empty
  // label), different kinds with the same label, an absent versus a present token, the same token
  // on the two fee kinds, and different token indices.
  const Case cases[] = {
      {Field::of_position(Kind::InRange, std::nullopt), Field::of_position(Kind::InRange, std::nullopt), true},
      {Field::of_position(Kind::InRange, lp1), Field::of_position(Kind::InRange, SharedStr("lp1")), true},
      {Field::of_position(Kind::InRange, std::nullopt), Field::of_position(Kind::InRange, SharedStr("")), false},
      {Field::of_position(Kind::InRange, lp1), Field::of_position(Kind::NetPosition, lp1), false},
      {Field::fees_collected(std::nullopt, lp1), Field::fees_collected(WhitelistIndex{0}, lp1), false},
      {Field::fees_collected(WhitelistIndex{1}, lp1), Field::fees_collected(WhitelistIndex{1}, lp1), true},
      {Field::fees_collected(WhitelistIndex{1}, lp1), Field::fees_not_collected(WhitelistIndex{1}, lp1), false},
      {Field::token_amount(WhitelistIndex{0}, std::nullopt), Field::token_amount(WhitelistIndex{1}, std::nullopt), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.debug() + " vs " + c.b.debug());
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a.equals(c.b), c.equal);
    // Checks hashes in both directions: equal fields must hash equal, and these unequal pairs must
    // not collide under the fixed key.
    EXPECT_EQ(c.a.hash() == c.b.hash(), c.equal);
  }
  // Through the shared handle, as the observation's cache sees them.
  const auto a = corvane::fields::DynField::make<Field>(Field::liquidity(lp1));
  const auto b = corvane::fields::DynField::make<Field>(Field::liquidity(SharedStr("lp1")));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(a->type_tag(), "FieldActorUniswapV3");
}

TEST(FieldActorUniswapV3, DebugTextNamesTheMembersInDeclaredOrder) {
  // The expected text shows the token's debug form followed by the label wrapped in Some, because
  // TokenAmount's label is optional.
  EXPECT_EQ(Field::token_amount(WhitelistIndex{1}, SharedStr("lp1")).debug(),
            "TokenAmount { token: WhitelistIndex(1, TokenSymbol), position: Some(SharedStr(\"lp1\")) }");
  EXPECT_EQ(Field::fees_collected(std::nullopt, std::nullopt).debug(), "FeesCollected { token: None, position: None }");
  // Liquidity's label prints bare, without Some, because it is required.
  EXPECT_EQ(Field::liquidity(SharedStr("a")).debug(), "Liquidity { position: SharedStr(\"a\") }");
  EXPECT_EQ(Field::of_position(Kind::InRange, std::nullopt).debug(), "InRange { position: None }");
}

TEST(FieldActorUniswapV3, MembersThatDoNotFitTheVariantAreRefused) {
  // One case for each check in make and one for of_position's check. The last line shows that make
  // accepts a fee kind with neither member and builds the same field as the named factory.
  EXPECT_THROW(Field::make(Kind::Liquidity, std::nullopt, std::nullopt), corvane::fields::FieldInvariantError);
  EXPECT_THROW(Field::make(Kind::TokenAmount, std::nullopt, std::nullopt), corvane::fields::FieldInvariantError);
  EXPECT_THROW(Field::make(Kind::NetPosition, WhitelistIndex{0}, std::nullopt), corvane::fields::FieldInvariantError);
  EXPECT_THROW(Field::of_position(Kind::FeesCollected, std::nullopt), corvane::fields::FieldInvariantError);
  EXPECT_EQ(Field::make(Kind::FeesCollected, std::nullopt, std::nullopt), Field::fees_collected(std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace corvane::uniswap_v3::actor_fields
