/*
 * Exercises the ledger wallet through its public calls. Small helpers build decimals, unscaled
 * amounts, token metadata and position tokens. Each test builds a wallet for actor alice, acts on
 * it, and checks balances, error display text and the log messages captured under
 * Wallet::kLogTarget. Balances are held in a token's smallest units, and messages show them
 * divided by ten to the token's decimals. A CaptureSink only collects while alive, so each test
 * creates one before the calls whose events it checks. Further tests pin the plain number
 * formatter, action debug text, and BigUint's decimal text and ordering.
 */
#include "ledger/wallet.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"
#include "ledger/simulator_test_support.h"

namespace corvane::ledger {
namespace {

using ::testing::ElementsAre;

using testing::ident;
using testing::sym;
// The parse result is dereferenced without a check, so every literal passed here must be valid
// decimal text; the tests also pass "NaN".
Decimal dec(std::string_view s) { return *Decimal::parse(s); }
// The result is read as a count of smallest units: for USDC, "7" means 0.000007 USDC.
UnscaledAmount amt(std::string_view s) { return unscaled(dec(s)); }

TokenMetadata meta(std::string_view symbol, std::uint8_t decimals) {
  return TokenMetadata{SharedStr(std::string(symbol) + " coin"), sym(symbol), decimals};
}

LPTokenUniv3 position(std::string id, std::string pool, std::uint64_t liquidity = 100) {
  LPTokenUniv3 t;
  t.token_id = std::move(id);
  t.pool_name = std::move(pool);
  // The fixed -60..60 range is what PositionTokens reads back through get_token_id_tick_range.
  t.tick_lower = -60;
  t.tick_upper = 60;
  t.liquidity = BigUint::from_u64(liquidity);
  return t;
}

// A wallet of actor alice knowing USDC (6 decimals), with the given USDC balance in smallest units.
Wallet usdc_wallet(std::string_view balance) {
  Wallet w({}, {{sym("USDC"), meta("USDC", 6)}}, {}, ident("alice"));
  w.holdings[sym("USDC")] = amt(balance);
  return w;
}

TEST(PlainNumberText, ShortestWithoutExponent) {
  struct Case {
    double value;
    std::string_view text;
  };
  // NaN prints as "NaN", 1e21 and 1e-7 come out as full digits rather than in exponent form, and
  // 1.0 loses its fractional part.
  const Case cases[] = {{1.5, "1.5"},           {1.0, "1"},
                        {0.0001, "0.0001"},     {0.00001, "0.00001"},
                        {0.000007, "0.000007"}, {0.0, "0"},
                        {-2.25, "-2.25"},       {1e21, "1000000000000000000000"},
                        {1e-7, "0.0000001"},    {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                        {123456.789, "123456.789"}};
  // Streaming c.value names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(plain_number_text(c.value), c.text) << c.value;
}

TEST(Wallet, NewScalesBalancesAndDropsTokensWithoutMetadata) {
  struct Case {
    std::uint8_t decimals;
    std::string_view amount;
    std::string_view stored;  // canonical text
  };
  // The amount is multiplied by ten to the decimals and keeps the scale of its input. So "1.50" at
  // 6 decimals gives 1500000.00, one trailing zero more than "1.5". At 29 decimals the stored
  // value is NaN.
  const Case cases[] = {
      {18, "1.5", "1500000000000000000.0"},
      {6, "1.5", "1500000.0"},
      {6, "1.50", "1500000.00"},
      {6, "0", "0"},
      {29, "1.5", "NaN"},
  };
  for (const auto& c : cases) {
    Wallet w({{sym("TKN"), dec(c.amount)}, {sym("OTHER"), dec("1")}}, {{sym("TKN"), meta("TKN", c.decimals)}}, {},
             ident("alice"));
    EXPECT_EQ(w.get_balance_of(sym("TKN")).inner.to_string(), c.stored);
    // OTHER has no metadata, so the constructor drops its balance instead of storing it.
    EXPECT_EQ(w.holdings.count(sym("OTHER")), 0u);
  }
  // With no metadata at all, every given balance is dropped.
  Wallet empty({{sym("TKN"), dec("1")}}, {}, {}, ident("alice"));
  EXPECT_TRUE(empty.holdings.empty());
}

TEST(Wallet, TransferFromShortBalanceFailsAndKeepsTheBalance) {
  Wallet w = usdc_wallet("7");
  logging::CaptureSink sink;
  // The debit needs 10 units and only 7 are held. The message scales both by 10^6, so 10 shows as
  // 0.00001 and 7 as 0.000007.
  const auto r = w.transfer_from(sym("USDC"), amt("10"), std::string("fee"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(),
            "Insufficient balance: 0.00001 USDC required, 0.000007 available for actor alice action Some(\"fee\")");
  EXPECT_EQ(w.get_balance_of(sym("USDC")).inner.to_string(), "7");
  // A refused debit emits nothing under the wallet's log target.
  EXPECT_TRUE(sink.messages(Wallet::kLogTarget).empty());
}

TEST(Wallet, TransferFromTokenWithoutMetadataReportsZeros) {
  Wallet w({}, {}, {}, ident("alice"));
  const auto r = w.transfer_from(sym("FOO"), amt("10"), std::nullopt);
  ASSERT_FALSE(r);
  // Without metadata for FOO, both amounts show as 0 even though 10 units were requested.
  EXPECT_EQ(r.error().display(), "Insufficient balance: 0 FOO required, 0 available for actor alice action None");
}

TEST(Wallet, TransfersAndTheirEvents) {
  struct Case {
    std::string_view start;  // empty: no balance
    bool credit;
    std::string_view amount;
    bool ok;
    std::string_view end;  // empty: no balance afterwards
    std::vector<std::string> events;
  };
  // Credits take any amount, including zero, negative and NaN, and create the entry when it is
  // absent; crediting -3 onto 7 leaves 4. A zero debit from an absent balance succeeds silently
  // and creates no entry. A full debit leaves an explicit 0, and a NaN balance stays NaN after a
  // debit.
  const std::vector<Case> cases = {
      {"", true, "5", true, "5", {"Transfer 5(unscaled) of USDC to wallet if the token exist for fee"}},
      {"", true, "0", true, "0", {"Transfer 0(unscaled) of USDC to wallet if the token exist for fee"}},
      {"7", true, "-3", true, "4", {"Transfer -3(unscaled) of USDC to wallet if the token exist for fee"}},
      {"7", true, "NaN", true, "NaN", {"Transfer NaN(unscaled) of USDC to wallet if the token exist for fee"}},
      {"", false, "0", true, "", {}},
      {"7", false, "3", true, "4", {"Transfer 3(unscaled) of USDC from wallet. for fee"}},
      {"7", false, "7", true, "0", {"Transfer 7(unscaled) of USDC from wallet. for fee"}},
      {"NaN", false, "3", true, "NaN", {"Transfer 3(unscaled) of USDC from wallet. for fee"}},
      // Mended: a negative or NaN debit is refused and leaves the balance alone.
      {"7", false, "-3", false, "7", {}},
      {"7", false, "NaN", false, "7", {}},
      {"", false, "NaN", false, "", {}},
  };
  for (const auto& c : cases) {
    Wallet w({}, {{sym("USDC"), meta("USDC", 6)}}, {}, ident("alice"));
    if (!c.start.empty()) w.holdings[sym("USDC")] = amt(c.start);
    // A fresh sink for each case means each case's event list is compared on its own.
    logging::CaptureSink sink;
    bool ok = true;
    if (c.credit) {
      w.transfer_to(sym("USDC"), amt(c.amount), std::string("fee"));
    } else {
      ok = w.transfer_from(sym("USDC"), amt(c.amount), std::string("fee")).has_value();
    }
    const std::string label = std::string(c.credit ? "credit " : "debit ") + std::string(c.amount) + " on " +
                              std::string(c.start);
    EXPECT_EQ(ok, c.ok) << label;
    if (c.end.empty()) {
      EXPECT_EQ(w.holdings.count(sym("USDC")), 0u) << label;
    } else {
      // A missing entry makes ASSERT end the whole test, not just this case.
      ASSERT_EQ(w.holdings.count(sym("USDC")), 1u) << label;
      EXPECT_EQ(w.get_balance_of(sym("USDC")).inner.to_string(), c.end) << label;
    }
    EXPECT_EQ(sink.messages(Wallet::kLogTarget), c.events) << label;
  }
}

TEST(Wallet, RefusedDebitsNameTheAmount) {
  Wallet w = usdc_wallet("7");
  const auto negative = w.transfer_from(sym("USDC"), amt("-3"), std::string("fee"));
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().display(),
            "Invalid amount: -3 USDC cannot be withdrawn for actor alice action Some(\"fee\")");
  // Decimal::nan() builds the NaN amount directly instead of parsing text.
  const auto nan = w.transfer_from(sym("USDC"), unscaled(Decimal::nan()), std::nullopt);
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().display(), "Invalid amount: NaN USDC cannot be withdrawn for actor alice action None");
}

TEST(Wallet, TransferToWithoutActionNamesTheDefault) {
  Wallet w = usdc_wallet("1");
  logging::CaptureSink sink;
  // An absent action is written as "No reason provided" in the credit event.
  w.transfer_to(sym("USDC"), amt("1"), std::nullopt);
  EXPECT_THAT(sink.messages(Wallet::kLogTarget),
              ElementsAre("Transfer 1(unscaled) of USDC to wallet if the token exist for No reason provided"));
}

TEST(Wallet, BalancesAsFloats) {
  // 1500000 units at 6 decimals read back as 1.5. The NOMETA balance exists but has no metadata,
  // so it converts to 0.0.
  Wallet w = usdc_wallet("1500000");
  w.holdings[sym("NOMETA")] = amt("5");
  EXPECT_EQ(w.get_balance_of_float(sym("USDC")), 1.5);
  EXPECT_EQ(w.get_balance_of_float(sym("NOMETA")), 0.0);
  // A token that is not held reads as a zero balance.
  EXPECT_EQ(w.get_balance_of(sym("UNKNOWN")).inner.to_string(), "0");
  // For a token with metadata the given 2.5 comes back unchanged; without metadata the result is
  // 0.0.
  EXPECT_EQ(w.get_float_representation(dec("2.5"), sym("USDC")), 2.5);
  EXPECT_EQ(w.get_float_representation(dec("2.5"), sym("NOMETA")), 0.0);
  EXPECT_EQ(w.token_decimals(sym("USDC")), std::optional<std::uint8_t>(6));
  EXPECT_EQ(w.token_decimals(sym("NOMETA")), std::nullopt);
  // The token list counts both held tokens, whether or not they have metadata.
  EXPECT_EQ(w.get_list_tokens().size(), 2u);
}

TEST(Wallet, HasEnoughBalance) {
  Wallet w = usdc_wallet("7");
  {
    logging::CaptureSink sink;
    // Both an exact balance and a NaN amount pass, and neither logs anything.
    EXPECT_TRUE(w.has_enough_balance(amt("7"), sym("USDC"), std::string("swap")));
    EXPECT_TRUE(w.has_enough_balance(unscaled(Decimal::nan()), sym("USDC"), std::string("swap")));
    EXPECT_TRUE(sink.messages().empty());
  }
  logging::CaptureSink sink;
  // A shortfall logs a Warn with both amounts scaled, then a Debug naming the action. With no
  // action only the Warn is logged, which is why two calls give three events.
  EXPECT_FALSE(w.has_enough_balance(amt("10"), sym("USDC"), std::string("swap")));
  EXPECT_FALSE(w.has_enough_balance(amt("10"), sym("USDC"), std::nullopt));
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event.level, logging::Level::Warn);
  EXPECT_EQ(events[0].event.message,
            "Warning: Insufficient balance - 0.00001 USDC required, 0.000007 available for actor alice");
  EXPECT_EQ(events[1].event.level, logging::Level::Debug);
  EXPECT_EQ(events[1].event.message, "Action: swap");
  EXPECT_EQ(events[2].event.level, logging::Level::Warn);

