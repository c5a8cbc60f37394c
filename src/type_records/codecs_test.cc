/*
 * Round-trips a record whose six fields are the value types through JSON, both msgpack layouts and
 * YAML, and checks that every reader refuses non-string input and passes on each type's own parser
 * message for a rejected text.
 */
#include "type_records/codecs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/records.h"

namespace corvane::type_records {
namespace {

namespace rec = corvane::records;
using types::EthAddress;
using types::Identifier;
using types::IdentifierOrAddr;
using types::SharedStr;
using types::TokenSymbol;
using types::TokenSymbolPair;

struct Names {
  SharedStr source;
  EthAddress address;
  Identifier id;
  IdentifierOrAddr protocol;
  TokenSymbol symbol;
  TokenSymbolPair pair;

  // Names each field for the record readers and writers; the field names are the keys in kJson.
  static constexpr auto describe() {
    using namespace corvane::records;
    return record<Names>("Names", field("source", &Names::source), field("address", &Names::address),
                         field("id", &Names::id), field("protocol", &Names::protocol),
                         field("symbol", &Names::symbol), field("pair", &Names::pair));
  }
};

const std::string kJson =
    R"({"source":"gen 1","address":"0x1F9840a85d5aF5bf1D1762F925BDADdC4201F984","id":"pool_1",)"
    R"("protocol":"uniswap_v3","symbol":"ETH","pair":"ETH/USDC"})";

TEST(TypeRecords, WriteAndReadEveryFormat) {
  auto names = rec::from_json<Names>(kJson);
  ASSERT_TRUE(names) << names.error().to_string();
  // The mixed-case spelling of the address text survives reading and is written back unchanged.
  EXPECT_EQ(names->address.as_str(), "0x1F9840a85d5aF5bf1D1762F925BDADdC4201F984");  // spelling kept
  EXPECT_TRUE(names->protocol.is_identifier());
  EXPECT_EQ(names->pair.quote().as_str(), "USDC");
  EXPECT_EQ(rec::to_json(*names), kJson);

  // Both msgpack layouts must read back to a value that writes the same JSON.
  for (auto layout : {rec::MsgpackLayout::Positional, rec::MsgpackLayout::Named}) {
    auto back = rec::from_msgpack<Names>(rec::to_msgpack(*names, layout));
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(rec::to_json(*back), kJson);
  }
  // The address is quoted so that the YAML reader sees a string, the only form the codec accepts.
  auto yaml = rec::from_yaml<Names>(
      "source: gen 1\naddress: '0x1F9840a85d5aF5bf1D1762F925BDADdC4201F984'\nid: pool_1\n"
      "protocol: uniswap_v3\nsymbol: ETH\npair: ETH/USDC\n");
  ASSERT_TRUE(yaml) << yaml.error().to_string();
  EXPECT_EQ(rec::to_json(*yaml), kJson);
}

TEST(TypeRecords, RejectedTextsFailWithTheTypesOwnMessage) {
  struct Case {
    std::string json;
    std::string error;
  };
  // "1a" reaches the identifier parser and fails its pattern, located at the end of the string; 5
  // is refused before any parsing as a non-string.
  const std::vector<Case> cases = {
      {R"("1a")", "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n at line 1 column 4"},
      {R"(5)", "invalid type: integer `5`, expected a string at line 1 column 1"},
  };
  for (const auto& c : cases) {
    auto r = rec::from_json<Identifier>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().to_string(), c.error) << c.json;
  }
  const std::vector<std::pair<std::string, std::string>> messages = {
      {rec::from_json<EthAddress>(R"("0x123")").error().to_string(),
       "The address 0x123 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"},
      {rec::from_json<IdentifierOrAddr>(R"("0")").error().to_string(),
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {rec::from_json<TokenSymbol>(R"("A/B")").error().to_string(), "[0]: does not match pattern /^[^/]+$/\n"},
      {rec::from_json<TokenSymbolPair>(R"("ETH/ETH")").error().to_string(),
       "Tokens in token pair ETH/ETH cannot be the same"},
      {rec::from_json<TokenSymbolPair>(R"("ETH")").error().to_string(), "ETH is not a valid token pair"},
  };
  // Only a prefix is compared, since the reader may append location text after the parser's
  // message.
  for (const auto& [text, message] : messages) {
    EXPECT_EQ(text.substr(0, message.size()), message);
  }
  auto yaml = rec::from_yaml<Identifier>("[1]");
  ASSERT_FALSE(yaml);
  EXPECT_NE(yaml.error().to_string().find("expected a string"), std::string::npos) << yaml.error().to_string();
  // A msgpack integer is refused like a YAML sequence, with the invalid-type message.
  auto msgpack = rec::from_msgpack<EthAddress>(rec::to_msgpack(std::uint64_t{7}));
  ASSERT_FALSE(msgpack);
  EXPECT_NE(msgpack.error().to_string().find("expected a string"), std::string::npos) << msgpack.error().to_string();
}

}  // namespace
}  // namespace corvane::type_records
