/*
 * Tests how TxRequest is written and read as JSON, MessagePack and YAML, and also covers copying,
 * debug text and the payload registry. swap_request builds one fixed request, and kSwapJson is its
 * exact JSON text; most tests either compare against that text or round-trip through it. The
 * writer must keep field and argument order. The reader must accept reordered keys, the positional
 * array form and extra keys. Every failure must carry an exact, position-free message.
 */
#include "ledger/tx_request.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ledger/simulator_test_support.h"

namespace corvane::ledger {
namespace {

using testing::ident;

// The arguments go in as zeta then alpha, which is not alphabetical, so the tests can tell whether
// insertion order was kept or the keys were sorted. The default order of 1.0 is the value
// kSwapJson expects.
TxRequest swap_request(double order = 1.0) {
  GenericArgs args;
  args.insert_or_assign(ident("zeta"), records::Content(std::uint64_t{5}));
  args.insert_or_assign(ident("alpha"), records::Content("x"));
  return TxRequest(ident("uni"), types::SharedStr("gen"), *EthAddr::from_str("0x00000000000000000000000000000000000000ab"),
                   order, std::make_unique<GenericPayload>(ident("swap"), std::move(args)));
}

// The payload is externally tagged by its type name. The order field is written as 1.0 rather than
// 1, and args appear in insertion order.
constexpr std::string_view kSwapJson =
    "{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
    "\"order\":1.0,\"payload\":{\"GenericPayload\":{\"name\":\"swap\",\"args\":{\"zeta\":5,\"alpha\":\"x\"}}}}";

// Writing the text that was read back must give the same bytes again. The first argument must
// still be zeta, so the reader keeps insertion order instead of sorting.
TEST(TxRequest, JsonKeysInDeclarationOrderAndArgumentsInInsertionOrder) {
  const std::string text = tx_request_to_json(swap_request());
  EXPECT_EQ(text, kSwapJson);
  const auto back = tx_request_from_json(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(tx_request_to_json(*back), text);
  const auto* payload = back->payload->downcast<GenericPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->args.at_index(0).first.as_str(), "zeta");
}

TEST(TxRequest, ReaderAcceptsOtherOrdersListsAndExtraKeys) {
  // The first text has its keys reversed, an upper-case sender, an integer order and an unknown
  // key with a nested value. The second is the positional array form, with the payload also given
  // as an array. Both must read to the same request.
  const std::vector<std::string> texts = {
      "{\"payload\":{\"GenericPayload\":{\"args\":{},\"name\":\"swap\"}},\"order\":2,\"sender\":"
      "\"0x00000000000000000000000000000000000000AB\",\"source\":\"gen\",\"protocol\":\"uni\",\"extra\":[1,{}]}",
      "[\"uni\",\"gen\",\"0x00000000000000000000000000000000000000ab\",2,{\"GenericPayload\":[\"swap\",{}]}]",
  };
  for (const auto& text : texts) {
    const auto got = tx_request_from_json(text);
    ASSERT_TRUE(got) << text << ": " << got.error().to_string();
    EXPECT_EQ(got->order, 2.0);
    // The sender is read in upper case but always comes back from to_hex in lower case.
    EXPECT_EQ(got->sender.to_hex(), "0x00000000000000000000000000000000000000ab");
    EXPECT_EQ(got->payload->type_name(), "GenericPayload");
  }
}

// message() leaves out the position, so each case can be compared as a fixed string.
TEST(TxRequest, ReaderErrors) {
  struct Case {
    std::string text;
    std::string message;  // without the position
  };
  // The last two messages come from Identifier::make and EthAddrParseError, so they follow those
  // types' own texts. In the bad-sender case the payload is also invalid ({}), yet the sender
  // error is the one expected, so fields are read in order and the first failure wins.
  const std::vector<Case> cases = {
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":1}",
       "missing field `payload`"},
      {"{\"protocol\":\"uni\",\"protocol\":\"uni\"}", "duplicate field `protocol`"},
      {"[\"uni\",\"gen\",\"0x00000000000000000000000000000000000000ab\",2]",
       "invalid length 4, expected struct TxRequest with 5 elements"},
      {"5", "invalid type: integer `5`, expected struct TxRequest"},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":1,\"payload\":{\"Nope\":{}}}",
       "unknown variant `Nope`, expected one of `GenericPayload`, `PyObject`, `PyUniswapV3Action`, "
       "`RawUniswapV3Action`"},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":1,\"payload\":{}}",
       "expected externally tagged dyn TxRequestPayload"},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":null,\"payload\":{\"GenericPayload\":[\"swap\",{}]}}",
       "invalid type: null, expected f64"},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":1,\"payload\":{\"GenericPayload\":{\"name\":\"swap\"}}}",
       "missing field `args`"},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":1,\"payload\":{\"GenericPayload\":[\"swap\"]}}",
       "invalid length 1, expected struct GenericPayload with 2 elements"},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
       "\"order\":1,\"payload\":{\"GenericPayload\":{\"name\":\"swap\",\"args\":{\"1a\":1}}}}",
       types::Identifier::make(std::string_view("1a")).error().display()},
      {"{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0xab\",\"order\":1,\"payload\":{}}",
       types::EthAddrParseError(types::SharedStr("0xab")).display()},
  };
  for (const auto& c : cases) {
    const auto got = tx_request_from_json(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
}

// NaN and infinity are both written as null, and the default reader rejects null for a float. With
// null_float_as_nan the null reads back as NaN, so an infinite order returns as NaN, not infinity.
TEST(TxRequest, NonFiniteOrderIsWrittenAsNull) {
  for (double order : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    const std::string text = tx_request_to_json(swap_request(order));
    EXPECT_THAT(text, ::testing::HasSubstr("\"order\":null"));
    EXPECT_FALSE(tx_request_from_json(text));
    // Our own reader of our own files takes the null back as NaN.
    const auto back = tx_request_from_json(text, records::ReadOptions{.null_float_as_nan = true});
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_TRUE(std::isnan(back->order));
  }
  const std::string negative_zero = tx_request_to_json(swap_request(-0.0));
  // Negative zero keeps its sign bit through a write and a default read.
  EXPECT_TRUE(std::signbit(tx_request_from_json(negative_zero)->order));
}

// One bad element makes the whole list fail, and the error carries that element's own message.
TEST(TxRequest, ListOfRequests) {
  const std::string text = "[" + std::string(kSwapJson) + "," + std::string(kSwapJson) + "]";
  const auto got = tx_requests_from_json(text);
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->size(), 2u);
  const auto bad = tx_requests_from_json("[" + std::string(kSwapJson) + ",5]");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid type: integer `5`, expected struct TxRequest");
}

