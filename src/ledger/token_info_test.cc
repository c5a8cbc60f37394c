/*
 * Tests token metadata lookup against FakeSource, an in-memory TokenInfoSource, on a one-thread
 * runtime. They cover found records, the fallback to defaults when the lookup fails or finds
 * nothing, a runtime that cannot be had, and the batch form over several balances.
 */
#include "ledger/token_info.h"

#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"

#include "ledger/simulator_test_support.h"

namespace corvane::ledger {
namespace {

using testing::sym;

// In-process stand-in for the market data: known records, or a failing service.
class FakeSource final : public TokenInfoSource {
 public:
  // Keyed by the symbol text that load_token_info is asked for.
  std::map<std::string, TokenInfo> records;
  // When set, every lookup fails, as a service with no endpoint would.
  bool unavailable = false;
  // Counts lookups so that tests can show that none was made.
  int calls = 0;

  tl::expected<std::optional<TokenInfo>, errors::ChainedError> load_token_info(const TokenSymbol& symbol) override {
    ++calls;
    if (unavailable) return tl::make_unexpected(errors::ChainedError("the data source configuration has no endpoint"));
    const auto it = records.find(std::string(symbol.as_str()));
    if (it == records.end()) return std::optional<TokenInfo>();
    return std::optional<TokenInfo>(it->second);
  }
};

RuntimeGetter test_runtime() {
  // Static: every test shares one single-thread runtime, built on the first call.
  static auto rt = std::make_shared<runtime::Runtime>(1);
  return [] { return tl::expected<runtime::RuntimeHandle, std::string>(rt); };
}

TEST(TokenInfo, FoundRecordGivesItsSymbolAndDecimals) {
  FakeSource source;
  source.records["WETH"] = TokenInfo{std::string("WETH"), 18};
  // A record without a symbol: the metadata uses the requested symbol.
  source.records["XYZ"] = TokenInfo{std::nullopt, 3};
  // A record symbol that TokenSymbol::make rejects must make the fetch fail rather than fall back.
  source.records["BAD"] = TokenInfo{std::string("A/B"), 3};

  const auto weth = fetch_token_metadata(sym("WETH"), source, test_runtime());
  ASSERT_TRUE(weth);
  EXPECT_EQ(*weth, (TokenMetadata{SharedStr("WETH coin"), sym("WETH"), 18}));

  const auto xyz = fetch_token_metadata(sym("XYZ"), source, test_runtime());
  ASSERT_TRUE(xyz);
  EXPECT_EQ(*xyz, (TokenMetadata{SharedStr("XYZ coin"), sym("XYZ"), 3}));

  const auto bad = fetch_token_metadata(sym("BAD"), source, test_runtime());
  ASSERT_FALSE(bad);
  // The plain error text must be exactly make's own display of that parse error.
  EXPECT_EQ(bad.error().plain(), TokenSymbol::make(std::string_view("A/B")).error().display());
}

TEST(TokenInfo, FailedOrEmptyLookupFallsBackToTheDefaults) {
  struct Case {
    std::string_view symbol;
    int decimals;  // -1: unknown
  };
  // "weth" is unknown even though "WETH" has a default, which shows the defaults match
  // case-sensitively; -1 marks symbols that must fail.
  const Case cases[] = {{"USDC", 6}, {"USDT", 6}, {"WBTC", 8}, {"WETH", 18},
                        {"ETH", 18}, {"DAI", 18}, {"FOO", -1}, {"weth", -1}};
  // A failed lookup and an empty result must take the same fallback path, with the same log line
  // and outcome.
  for (bool unavailable : {true, false}) {
    for (const auto& c : cases) {
      FakeSource source;
      source.unavailable = unavailable;
      // The sink collects log messages only while it is alive, so each case sees only its own.
      logging::CaptureSink sink;
      const auto got = fetch_token_metadata(sym(c.symbol), source, test_runtime());
      // Exactly one debug message per fallback, naming the symbol.
      EXPECT_THAT(sink.messages(Wallet::kLogTarget),
                  ::testing::ElementsAre("Failed to fetch token info for " + std::string(c.symbol) +
                                         ", using default values"));
      if (c.decimals < 0) {
        ASSERT_FALSE(got);
        // The alternate form of this error carries just the message, since it has no cause.
        EXPECT_EQ(got.error().alternate(), "Unknown token symbol " + std::string(c.symbol));
      } else {
        ASSERT_TRUE(got) << c.symbol;
        EXPECT_EQ(*got, (TokenMetadata{SharedStr(std::string(c.symbol) + " coin"), sym(c.symbol),
                                       static_cast<std::uint8_t>(c.decimals)}));
      }
    }
  }
}

TEST(TokenInfo, RuntimeUnavailableFailsBeforeAnyLookup) {
  FakeSource source;
  // A getter that always fails, to show the error path before any lookup.
  const RuntimeGetter broken = [] {
    return tl::expected<runtime::RuntimeHandle, std::string>(tl::make_unexpected(std::string("no threads")));
  };
  const auto got = fetch_token_metadata(sym("USDC"), source, broken);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().plain(), "Failed to get StateRuntime instance");
  // The alternate form adds the getter's message after the context, separated by ": ".
  EXPECT_EQ(got.error().alternate(), "Failed to get StateRuntime instance: no threads");
  // The source must not be called when there is no runtime.
  EXPECT_EQ(source.calls, 0);
}

TEST(TokenInfo, ManyTokens) {
  FakeSource source;
  source.unavailable = true;
  // Empty balances give an empty map and never touch the failing source.
  const auto none = fetch_tokens_metadata({}, source, test_runtime());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(source.calls, 0);

  // With the source down, both tokens still resolve through the defaults.
  const auto two = fetch_tokens_metadata({{sym("USDC"), Decimal()}, {sym("DAI"), Decimal()}}, source, test_runtime());
  ASSERT_TRUE(two);
  EXPECT_EQ(two->size(), 2u);

  source.records["WETH"] = TokenInfo{std::string("WETH"), 18};
  source.unavailable = false;
  // WETH is found, but FOO has neither a record nor a default, so the whole call fails with FOO's
  // error.
  const auto with_unknown =
      fetch_tokens_metadata({{sym("WETH"), Decimal()}, {sym("FOO"), Decimal()}}, source, test_runtime());
  ASSERT_FALSE(with_unknown);
  EXPECT_EQ(with_unknown.error().plain(), "Unknown token symbol FOO");
}

}  // namespace
}  // namespace corvane::ledger
