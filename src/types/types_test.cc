/*
 * Tests the address, identifier, address-or-identifier, token symbol and pair types: parsing, the
 * exact error text, case rules for equality and hashing, display and debug output, validation
 * paths and schema definitions. Most tests are tables of cases run through `from_str` or `make`,
 * checking either that the spelling is kept or that the error text matches exactly. Hash map
 * checks use `FixedHash`, so equal values must also hash alike. The validation tests build reports
 * at nested paths and check their line format. The schema test checks which definitions one
 * generator collects.
 */
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "types/eth_address.h"
#include "types/identifier.h"
#include "types/schema.h"
#include "types/token_symbol.h"
#include "types/validation.h"

namespace corvane::types {
namespace {

// One address in three spellings that differ only in letter case; equality and hashing treat them
// as one value.
const std::string kLower = "0x1f9840a85d5af5bf1d1762f925bdaddc4201f984";
const std::string kMixed = "0x1F9840a85d5aF5bf1D1762F925BDADdC4201F984";
const std::string kUpper = "0x1F9840A85D5AF5BF1D1762F925BDADDC4201F984";
// Tails of the report messages; a report line is "path: message" plus a newline.
const std::string kIdentifierMismatch = "does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/";
const std::string kSymbolMismatch = "does not match pattern /^[^/]+$/";

// The text is inserted as given, so the empty input leaves two spaces in a row (checked below).
std::string address_message(std::string_view text) {
  return "The address " + std::string(text) + " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)";
}

TEST(EthAddress, FromStr) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Only "0x" followed by exactly 40 hex digits is accepted: an upper-case X, 39 or 41 digits, a
  // non-hex digit, a leading space or a trailing newline each fails, so no trimming is done.
  const std::vector<Case> cases = {
      {kLower, true},
      {kMixed, true},
      {kUpper, true},
      {"", false},
      {"0", false},
      {"0x", false},
      {"0x123", false},
      {"0X1f9840a85d5af5bf1d1762f925bdaddc4201f984", false},  // upper-case X
      {kLower.substr(0, 41), false},                         // 39 digits
      {kLower + "a", false},                                 // 41 digits
      {"0x1f9840a85d5af5bf1d1762f925bdaddc4201f98g", false},  // a g among the digits
      {" " + kLower, false},
      {kLower + "\n", false},
  };
  for (const auto& c : cases) {
    auto parsed = EthAddress::from_str(c.text);
    // ASSERT stops this test on a mismatch, so `parsed->` and `parsed.error()` below are only
    // reached on the expected side.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->as_str(), c.text);  // spelling kept
    } else {
      EXPECT_EQ(parsed.error().display(), address_message(c.text));
      // The error keeps the rejected text itself, not just the message.
      EXPECT_EQ(parsed.error().text().as_str(), c.text);
    }
  }
}

TEST(EthAddress, EmptyTextMessageHasTwoBlanks) {
  auto parsed = EthAddress::from_str("");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().display(), "The address  should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
  EXPECT_EQ(parsed.error().debug(), R"(EthAddrParseError(SharedStr("")))");
}

TEST(EthAddress, CaseVariantsAreEqualHashAlikeAndPrintAsWritten) {
  const auto lower = *EthAddress::from_str(kLower);
  const auto mixed = *EthAddress::from_str(kMixed);
  const auto upper = *EthAddress::from_str(kUpper);
  EXPECT_EQ(lower, mixed);
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower.hash(), mixed.hash());
  EXPECT_EQ(lower.hash(), upper.hash());
  EXPECT_EQ(fmt::format("{}", lower), kLower);
  EXPECT_EQ(fmt::format("{}", mixed), kMixed);
  EXPECT_EQ(fmt::format("{:?}", mixed), "EthAddress(SharedStr(\"" + kMixed + "\"))");

  // The map keeps the key as first inserted (mixed case), and lookups with either other spelling
  // find it.
  std::unordered_map<EthAddress, int, FixedHash<EthAddress>> map;
  map.emplace(mixed, 7);
  EXPECT_EQ(map.at(lower), 7);
  EXPECT_EQ(map.at(upper), 7);
  EXPECT_EQ(map.begin()->first.as_str(), kMixed);

  const AddressBytes expected = {0x1f, 0x98, 0x40, 0xa8, 0x5d, 0x5a, 0xf5, 0xbf, 0x1d, 0x17,
                                 0x62, 0xf9, 0x25, 0xbd, 0xad, 0xdc, 0x42, 0x01, 0xf9, 0x84};
  EXPECT_EQ(mixed.to_address(), expected);
  // Built from bytes, the address is written in lower case.
  EXPECT_EQ(EthAddress::from_bytes(expected).as_str(), kLower);
  EXPECT_NE(lower, *EthAddress::from_str("0x0000000000000000000000000000000000000000"));
}

