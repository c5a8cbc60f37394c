/*
 * Checks the conversion of recorded pool-call rows into raw pool actions and into replay requests.
 * Each row is built from JSON text, read by `UniswapV3PoolCall::into_raw_action` and compared with
 * a whole expected `RawUniswapV3Action`, or with the exact error text the reader gives. A third
 * test runs `calls_to_requests` over a chunk and checks each entry's block and trace index, the
 * request fields copied from the template, and the sender. It also checks that the template's
 * sender is left changed and that one bad row fails the whole chunk.
 */
#include "protocols/uniswap_v3/replay_generator/pool_call.h"

#include <gtest/gtest.h>

#include "market/data/values.h"
#include "records/json.h"
#include "protocols/uniswap_v3/actions/action_payloads.h"

namespace corvane::uniswap_v3::replay_generator {
namespace {

using uniswap_v3::actions::RawUniswapV3Action;

constexpr std::string_view kRecipient = "0x00000000000000000000000000000000000000aa";

// The sender of a call without recipient: the address of the text "--unknown--", written out.
constexpr std::string_view kUnknownSender = "0x026bb61f8ec0b1213a515108e5f85b0268ac279d";
// Parsed into bytes so it can be compared with the `from` address the converter sets for calls
// without a recipient.
AddressBytes unknown_sender() { return *market::data::parse_eth_address(kUnknownSender); }

// The byte form of `kRecipient`: twenty zero bytes except the last, 0xaa, which matches the text's
// last two hex digits.
AddressBytes recipient() {
  AddressBytes a{};
  a[19] = 0xaa;
  return a;
}

// A row whose JSON fails to parse records a test failure and carries an empty `Content`, so the
// case still runs. Block defaults to 7 and trace index to 0.
market::data::PoolCallRow row(std::string name, std::string_view data, std::uint64_t block = 7,
                              std::uint32_t trace = 0) {
  auto content = records::from_json<records::Content>(data);
  EXPECT_TRUE(content) << data;
  return market::data::PoolCallRow{std::move(name), content ? std::move(*content) : records::Content(), block, trace};
}

uniswap_v3::actions::PrefixTick ticks(std::int32_t lower, std::int32_t upper) {
  return uniswap_v3::actions::PrefixTick{{lower}, {upper}};
}
uniswap_v3::actions::EthAddrConfig from(const AddressBytes& a) { return uniswap_v3::actions::EthAddrConfig{a}; }

TEST(PoolCall, RowsReadAsRawActions) {
  const std::string mint_data = R"({"recipient":")" + std::string(kRecipient) +
                                R"(","tickLower":"-887272","tickUpper":"887272","amount":"1000"})";
  // The expected mint. The ticks and amount arrive as decimal strings ("-887272", "1000") and come
  // out as numbers, and the last field stays empty.
  const RawUniswapV3Action mint = uniswap_v3::actions::RawMint{from(recipient()), ticks(-887272, 887272), {U128(1000u)}, std::nullopt};
  const AddressBytes unknown = unknown_sender();
  struct Case {
    std::string name;
    std::string data;
    RawUniswapV3Action want;
  };
  // Both spellings of a name give the same action, and unknown fields such as "extra" are ignored.
  // A null recipient counts as no recipient. zeroForOne 1 reads as true and "-0x10" reads as -16.
  // 2^160 + 1 keeps its low 160 bits, giving 1. Tick 8388608 (2^23) as a 24-bit pattern is
  // -8388608, and 0xffffff is -1. A 2^256 - 1 request saturates to `U128::max()`, "0b101" is 5,
  // "-0x3c" is -60 and "+1_0" is 10.
  const Case cases[] = {
      {"mint", mint_data, mint},
      {"Mint", mint_data, mint},
      // The decoder writes no recipient for burns: the unknown sender acts.
      {"burn", R"({"tickLower":-60,"tickUpper":60,"amount":5,"extra":[1,2]})",
       uniswap_v3::actions::RawBurn{from(unknown), ticks(-60, 60), {U128(5u)}}},
      {"swap", R"({"recipient":null,"zeroForOne":1,"amountSpecified":"-0x10","sqrtPriceLimitX96":"4295128740"})",
       uniswap_v3::actions::RawSwap{from(unknown), true, {I256(-16)}, uniswap_v3::actions::SimUint160Config{wide_int::U160(4295128740u)}}},
      // Limits of 2^160 and more keep their low 160 bits.
      {"Swap",
       R"({"zeroForOne":false,"amountSpecified":"+12","sqrtPriceLimitX96":"1461501637330902918203684832716283019655932542977"})",
       uniswap_v3::actions::RawSwap{from(unknown), false, {I256(12)}, uniswap_v3::actions::SimUint160Config{wide_int::U160(1u)}}},
      // Ticks are 24-bit patterns; requested amounts saturate at 2^128 - 1.
      {"collect",
       R"({"recipient":")" + std::string(kRecipient) +
           R"(","tickLower":8388608,"tickUpper":"0xffffff","amount0Requested":"115792089237316195423570985008687907853269984665640564039457584007913129639935","amount1Requested":"0b101"})",
       uniswap_v3::actions::RawCollect{from(recipient()), ticks(-8388608, -1),
                              uniswap_v3::actions::AmountRequested{{U128::max()}, {U128(5u)}}}},
      // Tick texts take a sign, a radix prefix and underscores; an empty text is 0.
      {"burn", R"({"tickLower":"-0x3c","tickUpper":"+1_0","amount":5})",
       uniswap_v3::actions::RawBurn{from(unknown), ticks(-60, 10), {U128(5u)}}},
      {"burn", R"({"tickLower":"","tickUpper":"0b1","amount":5})",
       uniswap_v3::actions::RawBurn{from(unknown), ticks(0, 1), {U128(5u)}}},
  };
  // ASSERT stops at the first unreadable row and shows its error. EXPECT compares the whole action
  // through its equality operator.
  for (const auto& c : cases) {
    auto raw = UniswapV3PoolCall::into_raw_action(row(c.name, c.data));
    ASSERT_TRUE(raw) << c.name << " " << c.data << ": " << raw.error().to_string();
    EXPECT_EQ(*raw, c.want) << c.name << " " << c.data;
  }
}

