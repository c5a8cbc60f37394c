// Token metadata through the cached `token_info` query, and the order in which a wallet's token
// falls back when no record can be had. The service is the loopback stand-in; the token queries
// answer from the table inside the module and never reach it.

#include "market/client/token_metadata.h"

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "market/queries/test_support.h"
#include "runtime/runtime.h"

namespace corvane::market::client {
namespace {

using namespace market::queries::testing;  // the loopback server, the fixture, the constants

ContextSource source_of(const Fixture& f) {
  return [context = f.context]() -> market::cache::ContextResult { return market::cache::SharedContext(context); };
}

types::TokenSymbol symbol(std::string_view text) { return *types::TokenSymbol::make(text); }

std::vector<std::string> cache_files(const Fixture& f) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path() + "/cache")) {
    out.push_back(*slurp(entry.path().string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(TokenMetadata, CallTextsAndCacheFiles) {
  Fixture f;
  const auto context = source_of(f);
  struct Case {
    std::string descriptor;
    std::string call;
    bool known;
  };
  const Case cases[] = {
      {"WETH", "token_info(blockchain = Ethereum, descriptor = WETH)", true},
      // The symbol is used as given: another text, another call and cache file.
      {"weth", "token_info(blockchain = Ethereum, descriptor = weth)", false},
      // An address is written in lower case whatever the case it was given in.
      {"0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2",
       "token_info(blockchain = Ethereum, descriptor = 0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2)", true},
  };
  for (const auto& c : cases) {
    auto record = token_info_record(context, token(c.descriptor));
    ASSERT_TRUE(record) << c.descriptor << ": " << record.error().message();
    EXPECT_EQ(record->has_value(), c.known) << c.descriptor;
    if (*record) {
      EXPECT_EQ((*record)->decimals, 18) << c.descriptor;
    }
    EXPECT_NE(f.log().find("CALL " + c.call + " -> Success"), std::string::npos) << f.log();
  }
  const auto files = cache_files(f);
  ASSERT_EQ(files.size(), 3u);
  std::vector<std::string> firsts;
  for (const auto& file : files) firsts.push_back(first_line(file));
  std::sort(firsts.begin(), firsts.end());
  std::vector<std::string> calls;
  for (const auto& c : cases) calls.push_back(c.call);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(firsts, calls);
  EXPECT_TRUE(server().calls().empty());
}

TEST(TokenMetadata, UnusableConfigurationFailsEveryCallAlikeWithoutAQuery) {
  Fixture f;  // only for its server and its empty cache directory
  std::atomic<int> asked = 0;
  const ContextSource broken = [&asked]() -> market::cache::ContextResult {
    ++asked;
    return tl::make_unexpected(std::string("KESTRIX_CONFIG environment variable not set"));
  };
  for (const char* text : {"LINK", "LINK", "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"}) {
    auto record = token_info_record(broken, token(text));
    ASSERT_FALSE(record) << text;
    EXPECT_EQ(record.error().message(), "KESTRIX_CONFIG environment variable not set") << text;
  }
  EXPECT_EQ(asked.load(), 3);
  EXPECT_TRUE(cache_files(f).empty());
  EXPECT_EQ(f.log(), "");
  EXPECT_TRUE(server().calls().empty());
}

// The wallet's road: the query's record; without a context the table inside the module; then the
// defaults of the common tokens (every one of them is in the table, so they stand in only after a
// failed query, below); then "Unknown token symbol X".
TEST(TokenMetadata, WalletFallbackOrder) {
  Fixture f;
  ModuleTokenInfo with_context(source_of(f));
  ModuleTokenInfo without_context(
      []() -> market::cache::ContextResult { return tl::make_unexpected(std::string("no context")); });
  struct Case {
    ModuleTokenInfo* source;
    std::string symbol;
    std::string outcome;  // "<symbol> <decimals>" or the error
  };
  Case cases[] = {
      {&with_context, "LINK", "LINK 18"},
      {&without_context, "LINK", "LINK 18"},  // the embedded table, read directly
      // Unknown to the table: an absent record (cached); no default either.
      {&with_context, "NOPE", "Unknown token symbol NOPE"},
      {&without_context, "NOPE", "Unknown token symbol NOPE"},
  };
  for (auto& c : cases) {
    auto meta = ledger::fetch_token_metadata(symbol(c.symbol), *c.source);
    const std::string got = meta ? std::string(meta->symbol.as_str()) + " " + std::to_string(meta->decimals)
                                 : meta.error().message();
    EXPECT_EQ(got, c.outcome) << c.symbol;
  }
  // The absent records of the query are cached like present ones: the file of NOPE ends in nil.
  bool nope_cached = false;
  for (const auto& file : cache_files(f)) {
    if (first_line(file) == "token_info(blockchain = Ethereum, descriptor = NOPE)") nope_cached = file.back() == '\xC0';
  }
  EXPECT_TRUE(nope_cached);
  EXPECT_NE(f.log().find("CALL token_info(blockchain = Ethereum, descriptor = NOPE) -> Success"), std::string::npos);
}

// A query that fails is not replaced by the table: the wallet takes the defaults.
TEST(TokenMetadata, FailedQueryFallsBackToTheDefaults) {
  Fixture f(true, CacheAction::Read);
  ModuleTokenInfo tokens(source_of(f));
  auto record = tokens.load_token_info(symbol("LINK"));
  ASSERT_FALSE(record);
  const std::string text = record.error().message();
  const std::string head = "Error reading cache file '" + f.dir.path() + "/cache/token_info-";
  const std::string tail = "': No such file or directory (os error 2)";
  EXPECT_EQ(text.substr(0, head.size()), head) << text;
  EXPECT_TRUE(text.size() > tail.size() && text.substr(text.size() - tail.size()) == tail) << text;
  auto meta = ledger::fetch_token_metadata(symbol("LINK"), tokens);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().message(), "Unknown token symbol LINK");
  auto weth = ledger::fetch_token_metadata(symbol("WETH"), tokens);
  ASSERT_TRUE(weth);
  EXPECT_EQ(weth->decimals, 18);
}

}  // namespace
}  // namespace corvane::market::client