TEST(Identifier, Make) {
  struct Case {
    std::string text;
    bool ok;
  };
  // First a letter or underscore, then ASCII letters, digits or underscores; non-ASCII bytes, line
  // breaks and NUL all fail.
  const std::vector<Case> cases = {
      {"_", true},        {"a1", true},     {"A_b9", true},      {"uniswap_v3", true}, {"", false},
      {"1a", false},      {"1abc", false},  {"a-b", false},      {"a b", false},       {"caf\xc3\xa9", false},
      {"a\n", false},     {"\na", false},   {std::string("a\0", 2), false},
  };
  for (const auto& c : cases) {
    auto parsed = Identifier::make(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed->as_str(), c.text);
    } else {
      EXPECT_EQ(parsed.error().display(), "[0]: " + kIdentifierMismatch + "\n") << c.text;
    }
  }
  EXPECT_EQ(Identifier::make("1abc").error().display(), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
  EXPECT_EQ(fmt::format("{:?}", *Identifier::make("pool")), R"(Identifier(SharedStr("pool")))");
  // Identifiers compare case-sensitively, unlike addresses.
  EXPECT_NE(*Identifier::make("ab"), *Identifier::make("AB"));
}

TEST(TokenSymbol, Make) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Spaces, line breaks and non-ASCII text are allowed; only the empty text and any "/" fail.
  const std::vector<Case> cases = {
      {"ETH", true},  {"US DC", true}, {"\xc3\xa9th", true}, {"a\nb", true},
      {"", false},    {"/", false},    {"ETH/USDC", false},  {"ETH/", false},
  };
  for (const auto& c : cases) {
    auto parsed = TokenSymbol::make(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_EQ(parsed.error().display(), "[0]: " + kSymbolMismatch + "\n");
    }
  }
  EXPECT_NE(*TokenSymbol::make("ETH"), *TokenSymbol::make("eth"));
  EXPECT_EQ(fmt::format("{:?}", *TokenSymbol::make("ETH")), R"(TokenSymbol(SharedStr("ETH")))");
}

TEST(IdentifierOrAddr, FromStr) {
  enum Kind { kAddress, kIdentifier, kInvalidAddress, kInvalidIdentifier };
  struct Case {
    std::string text;
    Kind kind;
    std::string message;  // display of the value or of the error
  };
  // A text starting with lower-case "0x" is judged only as an address, so "0x", "0x123" and
  // "0xabc_def" give the address error; "0", "0X..." and "" are judged as identifiers.
  const std::vector<Case> cases = {
      {kMixed, kAddress, kMixed},
      {"uniswap_v3", kIdentifier, "uniswap_v3"},
      {"0x123", kInvalidAddress, address_message("0x123")},
      {"0x", kInvalidAddress, address_message("0x")},
      {"0xabc_def", kInvalidAddress, address_message("0xabc_def")},
      {"0", kInvalidIdentifier, "[0]: " + kIdentifierMismatch + "\n"},
      {"0X1f9840a85d5af5bf1d1762f925bdaddc4201f984", kInvalidIdentifier, "[0]: " + kIdentifierMismatch + "\n"},
      {"", kInvalidIdentifier, "[0]: " + kIdentifierMismatch + "\n"},
  };
  for (const auto& c : cases) {
    auto parsed = IdentifierOrAddr::from_str(c.text);
    switch (c.kind) {
      case kAddress:
      case kIdentifier:
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->is_address(), c.kind == kAddress);
        EXPECT_EQ(fmt::format("{}", *parsed), c.message);
        break;
      case kInvalidAddress:
      case kInvalidIdentifier:
        ASSERT_FALSE(parsed) << c.text;
        // `is_invalid_address` tells which of the two error alternatives came back.
        EXPECT_EQ(parsed.error().is_invalid_address(), c.kind == kInvalidAddress) << c.text;
        EXPECT_EQ(parsed.error().display(), c.message);
        break;
    }
  }
}