TEST(PoolCall, UnreadableRowsFailWithTheReaderTexts) {
  struct Case {
    std::string name;
    std::string data;
    std::string want;
  };
  // Names are case-sensitive. Ticks accept patterns up to 2^24 - 1 and down to -2^23, so 16777216
  // (2^24) overflows and -8388609 underflows. Each empty object reports the first required field
  // in declaration order. Amounts, unlike ticks, take no underscores, and they reject 2^128
  // instead of saturating as collect requests do. A short recipient "0x00aa" must fail, but with
  // no text checked.
  const Case cases[] = {
      {"MINT", "{}",
       "unknown variant `MINT`, expected one of `Mint`, `mint`, `Burn`, `burn`, `Swap`, `swap`, `Collect`, `collect`"},
      {"swap", R"({"zeroForOne":2,"amountSpecified":1,"sqrtPriceLimitX96":1})",
       "Invalid value for zero_for_one: must be 0 or 1"},
      {"swap", R"({"zeroForOne":"yes","amountSpecified":1,"sqrtPriceLimitX96":1})",
       "data did not match any variant of untagged enum ZeroForOneHelper"},
      {"mint", R"({"tickLower":16777216,"tickUpper":0,"amount":1})", "Invalid overflow value for I24"},
      {"mint", R"({"tickLower":-8388609,"tickUpper":0,"amount":1})", "Invalid underflow value for I24"},
      {"mint", R"({"tickLower":"1.5","tickUpper":0,"amount":1})", "invalid digit: ."},
      {"mint", R"({"tickLower":true,"tickUpper":0,"amount":1})",
       "invalid type: boolean `true`, expected a 256 bit signed integer"},
      {"mint", "{}", "missing field `amount`"},
      {"burn", R"({"amount":1,"tickLower":0})", "missing field `tickUpper`"},
      {"swap", "{}", "missing field `amountSpecified`"},
      {"collect", "{}", "missing field `amount0Requested`"},
      {"swap", "[]", "invalid type: sequence, expected struct variant UniswapV3PoolCall::Swap"},
      {"mint", R"({"amount":1,"amount":2,"tickLower":0,"tickUpper":1})", "duplicate field `amount`"},
      {"mint", R"({"amount":-1,"tickLower":0,"tickUpper":1})", "invalid type: integer `-1`, expected a 16 byte hex string"},
      {"mint", R"({"amount":"1_000","tickLower":0,"tickUpper":1})",
       "invalid value: string \"1_000\", expected a 16 byte hex string"},
      {"mint", R"({"amount":"12z","tickLower":0,"tickUpper":1})",
       "invalid value: string \"12z\", expected a 16 byte hex string"},
      {"mint", R"({"amount":"340282366920938463463374607431768211456","tickLower":0,"tickUpper":1})",
       "invalid value: string \"340282366920938463463374607431768211456\", expected a 16 byte hex string"},
      {"swap", R"({"zeroForOne":true,"amountSpecified":1.5,"sqrtPriceLimitX96":1})",
       "invalid type: floating point `1.5`, expected a signed 256-bit integer"},
      {"swap", R"({"recipient":"0x00aa","zeroForOne":true,"amountSpecified":1,"sqrtPriceLimitX96":1})", ""},
  };
  // An empty `want` checks only that the row fails.
  for (const auto& c : cases) {
    auto raw = UniswapV3PoolCall::into_raw_action(row(c.name, c.data));
    ASSERT_FALSE(raw) << c.name << " " << c.data;
    if (!c.want.empty()) {
      EXPECT_EQ(raw.error().to_string(), c.want) << c.name << " " << c.data;
    }
  }
}

