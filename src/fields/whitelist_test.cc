/*
 * Tests the whitelist: order and deduplication in make and extend_symbols, all-or-nothing
 * extension, single and pair lookups with their two error kinds, positions that differ per
 * whitelist, stored repetitions, bounds on reverse lookup, reading configured content, and debug
 * text. Most tests start from the weth_usdc fixture, which these cases treat as [WETH, USDC].
 */
#include "fields/whitelist.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "fields/errors.h"
#include "fields/fields_test_support.h"

namespace corvane::fields {
namespace {

// Flattens symbols to plain strings, so that whole whitelists compare in order with EXPECT_EQ.
std::vector<std::string> texts(const Whitelist& w) {
  std::vector<std::string> out;
  for (const auto& s : w.symbols()) out.push_back(s.text().to_string());
  return out;
}

using testing::weth_usdc;

TEST(Whitelist, MakeKeepsFirstAppearanceAndExtendAppendsNewOnes) {
  auto w = Whitelist::make({"WETH", "USDC", "WETH"});
  ASSERT_TRUE(w);
  EXPECT_EQ(texts(*w), (std::vector<std::string>{"WETH", "USDC"}));
  // USDC is already at 1 and DAI repeats within the call, so only one DAI is appended, at position
  // 2.
  ASSERT_TRUE(w->extend_symbols({"USDC", "DAI", "DAI"}));
  EXPECT_EQ(texts(*w), (std::vector<std::string>{"WETH", "USDC", "DAI"}));
}

TEST(Whitelist, FailingExtendLeavesNothingBehind) {
  auto w = weth_usdc();
  // DAI is valid but A/B is not, and the whitelist must not keep DAI from the failed call.
  auto r = w.extend_symbols({"DAI", "A/B"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "[0]: does not match pattern /^[^/]+$/\n");
  EXPECT_EQ(texts(w), (std::vector<std::string>{"WETH", "USDC"}));
}

TEST(Whitelist, EmptyWhitelistFindsNothing) {
  // An empty list is accepted; a valid text then fails as not found, not as a parse error.
  auto w = Whitelist::make(std::span<const std::string_view>{});
  ASSERT_TRUE(w);
  auto r = w->index_of("WETH");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().not_found(), nullptr);
  EXPECT_EQ(r.error().display(), "Symbol WETH is not allowed here");
}

struct IndexCase {
  std::string_view text;
  // -1 expects a failure, checked by its display text and by whether it is the parse-error
  // alternative.
  int position;  // -1: fails
  std::string_view error;
  bool parse_error;
};

TEST(Whitelist, IndexOf) {
  // Matching is exact: "usdc" is a valid symbol but is not listed, while "A/B" and the empty text
  // fail validation and so count as parse errors.
  const IndexCase cases[] = {
      {"WETH", 0, "", false},
      {"USDC", 1, "", false},
      {"usdc", -1, "Symbol usdc is not allowed here", false},
      {"DAI", -1, "Symbol DAI is not allowed here", false},
      {"A/B", -1, "[0]: does not match pattern /^[^/]+$/\n", true},
      {"", -1, "[0]: does not match pattern /^[^/]+$/\n", true},
  };
  const auto w = weth_usdc();
  for (const auto& c : cases) {
    auto r = w.index_of(c.text);
    if (c.position >= 0) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(r->position, static_cast<std::uint64_t>(c.position)) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), c.error) << c.text;
      EXPECT_EQ(r.error().is_symbol_parse_error(), c.parse_error) << c.text;
    }
  }
}

struct PairCase {
  std::string_view text;
  int base;
  int quote;  // base -1: fails
  std::string_view error;
  bool parse_error;
};