  Wallet poisoned = usdc_wallet("NaN");
  // With a NaN balance, any requested amount passes.
  EXPECT_TRUE(poisoned.has_enough_balance(amt("1000000000"), sym("USDC"), std::nullopt));
}

TEST(Wallet, PositionTokens) {
  Wallet w({}, {}, {}, ident("alice"));
  // Token ids need not be unique: 1234 is minted twice for different pools, and lookup by id
  // returns the first one minted.
  w.mint_erc721(position("1234", "pool_a", 100));
  w.mint_erc721(position("1234", "pool_b", 200));
  w.mint_erc721(position("99", "pool_a", 300));

  EXPECT_EQ(w.get_erc721_token("1234", std::nullopt)->get().pool_name, "pool_a");  // the first of two
  EXPECT_THAT(*w.get_token_id_tick_range("99", std::nullopt), ElementsAre(-60, 60));
  const auto missing = w.get_erc721_token("5", std::string("burn"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "Missing ERC721 token 5 for actor alice action Some(\"burn\")");
  EXPECT_EQ(w.get_erc721_tokens_for_pool_name("pool_a").size(), 2u);
  EXPECT_TRUE(w.get_erc721_tokens_for_pool_name("none").empty());

  auto replaced = position("99", "pool_c", 1);
  // Replacement matches on token id alone, so the 99 entry at index 2 takes pool_c in place. An
  // unknown id leaves the list unchanged.
  w.replace_erc721_token(replaced);
  EXPECT_EQ(w.erc721_tokens[2], replaced);
  const auto before = w.erc721_tokens;
  w.replace_erc721_token(position("404", "pool_a"));
  EXPECT_EQ(w.erc721_tokens, before);
}

TEST(Wallet, HasEnoughLiquidity) {
  Wallet w({}, {}, {}, ident("alice"));
  const auto token = position("7", "p", 1000);
  // A request equal to the held liquidity passes, and so does a negative one; only a request above
  // the held amount fails.
  EXPECT_TRUE(w.has_enough_liquidity(token, BigInt::from_i64(1000), std::nullopt));
  EXPECT_TRUE(w.has_enough_liquidity(token, BigInt::from_i64(-5), std::nullopt));
  const auto r = w.has_enough_liquidity(token, BigInt::from_i64(1001), std::string("burn"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Insufficient liquidity for token 7 owned by actor alice action Some(\"burn\")");
}

TEST(Wallet, NextTokenIdsCountPerPool) {
  Wallet w({}, {}, {}, ident("alice"));
  w.mint_erc721(position("1234", "pool_a"));
  // Derived ids count per (token id, pool) pair, starting at 1, and are recorded in
  // mapping_token_ids. The base token must already exist in that pool, and no new position is
  // minted.
  EXPECT_EQ(*w.get_next_token_id("1234", "pool_a"), "1234_#1");
  EXPECT_EQ(*w.get_next_token_id("1234", "pool_a"), "1234_#2");
  const auto other = w.get_next_token_id("1234", "pool_b");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), "Missing ERC721 token 1234 for actor alice action None");
  EXPECT_EQ(w.erc721_tokens.size(), 1u);
  EXPECT_THAT(w.mapping_token_ids.at({"1234", "pool_a"}), ElementsAre("1234_#1", "1234_#2"));
}

TEST(WalletError, DebugTextOfActionNames) {
  EXPECT_EQ(action_debug(std::nullopt), "None");
  // Quotes, backslashes and newlines are escaped in the Some(...) form that error messages embed.
  EXPECT_EQ(action_debug(std::string("a\"b\\c\n")), "Some(\"a\\\"b\\\\c\\n\")");
}

TEST(BigUint, DecimalTextAndOrder) {
  EXPECT_EQ(BigUint().to_string(), "0");
  EXPECT_EQ(BigUint::from_u64(1000).to_string(), "1000");
  // Limbs are 32 bits wide, least significant first. So {0, 0, 1} is 2^64, and {0, 1} is 2^32, one
  // more than 0xffffffff.
  EXPECT_EQ(BigUint::from_limbs({0, 0, 1}).to_string(), "18446744073709551616");
  EXPECT_EQ(BigUint::from_u128(~static_cast<unsigned __int128>(0)).to_string(),
            "340282366920938463463374607431768211455");
  // Trailing zero limbs do not affect equality.
  EXPECT_EQ(BigUint::from_limbs({5, 0, 0}), BigUint::from_u64(5));
  EXPECT_LT(BigUint::from_u64(0xffffffffULL), BigUint::from_limbs({0, 1}));
}

}  // namespace
}  // namespace corvane::ledger
