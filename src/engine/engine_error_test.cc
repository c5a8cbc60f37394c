/*
 * Tests the engine's error texts: each variant's message and debug form, the causes and how the
 * alternate display appends them, the shorthands, conversion to a chained error, and conversion
 * from spot errors. It also tests the address parsing and checksum text used to build the assets
 * that appear in these messages. Most cases are tables checked in a loop, so a failure names its
 * case.
 */
#include "engine/engine_error.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ledger/eth_addr.h"

namespace corvane::engine {
namespace {

using ledger::EthAddr;

// Builds an Asset from the parsed address's bytes; every text passed here is well formed.
Asset asset_of(std::string_view text) { return Asset{EthAddr::from_str(text)->bytes()}; }

// Each lowercase text must give the listed mixed-case checksum text, give back the lowercase text
// from to_hex, and parse from the checksum text to the same bytes.
TEST(EthAddr, ChecksumFormOfThePublishedExamples) {
  struct Case {
    std::string_view lower;
    std::string_view checksum;
  };
  // Published examples of the mixed-case checksum encoding.
  const Case cases[] = {
      {"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"},
      {"0xfb6916095ca1df60bb79ce92ce3ea74c37c5d359", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"},
      {"0xdbf03b407c01e7cd3cbea99509d93f8dddc8c6fb", "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB"},
      {"0xd1220a0cf47c7b9be7a2e6ba89f429762e7b9adb", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"},
      {"0x52908400098527886e0f7030069857d2e4169ee7", "0x52908400098527886E0F7030069857D2E4169EE7"},
  };
  for (const auto& c : cases) {
    const auto addr = EthAddr::from_str(c.lower);
    ASSERT_TRUE(addr) << c.lower;
    EXPECT_EQ(addr->to_checksum(), c.checksum);
    EXPECT_EQ(addr->to_hex(), c.lower);
    // Reading the checksum form gives the same bytes.
    EXPECT_EQ(*EthAddr::from_str(c.checksum), *addr);
  }
}

// A mixed-case text that is not the checksum form still parses, and debug shows lowercase hex. The
// refused texts are: empty, a bare prefix, no prefix, one digit short, one digit too many, and a
// non-hex digit.
TEST(EthAddr, DebugTextAndRejectedTexts) {
  const auto addr = *EthAddr::from_str("0x5AAEB6053f3e94c9b9a09f33669435e7ef1beaed");
  EXPECT_EQ(addr.debug(), "EthAddr(0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed)");
  for (std::string_view bad : {"", "0x", "5aaeb6053f3e94c9b9a09f33669435e7ef1beaed",
                               "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beae", "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaedd",
                               "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaeg"}) {
    EXPECT_FALSE(EthAddr::from_str(bad)) << bad;
  }
}

// Each variant's display text. Payload texts appear as given, except that Generics shows each
// inner error in debug form, and Connection and Generic show only the outermost chained message.
TEST(EngineError, Messages) {
  const auto asset = asset_of("0x00000000000000000000000000000000000000ab");
  struct Case {
    EngineError error;
    std::string message;
  };
  // The edge cases: an empty Generics list prints "[]", a negative timestamp keeps its sign, and
  // the largest 64-bit block number prints in full.
  const std::vector<Case> cases = {
      {EngineError::EnvironmentVariable{EnvVarError::not_present(), "FOO"},
       "Environment variable \"FOO\": environment variable not found"},
      {EngineError::EnvironmentVariable{EnvVarError::not_unicode("a\xff"), "BAR"},
       "Environment variable \"BAR\": environment variable was not valid unicode: \"a\xff\""},
      {EngineError::UnderRangeBlockRetrieve{}, "Cannot retrieve block info before first known block"},
      {EngineError::PoolNotFound{asset}, "Pool not found: Asset { address: 0x00000000000000000000000000000000000000ab }"},
      {EngineError::IO{"No such file or directory (os error 2)"}, "IO: No such file or directory (os error 2)"},
      {EngineError::Async{"task 7 was cancelled"}, "Async: task 7 was cancelled"},
      {EngineError::Connection{errors::ChainedError("inner").context("outer")}, "Connection error: outer"},
      {EngineError::Generic{errors::ChainedError("inner").context("outer")}, "Generic error: outer"},
      {EngineError::Generics{{EngineError::BlockNotFound{7}, EngineError::UnderRangeBlockRetrieve{}}},
       "Generic errors: [BlockNotFound(7), UnderRangeBlockRetrieve]"},
      {EngineError::Generics{{}}, "Generic errors: []"},
      {EngineError::Kestrix{errors::ChainedError("no endpoint")}, "Kestrix error: no endpoint"},
      {EngineError::Proxy{}, "Proxy error"},
      {EngineError::Json{"expected value at line 1 column 1"}, "Serde json error: expected value at line 1 column 1"},
      {EngineError::Spot{ValidationError::BadGraph{}},
       "Spot error: Spot Oracle pairs do not form a single acyclic graph"},
      {EngineError::UnknownActor{types::SharedStr("bob \"b\"")}, "Unknown actor: bob \"b\""},
      {EngineError::InvalidTimeStamp{-1}, "Invalid timestamp: -1"},
      {EngineError::MismatchedBlockIntervalBounds{},
       "Mismatched block interval bounds: start and end must be the same type (both BlockNumber or both Timestamp)"},
      {EngineError::ContractNotFoundAtBlock{asset, 12},
       "Contract Asset { address: 0x00000000000000000000000000000000000000ab } not found at block 12"},
      {EngineError::BlockNotFound{18446744073709551615ULL}, "Block not found: 18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.message);
}

// The display embeds the report's debug form, while the single cause is the report's display, here
// "pool: bad" with a trailing newline.
TEST(EngineError, UnvalidatedFieldShowsTheReportInDebugForm) {
  types::ValidationReport report;
  report.add(types::ValidationPath().field("pool"), "bad");
  const EngineError e = EngineError::UnvalidatedField{report};
  EXPECT_EQ(e.display(), "Unvalidated field in report: " + report.debug());
  EXPECT_EQ(e.causes(), std::vector<std::string>{"pool: bad\n"});
}

// alternate() joins the message and each cause with ": ". A variant without causes shows its
// message alone.
TEST(EngineError, CausesFollowTheAlternateDisplay) {
  struct Case {
    EngineError error;
    std::string alternate;
  };
  const std::vector<Case> cases = {
      // The general error is the message; its own causes follow.
      {EngineError::Generic{errors::ChainedError("inner").context("middle").context("outer")},
       "Generic error: outer: middle: inner"},
      // Connection and Kestrix are not linked to their payload as a cause.
      {EngineError::Connection{errors::ChainedError("inner").context("outer")}, "Connection error: outer"},
      {EngineError::Kestrix{errors::ChainedError("inner").context("outer")}, "Kestrix error: outer"},
      {EngineError::IO{"denied"}, "IO: denied: denied"},
      {EngineError::EnvironmentVariable{EnvVarError::not_present(), "FOO"},
       "Environment variable \"FOO\": environment variable not found: environment variable not found"},
      {EngineError::Generics{{EngineError::IO{"x"}}}, "Generic errors: [IO(\"x\")]"},
      {EngineError::BlockNotFound{1}, "Block not found: 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.alternate(), c.alternate);
}

// plain() is the outermost context only, and alternate() joins every level, outermost first.
TEST(ChainedError, PlainAndAlternateDisplay) {
  const auto e = errors::ChainedError("inner").context("middle").context("outer");
  EXPECT_EQ(e.plain(), "outer");
  EXPECT_EQ(e.alternate(), "outer: middle: inner");
}

// The text of io comes from the error code's own message, which the standard library may word per
// platform, so the expectation builds it the same way. The text of json includes the position set
// through at({line, column}).
TEST(EngineError, Shorthands) {
  EXPECT_EQ(EngineError::io(std::make_error_code(std::errc::permission_denied)).display(),
            "IO: " + std::make_error_code(std::errc::permission_denied).message());
  auto json = records::Error::missing_field("x");
  json.at({1, 2});
  EXPECT_EQ(EngineError::json(json).display(), "Serde json error: missing field `x` at line 1 column 2");
  EXPECT_EQ(EngineError::generic("boom").display(), "Generic error: boom");
}

// to_chained makes the variant's message the outer level and keeps the causes below it, so Generic
// gives two levels and Proxy one.
TEST(EngineError, ToChainedKeepsEveryMessage) {
  const EngineError e = EngineError::Generic{errors::ChainedError("inner").context("outer")};
  const auto chained = e.to_chained();
  EXPECT_EQ(chained.plain(), "Generic error: outer");
  EXPECT_EQ(chained.alternate(), "Generic error: outer: inner");
  EXPECT_EQ(EngineError(EngineError::Proxy{}).to_chained().alternate(), "Proxy error");
}

// Struct-like variants list their fields by name; the others wrap their payload in parentheses
// after the variant's name.
TEST(EngineError, DebugForms) {
  const auto asset = asset_of("0x00000000000000000000000000000000000000ab");
  struct Case {
    EngineError error;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {EngineError::EnvironmentVariable{EnvVarError::not_present(), "FOO"},
       "EnvironmentVariable { source: NotPresent, name: \"FOO\" }"},
      {EngineError::ContractNotFoundAtBlock{asset, 12},
       "ContractNotFoundAtBlock(Asset { address: 0x00000000000000000000000000000000000000ab }, 12)"},
      {EngineError::InvalidTimeStamp{-5}, "InvalidTimeStamp(-5)"},
      {EngineError::Proxy{}, "Proxy"},
      {EngineError::Spot{ValidationError::TimestampOutOfBounds{}}, "Spot(TimestampOutOfBounds)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.debug(), c.debug);
}

// A Validation spot error has two causes, its own message and the report's display. Other spot
// errors, such as BadGraph, have one.
TEST(EngineError, SpotCarriesTheValidationReportAsItsCause) {
  types::ValidationReport report;
  report.add(types::ValidationPath().field("a"), "bad");
  const EngineError e = EngineError::Spot{ValidationError::Validation{report}};
  EXPECT_EQ(e.display(), "Spot error: Validation error: a: bad\n");
  EXPECT_EQ(e.causes(), (std::vector<std::string>{"Validation error: a: bad\n", "a: bad\n"}));
  EXPECT_EQ(EngineError(EngineError::Spot{ValidationError::BadGraph{}}).causes(),
            std::vector<std::string>{"Spot Oracle pairs do not form a single acyclic graph"});
}

// index is the variant's position in the alternatives list: 4 is Async and 8 is Kestrix. Each
// converted display must equal the spot error's own display.
TEST(EngineErrorFromSpot, HistoricalSourceFailuresKeepTheirVariants) {
  struct Case {
    spot::SpotError error;
    std::size_t index;
    std::string text;
  };
  const Case cases[] = {
      {spot::SpotError::async("task failed: boom"), 4, "Async: task failed: boom"},
      {spot::SpotError::kestrix("no pool for Asset { address: 0x0000000000000000000000000000000000000007 }"), 8,
       "Kestrix error: no pool for Asset { address: 0x0000000000000000000000000000000000000007 }"},
  };
  for (const auto& c : cases) {
    const EngineError e = EngineError::from_spot(c.error);
    EXPECT_EQ(e.variant().index(), c.index) << c.text;
    EXPECT_EQ(e.display(), c.text);
    EXPECT_EQ(c.error.display(), c.text);
  }
  // The refused token symbol supplies a validation report for an UnvalidatedField spot error. That
  // error converts to the engine's UnvalidatedField with the same display.
  auto refused = types::TokenSymbol::make("WE/TH");
  ASSERT_FALSE(refused);
  const auto unvalidated = spot::SpotError::unvalidated_field(refused.error());
  EXPECT_NE(EngineError::from_spot(unvalidated).get_if<EngineError::UnvalidatedField>(), nullptr);
  EXPECT_EQ(EngineError::from_spot(unvalidated).display(), unvalidated.display());
}

}  // namespace
}  // namespace corvane::engine