TEST(Whitelist, PairIndices) {
  // Positions follow the order in the text, not the whitelist's order: USDC/WETH gives base 1 and
  // quote 0. WETH/WETH and a lone WETH fail pair parsing before any lookup.
  const PairCase cases[] = {
      {"USDC/WETH", 1, 0, "", false},
      {"WETH/USDC", 0, 1, "", false},
      {"A/B", -1, 0, "Symbol A is not allowed here", false},
      {"WETH/DAI", -1, 0, "Symbol DAI is not allowed here", false},
      {"WETH/WETH", -1, 0, "Tokens in token pair WETH/WETH cannot be the same", true},
      {"WETH", -1, 0, "WETH is not a valid token pair", true},
  };
  const auto w = weth_usdc();
  for (const auto& c : cases) {
    auto r = w.pair_indices(c.text);
    if (c.base >= 0) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, (TokenIdPair{WhitelistIndex{static_cast<std::uint64_t>(c.base)},
                                 WhitelistIndex{static_cast<std::uint64_t>(c.quote)}}))
          << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().display(), c.error) << c.text;
      EXPECT_EQ(r.error().is_symbol_parse_error(), c.parse_error) << c.text;
    }
  }
}

TEST(Whitelist, SameSymbolDiffersByWhitelist) {
  // USDC sits at 0 in this pool's whitelist but at 1 in the fixture, so a position is meaningful
  // only with its own whitelist.
  auto a = *Whitelist::from_pool_tokens("USDC", "WETH");
  auto b = weth_usdc();
  EXPECT_EQ(a.index_of("USDC")->position, 0u);
  EXPECT_EQ(b.index_of("USDC")->position, 1u);
}

TEST(Whitelist, StoredFormKeepsRepetitionsAndLookupsTakeTheFirst) {
  // from_stored skips deduplication, so the size is 3 and A is found at its first position, 0.
  auto w = Whitelist::from_stored({*types::TokenSymbol::make("A"), *types::TokenSymbol::make("B"),
                                   *types::TokenSymbol::make("A")});
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(w.index_of("A")->position, 0u);
}

TEST(Whitelist, SymbolAtOutsideTheWhitelist) {
  const auto w = weth_usdc();
  EXPECT_EQ(w.symbol_at(WhitelistIndex{1})->as_str(), "USDC");
  // Position 2 is one past the end of a two-symbol whitelist: the plain accessor returns null and
  // the checked one throws.
  EXPECT_EQ(w.symbol_at(WhitelistIndex{2}), nullptr);
  EXPECT_THROW((void)w.checked_symbol_at(WhitelistIndex{2}), FieldInvariantError);
}

TEST(Whitelist, FromTokenArray) {
  using records::Content;
  // The repeated WETH is dropped, as in make.
  auto ok = Whitelist::from_token_array(Content(Content::Seq{Content("WETH"), Content("USDC"), Content("WETH")}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(texts(*ok), (std::vector<std::string>{"WETH", "USDC"}));

  // A single text is not a sequence; the plain text is only the context, and the reading error is
  // kept as its cause.
  auto not_array = Whitelist::from_token_array(Content("WETH"));
  ASSERT_FALSE(not_array);
  EXPECT_EQ(not_array.error().plain(), "Expected Token array");
  EXPECT_NE(not_array.error().cause(), nullptr);

  auto bad_symbol = Whitelist::from_token_array(Content(Content::Seq{Content("A/B")}));
  ASSERT_FALSE(bad_symbol);
  // The alternate form joins the context and the cause's display with ": ".
  EXPECT_EQ(bad_symbol.error().alternate(), "Expected Token array: [0]: does not match pattern /^[^/]+$/\n");
}

TEST(Whitelist, DebugForms) {
  // The pair's debug form nests each index's own debug text.
  EXPECT_EQ((TokenIdPair{WhitelistIndex{1}, WhitelistIndex{0}}).debug(),
            "TokenIdPair { base: WhitelistIndex(1, TokenSymbol), quote: WhitelistIndex(0, TokenSymbol) }");
}

}  // namespace
}  // namespace corvane::fields
