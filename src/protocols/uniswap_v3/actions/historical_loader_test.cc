/*
 * Tests the loader's factors and its written cache form, then the text round trip of `BigDecimal`.
 * This covers plain and exponent notation and the limits of the exponent on both sides.
 */
#include "protocols/uniswap_v3/actions/historical_loader.h"

#include <gtest/gtest.h>

#include "records/json.h"

namespace corvane::uniswap_v3::actions {
namespace {

// Stops the test with an exception if the name is not a valid identifier or address.
types::IdentifierOrAddr id(std::string_view text) { return types::IdentifierOrAddr::from_str(text).value(); }

TEST(HistoricalLoader, FactorsFromDecimals) {
  struct Case {
    std::uint8_t d0, d1;
    std::string factor, factor0, factor1;
  };
  const std::vector<Case> cases = {
      {6, 18, "1000000000000", "1000000", "1000000000000000000"},
      {18, 6, "1000000000000", "1000000000000000000", "1000000"},
      {6, 7, "1000000", "1000000", "10000000"},
      {0, 0, "1", "1", "1"},
  };
  for (const auto& c : cases) {
    // The source pointer is null and the pool address is all default, since neither takes part in
    // the factors.
    const auto loader = HistoricalLoader::create(nullptr, id("pool"), {}, c.d0, c.d1);
    EXPECT_EQ(loader.factor.to_string(), c.factor);
    EXPECT_EQ(loader.factor0.to_string(), c.factor0);
    EXPECT_EQ(loader.factor1.to_string(), c.factor1);
  }
}

// The source here is an arbitrary object, yet it is written only as a fixed kind name. The address
// is written in lowercase. The cache's other fields keep their defaults and come ahead of
// `cached_up_to` and `gen`.
TEST(HistoricalLoader, WrittenForm) {
  auto addr = types::EthAddress::from_str("0x88E6A0c2dDD26FEEb64F039a2c41296FcB3f5640").value();
  auto loader = std::make_shared<const HistoricalLoader>(
      HistoricalLoader::create(std::make_shared<int>(1), id("univ3_usdc_weth"), addr.to_address(), 6, 18));
  HistoricalLoaderCache cache;
  cache.cached_up_to = 17000000;
  cache.gen = loader;
  EXPECT_EQ(loader_cache_to_json(cache),
            R"({"ignore_past":true,"chunk_size":50000,"max_cache":1000000,"cached_up_to":17000000,"gen":{)"
            R"("source":"KestrixDataSource","name":"univ3_usdc_weth","pool_address":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640",)"
            R"("factor":"1000000000000","factor0":"1000000","factor1":"1000000000000000000"}})");
}

TEST(BigDecimal, Text) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Covers leading zeros dropped ("0012"), trailing fraction zeros kept ("1.50"), and the switch
  // to exponent form just past six places ("0.000001" against "0.0000001"). It also covers the
  // scale limit of -15 ("1e15" against "1e16") and a plus-signed exponent ("12E+1").
  const std::vector<Case> cases = {
      {"1000000", "1000000"}, {"0012", "12"},       {"1.50", "1.50"},      {"-2.5", "-2.5"},
      {"0.000001", "0.000001"}, {"0.0000001", "1E-7"}, {"1.5e-7", "1.5E-7"}, {"1e3", "1000"},
      {"1e15", "1000000000000000"}, {"1e16", "1E16"}, {"12E+1", "120"},    {"0.5", "0.5"},
      {"0", "0"},
  };
  for (const auto& c : cases) {
    auto d = BigDecimal::parse(c.in);
    ASSERT_TRUE(d.has_value()) << c.in;
    EXPECT_EQ(d->to_string(), c.out) << c.in;
  }
  EXPECT_FALSE(BigDecimal::parse("1.2.3").has_value());
  EXPECT_FALSE(BigDecimal::parse("").has_value());
  // A whole number read back is written as the same text.
  EXPECT_EQ(BigDecimal::parse("1000000000000000000")->to_string(), "1000000000000000000");
}

TEST(BigDecimal, EveryValueReadWritesATextThatReadsBack) {
  // The largest exponents the text carries, on both sides, read and come back as written.
  for (const char* text : {"9E999999999999999999", "9E-999999999999999999", "0E-999999999999999999"}) {
    // For "9E999999999999999999" the shown exponent is exactly kMaxExponent. For
    // "0E-999999999999999999" the zero keeps a scale of 999…999 and is written back in exponent
    // form.
    auto d = BigDecimal::parse(text);
    ASSERT_TRUE(d.has_value()) << text;
    EXPECT_EQ(d->to_string(), text);
  }
  // Values whose written exponent would need 19 digits are refused when read: before, they read
  // and wrote texts ("9.0000E1000000000000000001", "0E-1000000000000000000") that did not.
  for (const char* text :
       {"90000E999999999999999997", "0.1E-999999999999999999", "0.0E-999999999999999999", "10E999999999999999999"}) {
    // Each text's shown exponent lands one past the limit. "90000E999999999999999997" gives 5 - 1
    // + 999…997 = 10^18, plus 1. "10E999999999999999999" gives 10^18. "0.1E-999999999999999999"
    // gives -10^18.
    EXPECT_FALSE(BigDecimal::parse(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