TEST(IdentifierOrAddr, EqualityHashAndDebug) {
  const auto a = *IdentifierOrAddr::from_str(kLower);
  const auto b = *IdentifierOrAddr::from_str(kUpper);
  const auto id = *IdentifierOrAddr::from_str("pool");
  // Two spellings of one address give equal values with equal hashes, and an identifier never
  // equals an address.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, id);
  std::unordered_map<IdentifierOrAddr, int, FixedHash<IdentifierOrAddr>> map;
  map.emplace(a, 1);
  map.emplace(id, 2);
  EXPECT_EQ(map.at(b), 1);
  EXPECT_EQ(map.at(*IdentifierOrAddr::from_str("pool")), 2);

  // Debug output wraps the inner value's debug text in the alternative's name.
  EXPECT_EQ(fmt::format("{:?}", a), "Address(EthAddress(SharedStr(\"" + kLower + "\")))");
  EXPECT_EQ(fmt::format("{:?}", id), R"(Identifier(Identifier(SharedStr("pool"))))");
  EXPECT_EQ(fmt::format("{:?}", IdentifierOrAddr::from_str("0x1").error()),
            R"(InvalidAddress(EthAddrParseError(SharedStr("0x1"))))");
  EXPECT_EQ(fmt::format("{:?}", IdentifierOrAddr::from_str("0").error()),
            R"(InvalidIdentifier(ValidationReport(["[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/"])))");
}

// A value made to share a given copy of its own text is the value itself, holding that copy; any
// other text is not taken (the result is a plain copy of the value), so nothing unchecked gets in.
TEST(IdentifierOrAddr, SharingTakesOnlyACopyOfTheValuesOwnText) {
  for (const std::string& text : {kMixed, std::string("weth_usdc")}) {
    SCOPED_TRACE(text);
    const auto value = *IdentifierOrAddr::from_str(text);
    const SharedStr copy = value.text();
    const auto shared = IdentifierOrAddr::sharing(value, copy);
    EXPECT_EQ(shared, value);
    EXPECT_EQ(shared.hash(), value.hash());
    EXPECT_EQ(fmt::format("{:?}", shared), fmt::format("{:?}", value));
    EXPECT_TRUE(shared.text().same_buffer(copy));
    // `SharedStr(text)` has the same content but a separate buffer, and it is refused like the
    // others; the result keeps the value's own buffer.
    for (const SharedStr& other : {SharedStr(text), SharedStr("0"), SharedStr()}) {
      const auto refused = IdentifierOrAddr::sharing(value, other);
      EXPECT_EQ(refused, value);
      EXPECT_TRUE(refused.text().same_buffer(value.text()));
    }
  }
  const auto id = *Identifier::make("swap");
  EXPECT_TRUE(Identifier::sharing(id, id.text()).text().same_buffer(id.text()));
  // Refused sharing returns a plain copy of the value, not a value holding the unchecked text.
  EXPECT_EQ(Identifier::sharing(id, SharedStr("not an identifier")), id);
}

TEST(TokenSymbolPair, FromStr) {
  enum Kind { kOk, kInvalidFormat, kSame, kInvalidToken };
  struct Case {
    std::string text;
    Kind kind;
    std::string message;
  };
  // Case matters: ETH and eth differ, so that pair is valid.
  const std::vector<Case> cases = {
      {"ETH/USDC", kOk, "ETH/USDC"},
      {"ETH/eth", kOk, "ETH/eth"},
      {"ETH", kInvalidFormat, "ETH is not a valid token pair"},
      {"", kInvalidFormat, " is not a valid token pair"},
      {"/USDC", kInvalidToken, "[0]: " + kSymbolMismatch + "\n"},
      {"ETH/", kInvalidToken, "[0]: " + kSymbolMismatch + "\n"},
      {"ETH/USDC/DAI", kInvalidToken, "[0]: " + kSymbolMismatch + "\n"},
      {"/", kInvalidToken, "[0]: " + kSymbolMismatch + "\n"},  // base reported only
      {"ETH/ETH", kSame, "Tokens in token pair ETH/ETH cannot be the same"},
  };
  for (const auto& c : cases) {
    auto parsed = TokenSymbolPair::from_str(c.text);
    if (c.kind == kOk) {
      ASSERT_TRUE(parsed) << c.text;
      EXPECT_EQ(parsed->display(), c.message);
      continue;
    }
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().display(), c.message) << c.text;
    using E = TokenSymbolPairParseError;
    // Exactly one of the three alternatives is present, matching the case's kind.
    EXPECT_EQ(parsed.error().get_if<E::InvalidFormat>() != nullptr, c.kind == kInvalidFormat);
    EXPECT_EQ(parsed.error().get_if<E::TokensCannotBeTheSame>() != nullptr, c.kind == kSame);
    EXPECT_EQ(parsed.error().get_if<E::InvalidToken>() != nullptr, c.kind == kInvalidToken);
  }
  const auto pair = *TokenSymbolPair::from_str("ETH/USDC");
  EXPECT_EQ(pair.base().as_str(), "ETH");
  EXPECT_EQ(pair.quote().as_str(), "USDC");
  EXPECT_EQ(fmt::format("{:?}", pair),
            R"(TokenSymbolPair { base: TokenSymbol(SharedStr("ETH")), quote: TokenSymbol(SharedStr("USDC")) })");
  EXPECT_EQ(fmt::format("{:?}", TokenSymbolPair::from_str("ETH").error()), R"(InvalidFormat("ETH"))");
  EXPECT_EQ(fmt::format("{:?}", TokenSymbolPair::from_str("ETH/ETH").error()),
            R"(TokensCannotBeTheSame(TokenSymbol(SharedStr("ETH"))))");
}

