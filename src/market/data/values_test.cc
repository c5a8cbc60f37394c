/*
 * Checks the parsing and text forms of the query values against exact expected strings. Cases are
 * table-driven, and each failure is tagged with its input text. Token descriptors are reduced by a
 * helper to one string that holds both the kind and the text.
 */
#include "market/data/values.h"

#include <gtest/gtest.h>

namespace corvane::market::data {
namespace {

// The 40-digit text of the bytes 1..20 (0x14 = 20), matching kBytes. kUpper and kMixed spell the
// same bytes in other cases, to show that digit case is ignored.
const std::string kDigits = "0102030405060708090a0b0c0d0e0f1011121314";
const std::string kUpper = "0102030405060708090A0B0C0D0E0F1011121314";
const std::string kMixed = "0102030405060708090a0B0c0D0e0F1011121314";
const AddressBytes kBytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

std::string descriptor(std::string_view text) {
  auto d = TokenDescriptor::parse(text);
  if (!d) return "error: " + d.error().to_string();
  // Either the error message or the kind followed by to_string(), so each expectation is a single
  // comparison.
  return (d->is_address() ? "address " : "symbol ") + d->to_string();
}

TEST(MarketDataValues, TokenDescriptors) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::string error = "error: invalid token descriptor: must be an Ethereum address or a valid token symbol";
  // 39 digits (41 characters), 41 digits and a trailing space fail the 42-character address test.
  // "0x010g…" has the right length but a bad digit. All of these fall back to symbols kept
  // verbatim.
  const Case cases[] = {
      {"0x" + kUpper, "address 0x" + kDigits},
      {"0x" + kMixed, "address 0x" + kDigits},
      {"0x" + kDigits, "address 0x" + kDigits},
      {"0x" + kDigits.substr(0, 39), "symbol 0x" + kDigits.substr(0, 39)},
      {"0x" + kDigits + "1", "symbol 0x" + kDigits + "1"},
      {"0x010g" + kDigits.substr(4), "symbol 0x010g" + kDigits.substr(4)},
      {"0x" + kDigits + " ", "symbol 0x" + kDigits + " "},
      {"0X" + kDigits, "symbol 0X" + kDigits},
      {"0x", "symbol 0x"},
      {kDigits, "symbol " + kDigits},
      {"weth", "symbol weth"},
      {"WETH", "symbol WETH"},
      {"Wrapped Ether é", "symbol Wrapped Ether é"},
      {"", error},
      {"A/B", error},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor(c.text), c.want) << c.text;
  // Upper-case and lower-case address texts give equal descriptors, while symbols compare
  // case-sensitively.
  EXPECT_EQ(*TokenDescriptor::parse("0x" + kUpper), *TokenDescriptor::parse("0x" + kDigits));
  EXPECT_NE(*TokenDescriptor::parse("weth"), *TokenDescriptor::parse("WETH"));
  EXPECT_EQ(*TokenDescriptor::parse("0x" + kDigits)->as_address(), kBytes);
  EXPECT_EQ(TokenDescriptor::address(kBytes).to_string(), "0x" + kDigits);
  EXPECT_EQ(TokenDescriptor::symbol(*types::TokenSymbol::make("USDC")).to_string(), "USDC");
}

TEST(MarketDataValues, AddressTexts) {
  using Kind = AddressTextError::Kind;
  struct Case {
    std::string text;
    std::string debug;
    std::string display;
  };
  const std::string bytes_text = "input string has an invalid number of bytes";
  const std::string prefix_text = "input string has an invalid prefix";
  // These cases follow the order of the checks in parse_eth_address. "0x0g" plus 37 digits is
  // OddLength, not a bad digit. The byte 0xe9 keeps the total at 42 characters, reaches the digit
  // check at index 0, and prints as "é".
  const Case cases[] = {
      {"0X" + kDigits, "InvalidPrefix", prefix_text},
      {"", "InvalidPrefix", prefix_text},
      {"0", "InvalidPrefix", prefix_text},
      {kDigits, "InvalidPrefix", prefix_text},
      {"0x" + kDigits.substr(0, 39), "OddLength", bytes_text},
      {"0x" + kDigits + "1", "OddLength", bytes_text},
      {"0x", "InvalidLength", bytes_text},
      {"0x" + kDigits.substr(0, 38), "InvalidLength", bytes_text},
      {"0x" + kDigits + "12", "InvalidLength", bytes_text},
      {"0x0102g" + kDigits.substr(5), "InvalidHexCharacter { c: 'g', index: 4 }", "Invalid byte g at position 4"},
      {"0x010g" + kDigits.substr(4), "InvalidHexCharacter { c: 'g', index: 3 }", "Invalid byte g at position 3"},
      {"0x0g" + kDigits.substr(0, 37), "OddLength", bytes_text},
      {"0x\xe9" + kDigits.substr(0, 39), "InvalidHexCharacter { c: 'é', index: 0 }", "Invalid byte é at position 0"},
  };
  for (const auto& c : cases) {
    auto r = parse_eth_address(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().debug(), c.debug) << c.text;
    EXPECT_EQ(r.error().to_string(), c.display) << c.text;
  }
  // All three digit cases must decode to the same 20 bytes.
  for (const auto& text : {"0x" + kDigits, "0x" + kUpper, "0x" + kMixed}) {
    auto r = parse_eth_address(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, kBytes);
  }
  EXPECT_EQ((AddressTextError{Kind::InvalidHexCharacter, U'g', 3}.to_string()), "Invalid byte g at position 3");
}

TEST(MarketDataValues, BlockchainAndBlockBounds) {
  EXPECT_EQ(to_string(Blockchain::Ethereum), "Ethereum");
  EXPECT_EQ(blockchain_from_str("Ethereum"), Blockchain::Ethereum);
  EXPECT_EQ(blockchain_from_str(to_string(Blockchain::Ethereum)), Blockchain::Ethereum);
  struct Bad {
    std::string text;
    std::string want;
  };
  // Matching is exact: no case folding and no trimming.
  for (const auto& c : {Bad{"ethereum", "Cannot convert string 'ethereum' into Blockchain id"},
                        Bad{"ETHEREUM", "Cannot convert string 'ETHEREUM' into Blockchain id"},
                        Bad{"Ethereum ", "Cannot convert string 'Ethereum ' into Blockchain id"},
                        Bad{"", "Cannot convert string '' into Blockchain id"}}) {
    auto r = blockchain_from_str(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
  }
  const auto noon = DateTime::from_civil(2023, 5, 1, 12, 0, 0);
  // Keeps noon's seconds and varies only the nanoseconds, to exercise the fraction formatting.
  auto at = [&](std::uint32_t nanos) { return BlockNumberOrTimestamp::timestamp(DateTime{noon.seconds, nanos}).to_string(); };
  struct Case {
    std::string got;
    std::string want;
  };
  // The fraction is shown in 3, 6 or 9 digits, whichever is shortest and exact (2000 ns gives
  // .000002, 1500 ns gives .000001500), and is omitted when it is zero. The full 64-bit block
  // number prints without truncation, and a five-digit year gains a leading "+".
  const Case cases[] = {
      {BlockNumberOrTimestamp::block(0).to_string(), "BlockNumber(0)"},
      {BlockNumberOrTimestamp::block(18446744073709551615ULL).to_string(), "BlockNumber(18446744073709551615)"},
      {to_string(BlockNumber{18000000}), "BlockNumber(18000000)"},
      {at(0), "Timestamp(2023-05-01T12:00:00Z)"},
      {at(250000000), "Timestamp(2023-05-01T12:00:00.250Z)"},
      {at(2000), "Timestamp(2023-05-01T12:00:00.000002Z)"},
      {at(1500), "Timestamp(2023-05-01T12:00:00.000001500Z)"},
      {at(5000000), "Timestamp(2023-05-01T12:00:00.005Z)"},
      {BlockNumberOrTimestamp::timestamp(DateTime::from_civil(10000, 1, 1, 0, 0, 0)).to_string(),
       "Timestamp(+10000-01-01T00:00:00Z)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace corvane::market::data