TEST(PoolCall, ChunksBecomeRequestsInRowOrderOrFailWhole) {
  // The template supplies the protocol identifier and source that every request copies. Its
  // `sender` is overwritten on each row.
  uniswap_v3::actions::RequestTemplate tmpl{*types::IdentifierOrAddr::from_str("univ3_weth_usdc_500"),
                                   types::SharedStr("0x00000000000000000000000000000000000000bb"), std::nullopt,
                                   std::nullopt};
  // The rows carry different blocks and trace indexes (10/3, then 12/1), so the entries show that
  // each takes its own row's position.
  const std::vector<market::data::PoolCallRow> rows = {
      row("mint",
          R"({"recipient":")" + std::string(kRecipient) + R"(","tickLower":-60,"tickUpper":60,"amount":"1000"})", 10,
          3),
      row("burn", R"({"tickLower":-60,"tickUpper":60,"amount":"0"})", 12, 1),
  };
  auto entries = calls_to_requests(rows, tmpl);
  ASSERT_TRUE(entries) << entries.error().to_string();
  ASSERT_EQ(entries->size(), 2u);
  const auto& first = (*entries)[0];
  EXPECT_EQ(first.block, 10u);
  EXPECT_EQ(first.trace_index, 3u);
  EXPECT_EQ(first.request.protocol.as_str(), "univ3_weth_usdc_500");
  EXPECT_EQ(first.request.source.as_str(), "0x00000000000000000000000000000000000000bb");
  // The mint names a recipient, so that recipient becomes the request's sender.
  EXPECT_EQ(first.request.sender.bytes(), recipient());
  EXPECT_EQ(first.request.order, 0.0);
  // A non-null downcast shows that the payload holds a raw action, here the mint.
  const auto* payload = first.request.payload->downcast<uniswap_v3::actions::RawUniswapV3ActionPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->action.name(), "raw_mint");
  EXPECT_EQ((*entries)[1].request.sender.bytes(), unknown_sender());
  // The template keeps the sender of the last converted row, the burn's unknown sender.
  EXPECT_EQ(tmpl.sender, unknown_sender());

  // No rows is a success with no entries, not an error.
  auto none = calls_to_requests({}, tmpl);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // The first two rows are readable, yet the appended empty swap fails the whole call with that
  // row's error and returns no entries.
  std::vector<market::data::PoolCallRow> bad = rows;
  bad.push_back(row("swap", "{}"));
  auto failed = calls_to_requests(bad, tmpl);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "missing field `amountSpecified`");
}

}  // namespace
}  // namespace corvane::uniswap_v3::replay_generator
