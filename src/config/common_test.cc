/*
 * Tests read_common_config on JSON and YAML text, which must either give a block-number range or a
 * timestamp range along with the shared parameters. The tests check which forms of a block number
 * are accepted, and that every rejected section, whatever its fault, reports the same single
 * untagged-enum message. They also check the defaults of the optional parameters, a section with
 * every parameter set, and null optional values. The last test checks that the two text readers
 * agree with each other.
 */
#include "config/common.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"

namespace corvane::config {
namespace {

using testing::message_of;
using testing::read_both;

// A failed read names no cause, so each failure test can only compare against this one text.
constexpr std::string_view kNoMatch = "data did not match any variant of untagged enum CommonConfig";

// Wraps the reader as a callable so read_both can run it on each text form it is given.
auto read = [](const records::Content& c) { return read_common_config(c); };

std::string block_section(std::string_view start) {
  // The start text is inserted unquoted, so a case that should be a string must carry its own
  // quotes.
  return R"({"numeraire":"USDC","block_number_start":)" + std::string(start) + R"(,"block_number_end":2000})";
}

TEST(CommonConfig, BlockNumberStartForms) {
  struct Case {
    std::string_view value;
    uint64_t expected;
  };
  // Accepted forms are an integer, an integral float, an exponent, underscore-grouped text and
  // exponent text; for example "12e3" gives 12 × 1000 = 12000.
  const Case cases[] = {{"1000", 1000},          {"1000.0", 1000},      {"1e3", 1000}, {R"("1_000")", 1000},
                        {R"("1e3")", 1000},      {R"("12e3")", 12000}};
  for (const auto& c : cases) {
    auto r = read_both(read, block_section(c.value));
    ASSERT_TRUE(r.has_value()) << c.value << ": " << r.error().to_string();
    ASSERT_TRUE(std::holds_alternative<BlockNumberRange>(*r));
    EXPECT_EQ(std::get<BlockNumberRange>(*r).block_number_start.get(), c.expected) << c.value;
  }
}

TEST(CommonConfig, EveryFailureIsTheOneUntaggedMessage) {
  // Rejected forms are a negative, a fraction, text with a fraction before its exponent (even
  // though it is integral), a plus sign, half-written exponents, and values above the u64 maximum
  // of 18446744073709551615 (both 20 nines and 2e19 exceed it). Null and boolean are rejected too.
  const std::string bad_starts[] = {"-1",     "2.5",  R"("1.2e4")", R"("+5")", R"("1e")", R"("e3")",
                                    R"("99999999999999999999")", R"("2e19")", "null", "true"};
  for (const auto& s : bad_starts) EXPECT_EQ(message_of(read_both(read, block_section(s))), kNoMatch) << s;

  // Structural faults: the wrong mix of range keys, unknown or nested keys, duplicate keys,
  // non-map roots, nulls for required values, and bad symbols or value kinds.
  const std::string_view sections[] = {
      // both ranges
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"timestamp_start":0,"timestamp_end":60})",
      // neither
      R"({"numeraire":"USDC"})",
      // mixed
      R"({"numeraire":"USDC","timestamp_start":0,"block_number_end":2})",
      // only one end
      R"({"numeraire":"USDC","block_number_start":1})",
      // a misspelt parameter key
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"use_arbitrager":true})",
      // parameters nested under `common`
      R"({"block_number_start":1,"block_number_end":2,"common":{"numeraire":"USDC"}})",
      // missing numeraire
      R"({"block_number_start":1,"block_number_end":2})",
      // a range key twice, a parameter key twice
      R"({"numeraire":"USDC","block_number_start":1,"block_number_start":1,"block_number_end":2})",
      R"({"numeraire":"USDC","numeraire":"ETH","block_number_start":1,"block_number_end":2})",
      // not a map
      R"([1, 2])",
      R"([0, 60, {"numeraire":"USDC"}])",
      R"("USDC")",
      "null",
      // nulls where only a value will do
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"use_arbitrageur":null})",
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"arbitrage_block_frequency":null})",
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"mandatory_tokens":null})",
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"gas_fee":null})",
      R"({"numeraire":null,"block_number_start":1,"block_number_end":2})",
      // symbols and kinds
      R"({"numeraire":"A/B","block_number_start":1,"block_number_end":2})",
      R"({"numeraire":"","block_number_start":1,"block_number_end":2})",
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"mandatory_tokens":"ETH"})",
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"mandatory_tokens":["ETH","A/B"]})",
      R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,"use_arbitrageur":"true"})",
      // timestamps: a date text, a float
      R"({"numeraire":"USDC","timestamp_start":"1970-01-01T00:00:00Z","timestamp_end":60})",
      R"({"numeraire":"USDC","timestamp_start":1.5,"timestamp_end":60})",
  };
  for (auto s : sections) EXPECT_EQ(message_of(read_both(read, s)), kNoMatch) << s;
}

// A key that is not a text: only YAML can write one.
TEST(CommonConfig, NonTextKeyFails) {
  // The integer key 7 fails even though every named field is present.
  auto r = read_common_config(testing::yaml_content("numeraire: USDC\nblock_number_start: 1\nblock_number_end: 2\n7: x\n"));
  EXPECT_EQ(message_of(r), kNoMatch);
  // A boolean key fails the same way.
  auto t = read_common_config(testing::yaml_content("numeraire: USDC\nblock_number_start: 1\nblock_number_end: 2\ntrue: x\n"));
  EXPECT_EQ(message_of(t), kNoMatch);
}