TEST(Validation, ReportTextAndPaths) {
  struct Case {
    ValidationPath path;
    std::string message;
    std::string line;
  };
  // The root path adds no prefix: its lines are the message alone, with no colon.
  const ValidationPath root;
  // Field names are joined with ".", indexes are bracketed, and both nest in the order they are
  // added.
  const std::vector<Case> cases = {
      {root, "array cannot be empty", "array cannot be empty\n"},
      {root.index(0), "m", "[0]: m\n"},
      {root.field("pool").index(0).index(0), "m", "pool[0][0]: m\n"},
      {root.field("config").field("tokens").index(2), "m", "config.tokens[2]: m\n"},
      {root.index(1).field("quote"), "m", "[1].quote: m\n"},
  };
  ValidationReport all;
  std::string all_text;
  for (const auto& c : cases) {
    ValidationReport report;
    report.add(c.path, c.message);
    EXPECT_EQ(report.display(), c.line);
    // `append` adds the other report's lines after its own, so the combined text is the single
    // lines in order.
    all.append(report);
    all_text += c.line;
  }
  EXPECT_EQ(all.display(), all_text);
  EXPECT_EQ(ValidationReport().display(), "");
  EXPECT_TRUE(ValidationReport().empty());
}

TEST(Validation, RulesReportPlaceholderValues) {
  // Only the default (empty) values that record readers fill in place break the rules.
  const ValidationPath pool = ValidationPath().field("pool");
  struct Case {
    std::function<void(ValidationReport&)> run;
    std::string text;
  };
  // The default IdentifierOrAddr is reported with the identifier message under two indexes; the
  // default address gets the bare pattern message, not the address sentence; the default pair
  // reports base and quote.
  const std::vector<Case> cases = {
      {[&](ValidationReport& r) { validate(IdentifierOrAddr(), pool, r); }, "pool[0][0]: " + kIdentifierMismatch + "\n"},
      {[&](ValidationReport& r) { validate(Identifier(), pool, r); }, "pool[0]: " + kIdentifierMismatch + "\n"},
      {[&](ValidationReport& r) { validate(EthAddress(), ValidationPath(), r); },
       "[0]: does not match pattern /^0x[0-9a-fA-F]{40}$/\n"},
      {[&](ValidationReport& r) { validate(TokenSymbol(), ValidationPath(), r); }, "[0]: " + kSymbolMismatch + "\n"},
      {[&](ValidationReport& r) { validate(TokenSymbolPair(), ValidationPath(), r); },
       "base[0]: " + kSymbolMismatch + "\nquote[0]: " + kSymbolMismatch + "\n"},
      {[&](ValidationReport& r) { validate(TokenSymbolPair(), pool, r); },
       "pool.base[0]: " + kSymbolMismatch + "\npool.quote[0]: " + kSymbolMismatch + "\n"},
  };
  for (const auto& c : cases) {
    ValidationReport report;
    c.run(report);
    EXPECT_EQ(report.display(), c.text);
  }
}