TEST(TxRequest, MessagePackRoundTrip) {
  const TxRequest request = swap_request();
  // from_msgpack takes no layout argument, so the same reader must accept both the named and the
  // positional encoding.
  for (auto layout : {records::MsgpackLayout::Named, records::MsgpackLayout::Positional}) {
    const auto bytes = records::to_msgpack(request, layout);
    const auto back = records::from_msgpack<TxRequest>(bytes);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(tx_request_to_json(*back), kSwapJson);
  }
}

// Adding an argument to the copy leaves the original at 2 entries, so copying a request
// deep-copies its payload. The source string is still shared: same_buffer holds.
TEST(TxRequest, CopyCopiesThePayload) {
  const TxRequest first = swap_request();
  TxRequest copy = first;
  copy.payload->downcast_mut<GenericPayload>()->args.insert_or_assign(ident("more"), records::Content());
  EXPECT_EQ(first.payload->downcast<GenericPayload>()->args.size(), 2u);
  EXPECT_EQ(copy.payload->downcast<GenericPayload>()->args.size(), 3u);
  EXPECT_TRUE(copy.source.same_buffer(first.source));
}

// The protocol part is built from IdentifierOrAddr's own debug text instead of a fixed string.
// Floats print with ".0", and args keep insertion order.
TEST(TxRequest, DebugText) {
  EXPECT_EQ(swap_request().debug(),
            "TxRequest { protocol: " + types::IdentifierOrAddr(ident("uni")).debug() +
                ", source: SharedStr(\"gen\"), sender: EthAddr(0x00000000000000000000000000000000000000ab), order: "
                "1.0, payload: GenericPayload { name: Identifier(SharedStr(\"swap\")), args: "
                "{Identifier(SharedStr(\"zeta\")): Number(5), Identifier(SharedStr(\"alpha\")): String(\"x\")} } }");
}

// to_json_value gives only the payload body, without the type tag. The registry lists four kinds
// in the order shown by the unknown-variant message. install_payload_readers refuses a kind that
// is not registered. PyObject is registered but has no reader installed, so reading it fails with
// its own message.
TEST(TxRequest, PayloadJsonValueAndRegistry) {
  const TxRequest request = swap_request();
  const auto value = request.payload->to_json_value();
  EXPECT_EQ(records::to_json(value), "{\"name\":\"swap\",\"args\":{\"zeta\":5,\"alpha\":\"x\"}}");
  const auto kinds = payload_kinds();
  ASSERT_EQ(kinds.size(), 4u);
  EXPECT_EQ(kinds[0].name, "GenericPayload");
  EXPECT_EQ(kinds[3].name, "RawUniswapV3Action");
  EXPECT_FALSE(install_payload_readers(PayloadKind{"Unknown"}));
  // A registered kind whose component has not installed its readers cannot be read.
  const auto got = tx_request_from_json(
      "{\"protocol\":\"uni\",\"source\":\"gen\",\"sender\":\"0x00000000000000000000000000000000000000ab\","
      "\"order\":1,\"payload\":{\"PyObject\":{}}}");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "payload kind PyObject is not available in this build");
}

}  // namespace
}  // namespace corvane::ledger

#include "records/yaml.h"

namespace corvane::ledger {
namespace {

// The integer 3 reads as the float 3.0, and the YAML flow mapping for args keeps its written order
// (zeta first). The sender is quoted so that YAML reads it as a string.
TEST(TxRequest, ReadFromYaml) {
  const auto got = records::from_yaml<TxRequest>(
      "protocol: uni\n"
      "source: gen\n"
      "sender: '0x00000000000000000000000000000000000000ab'\n"
      "order: 3\n"
      "payload:\n"
      "  GenericPayload:\n"
      "    name: swap\n"
      "    args: {zeta: 5, alpha: x}\n");
  ASSERT_TRUE(got) << got.error().to_string();
  EXPECT_EQ(got->order, 3.0);
  const auto* payload = got->payload->downcast<GenericPayload>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->args.size(), 2u);
  EXPECT_EQ(payload->args.at_index(0).first.as_str(), "zeta");
}

}  // namespace
}  // namespace corvane::ledger