TEST(CommonConfig, DefaultsOfABlockRangeAndOfATimestampRange) {
  // The keys are out of order, and the YAML text is passed separately rather than read as JSON
  // flow syntax.
  auto b = read_both(read, R"({"block_number_start":1,"numeraire":"USDC","block_number_end":2})",
                     "block_number_start: 1\nnumeraire: USDC\nblock_number_end: 2\n");
  ASSERT_TRUE(b.has_value()) << b.error().to_string();
  // The defaults are: optional values None, flags false, arbitrage_block_frequency 0, no mandatory
  // tokens, and gas_fee 0.
  EXPECT_EQ(debug_string(*b),
            "BlockNumber { block_number_start: UInt64Config(UInt64(1)), block_number_end: UInt64Config(UInt64(2)), "
            "common: CommonConfigParams { numeraire: TokenSymbol(SharedStr(\"USDC\")), block_step_metrics: None, "
            "collect_all_observables: None, use_arbitrageur: false, arbitrage_block_frequency: "
            "UInt64Config(UInt64(0)), mandatory_tokens: [], plot_output: false, save_metrics: false, "
            "gas_fee_ccy: None, gas_fee: AmountConfig(Normal(0)) } }");

  // -86400 seconds is one day before the epoch, so the end prints as 1969-12-31T00:00:00Z.
  auto t = read_both(read, R"({"numeraire":"USDC","timestamp_start":0,"timestamp_end":-86400})",
                     "numeraire: USDC\ntimestamp_start: 0\ntimestamp_end: -86400\n");
  ASSERT_TRUE(t.has_value()) << t.error().to_string();
  ASSERT_TRUE(std::holds_alternative<TimestampRange>(*t));
  // A start after the end is accepted here.
  EXPECT_EQ(debug_string(std::get<TimestampRange>(*t).timestamp_start), "TimestampConfig(1970-01-01T00:00:00Z)");
  EXPECT_EQ(debug_string(std::get<TimestampRange>(*t).timestamp_end), "TimestampConfig(1969-12-31T00:00:00Z)");
  // Both range kinds carry the same parameter defaults.
  EXPECT_EQ(params_of(*t), params_of(*b));
}

TEST(CommonConfig, EveryParameterGiven) {
  // "1_0" is read as 10 and the text "NaN" as a NaN amount; the range keys come last and are still
  // found.
  auto r = read_both(read,
                     R"({"numeraire":"USDC","block_step_metrics":"1_0","collect_all_observables":true,
                         "use_arbitrageur":true,"arbitrage_block_frequency":5,"mandatory_tokens":["ETH","DAI"],
                         "plot_output":true,"save_metrics":true,"gas_fee_ccy":"ETH","gas_fee":"NaN",
                         "block_number_end":20,"block_number_start":10})",
                     "numeraire: USDC\nblock_step_metrics: '1_0'\ncollect_all_observables: true\n"
                     "use_arbitrageur: true\narbitrage_block_frequency: 5\nmandatory_tokens:\n  - ETH\n  - DAI\n"
                     "plot_output: true\nsave_metrics: true\ngas_fee_ccy: ETH\ngas_fee: NaN\n"
                     "block_number_end: 20\nblock_number_start: 10\n");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(debug_string(params_of(*r)),
            "CommonConfigParams { numeraire: TokenSymbol(SharedStr(\"USDC\")), block_step_metrics: "
            "Some(UInt64Config(UInt64(10))), collect_all_observables: Some(true), use_arbitrageur: true, "
            "arbitrage_block_frequency: UInt64Config(UInt64(5)), mandatory_tokens: [TokenSymbol(SharedStr(\"ETH\")), "
            "TokenSymbol(SharedStr(\"DAI\"))], plot_output: true, save_metrics: true, gas_fee_ccy: "
            "Some(TokenSymbol(SharedStr(\"ETH\"))), gas_fee: AmountConfig(NaN) }");
}

TEST(CommonConfig, NullOptionalParametersAreNone) {
  // YAML spells null three ways here: an empty value, ~ and null; each of them must give None.
  auto r = read_both(read,
                     R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2,
                         "block_step_metrics":null,"collect_all_observables":null,"gas_fee_ccy":null})",
                     "numeraire: USDC\nblock_number_start: 1\nblock_number_end: 2\nblock_step_metrics:\n"
                     "collect_all_observables: ~\ngas_fee_ccy: null\n");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  const auto& p = params_of(*r);
  EXPECT_FALSE(p.block_step_metrics.has_value());
  EXPECT_FALSE(p.collect_all_observables.has_value());
  EXPECT_FALSE(p.gas_fee_ccy.has_value());
}

TEST(CommonConfig, TextReaders) {
  // Both readers take text directly; the two results must compare equal.
  auto y = common_config_from_yaml("numeraire: USDC\nblock_number_start: 1\nblock_number_end: 2\n");
  auto j = common_config_from_json(R"({"numeraire":"USDC","block_number_start":1,"block_number_end":2})");
  ASSERT_TRUE(y && j);
  EXPECT_EQ(*y, *j);
  // A missing block_number_end fails, and the error's message() is the same untagged-enum text.
  auto bad = common_config_from_yaml("numeraire: USDC\nblock_number_start: 1\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), kNoMatch);
}

}  // namespace
}  // namespace corvane::config