// Valid values of each type, at any path, add nothing to the report.
TEST(Validation, RulesOfEachType) {
  ValidationReport report;
  const ValidationPath pool = ValidationPath().field("pool");
  validate(*IdentifierOrAddr::from_str("uniswap"), pool, report);
  validate(*IdentifierOrAddr::from_str(kLower), pool, report);
  validate(*TokenSymbolPair::from_str("ETH/USDC"), ValidationPath(), report);
  validate(*Identifier::make("x"), ValidationPath(), report);
  validate(*TokenSymbol::make("x"), ValidationPath(), report);
  validate(*EthAddress::from_str(kLower), ValidationPath(), report);
  EXPECT_TRUE(report.empty());
}

TEST(Schema, Definitions) {
  corvane::schema::SchemaGenerator gen;
  EXPECT_EQ(gen.subschema_for<IdentifierOrAddr>().dump(), R"({"$ref":"#/definitions/IdentifierOrAddr"})");
  EXPECT_EQ(gen.subschema_for<TokenSymbol>().dump(), R"({"$ref":"#/definitions/TokenSymbol"})");
  // Only two types are asked for, yet the definitions also hold the ones they refer to
  // (EthAddress, Identifier and ArcStr); the expected text lists them alphabetically by name.
  const auto definitions = gen.take_definitions();
  std::string all;
  for (const auto& [name, definition] : definitions) all += name + "=" + definition.dump() + "\n";
  EXPECT_EQ(all,
            "ArcStr={\"description\":\"An immutable string that is cheap to clone, and cheap to compare when both "
            "values share one buffer.\",\"type\":\"string\"}\n"
            "EthAddress={\"$ref\":\"#/definitions/ArcStr\"}\n"
            "Identifier={\"$ref\":\"#/definitions/ArcStr\"}\n"  // a reference gets no pattern
            "IdentifierOrAddr={\"anyOf\":[{\"$ref\":\"#/definitions/EthAddress\"},{\"$ref\":\"#/definitions/Identifier\"}]}\n"
            "TokenSymbol={\"$ref\":\"#/definitions/ArcStr\"}\n");
  // Given in place, the string schema of the identifier carries its pattern.
  EXPECT_EQ(schema::identifier_schema(corvane::schema::string_schema())["pattern"], "^[a-zA-Z_][a-zA-Z0-9_]*$");
}

}  // namespace
}  // namespace corvane::types
