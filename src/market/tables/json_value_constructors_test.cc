/*
 * Pins the JSON forms of decoded argument values. Integers become decimal text across each type's
 * sign and width limits, and addresses become lower-case hex. Booleans stay JSON booleans, and
 * objects keep argument order. bytes_to_address right-aligns its input and has a length limit.
 */
#include "market/tables/json_value_constructors.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/records.h"

namespace corvane::market::tables {
namespace {

using wide_int::I24;
using wide_int::I256;
using wide_int::U128;
using wide_int::U160;
using wide_int::U24;
using wide_int::U256;

records::Content text(std::string s) { return records::Content(std::move(s)); }

TEST(JsonValues, IntegersAreDecimalTexts) {
  struct Case {
    AbiValue value;
    std::string want;
  };
  const Case cases[] = {
      {I24::from_bits(U24(0x7FFFFF)), "8388607"},
      {I24::from_bits(U24(0x800000)), "-8388608"},
      {I24::from_bits(U24(0xFFFFFF)), "-1"},
      {I24::from_bits(U24(0xFFFFFE)), "-2"},
      {I24::from_bits(U24(0)), "0"},
      {I256::from_bits(U256::max()), "-1"},
      {I256::from_bits(U256::pow2(255)),
       "-57896044618658097711785492504343953926634992332820282019728792003956564819968"},
      {I256::from_bits(U256::pow2(255) - U256(1)),
       "57896044618658097711785492504343953926634992332820282019728792003956564819967"},
      {U128::max(), "340282366920938463463374607431768211455"},
      {U128(0), "0"},
      {U160::max(), "1461501637330902918203684832716283019655932542975"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_value_constructors::to_json_value(c.value), text(c.want)) << c.want;
}

TEST(JsonValues, AddressesAndBooleans) {
  AddressBytes ab;
  ab.fill(0xAB);
  EXPECT_EQ(json_value_constructors::to_json_value(AddressBytes{}), text("0x" + std::string(40, '0')));
  // The hex digits come out lower-case.
  EXPECT_EQ(json_value_constructors::to_json_value(ab), text("0xabababababababababababababababababababab"));
  EXPECT_EQ(json_value_constructors::to_json_value(true), records::Content(true));
  EXPECT_EQ(json_value_constructors::to_json_value(false), records::Content(false));
}

TEST(JsonValues, ObjectKeepsArgumentOrder) {
  const AbiValue values[] = {AddressBytes{}, I24::from_bits(U24(0xFFFFFF)), I24(5), U128(7)};
  const ParameterDescriptor parameters[] = {{"recipient", AbiType::Address},
                                            {"tickLower", AbiType::Int24},
                                            {"tickUpper", AbiType::Int24},
                                            {"amount", AbiType::Uint128}};
  const auto object = json_value_constructors::to_json_object(values, parameters);
  // Keys appear in descriptor order, not sorted, so "recipient" stays before "amount".
  EXPECT_EQ(records::to_json(object),
            R"({"recipient":"0x0000000000000000000000000000000000000000","tickLower":"-1","tickUpper":"5","amount":"7"})");
  // Three values against four descriptors breaks the equal-length rule.
  EXPECT_THROW(json_value_constructors::to_json_object(std::span(values).first(3), parameters), std::logic_error);
}

TEST(JsonValues, BytesToAddress) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string want;
  };
  std::vector<std::uint8_t> twenty(20);
  for (std::size_t i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(i + 1);
  const Case cases[] = {
      {{}, "0x0000000000000000000000000000000000000000"},
      {{0x01}, "0x0000000000000000000000000000000000000001"},
      {{0xAB, 0xCD}, "0x000000000000000000000000000000000000abcd"},
      {twenty, "0x0102030405060708090a0b0c0d0e0f1011121314"},
      {std::vector<std::uint8_t>(21, 0), "error: input string has an invalid number of bytes"},
  };
  for (const auto& c : cases) {
    auto a = bytes_to_address(c.bytes);
    // A success is unwrapped to its text through to_json_value, so both outcomes compare as one
    // string. 21 bytes is more than an address holds.
    EXPECT_EQ(a ? std::get<std::string>(json_value_constructors::to_json_value(*a).value())
                : "error: " + a.error().to_string(),
              c.want);
  }
}

}  // namespace
}  // namespace corvane::market::tables
