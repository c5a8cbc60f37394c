/*
 * Tests the address book: deriving addresses from names, wallet creation and its log line,
 * repeated registration, refusal of colliding names, the JSON record form and its reader errors,
 * the debug form, and the byte order of addresses that the wallet map depends on.
 */
#include "ledger/address_book.h"
#include "ledger/address_book_forms.h"

#include "records/json.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logging/capture.h"

#include "ledger/simulator_test_support.h"

namespace corvane::ledger {
namespace {

using testing::ident;

// A wallet that is empty apart from its actor name, which the collision test reads back through
// actor_name.
Wallet wallet_of(std::string_view actor) { return Wallet({}, {}, {}, ident(actor)); }

// Expected addresses derived once outside this code base (an independent Xoshiro256++ /
// SplitMix64 written from their published definitions; abc is also the documented example).
TEST(AddressBook, AddressOfAName) {
  struct Case {
    std::string name;
    std::string_view address;
  };
  // The two 33-byte names differ from the 32-byte name only after byte 32, so all three expect one
  // address.
  const Case cases[] = {
      {"abc", "0xb1b100b143eb343a52d0d74c24762b261479c5cd"},
      {"alice", "0x1b1b569bc799682257848a97973a27ab021a4ca1"},
      {"bob", "0x373700370e2c3c48a736b9c68bc8b0f0988c4a0c"},
      {"\xe5\x90\x8d\xe5\x89\x8d", "0x52529e7f6d9ce3d30fc427ab3ca62e63541689fa"},  // UTF-8 bytes
      // The empty name seeds from the SplitMix64 expansion of 0, not from 32 zero bytes.
      {"", "0x613d918ceb77c7e6a058323d439fe7ffd3127d79"},
      // Only the first 32 bytes count.
      {std::string(32, 'a'), "0xc21216f3c08401ab70d36d2a8c509661392c983c"},
      {std::string(32, 'a') + "x", "0xc21216f3c08401ab70d36d2a8c509661392c983c"},
      {std::string(32, 'a') + "y", "0xc21216f3c08401ab70d36d2a8c509661392c983c"},
  };
  for (const auto& c : cases) {
    // to_hex gives lower-case digits, unlike the checksum form.
    EXPECT_EQ(AddressBook::address_of(c.name).to_hex(), c.address) << c.name;
  }
}

TEST(AddressBook, CreateWalletLogsTheChecksumAddress) {
  AddressBook book;
  logging::CaptureSink sink;
  // The returned address compares in lower-case hex, while the log message carries the mixed-case
  // checksum form of the same address.
  const auto addr = book.create_wallet(types::SharedStr("abc"), wallet_of("abc"));
  ASSERT_TRUE(addr);
  EXPECT_EQ(addr->to_hex(), "0xb1b100b143eb343a52d0d74c24762b261479c5cd");
  const auto events = sink.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event.level, logging::Level::Info);
  EXPECT_EQ(events[0].event.target, "simulator::address_book");
  EXPECT_EQ(events[0].event.message, "create wallet: actor:abc address:0xB1B100b143EB343A52d0d74C24762B261479C5Cd");
}

TEST(AddressBook, SecondCreateKeepsTheAddressAndReplacesTheWallet) {
  AddressBook book;
  const auto first = book.create_wallet(types::SharedStr("alice"), wallet_of("alice"));
  Wallet replacement = wallet_of("alice");
  replacement.mint_erc721(LPTokenUniv3{});
  // Registering the same name again returns the same address and overwrites the stored wallet, so
  // one wallet remains and it holds the minted token.
  const auto second = book.create_wallet(types::SharedStr("alice"), replacement);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(book.wallets.size(), 1u);
  ASSERT_NE(book.get_wallet(*first), nullptr);
  EXPECT_EQ(*book.get_wallet(*first), replacement);
  // An address derived for a name that was never registered finds no wallet.
  EXPECT_EQ(book.get_wallet(AddressBook::address_of("nobody")), nullptr);
}

// Two names with the same first 32 bytes derive one address: the second may not take over the
// first one's wallet.
TEST(AddressBook, CollidingNamesAreRefused) {
  AddressBook book;
  const std::string prefix(32, 'a');
  ASSERT_TRUE(book.create_wallet(types::SharedStr(prefix + "x"), wallet_of("x")));
  // Both names cut to the same 32 bytes, so the second derives the address the first already
  // holds.
  const auto clash = book.create_wallet(types::SharedStr(prefix + "y"), wallet_of("y"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().display(), "Address 0xC21216F3C08401Ab70d36d2A8C509661392C983c derived for actor " +
                                         prefix + "y already belongs to actor " + prefix + "x");
  // The refused name is not registered, and the first actor keeps its wallet.
  EXPECT_EQ(book.actor_addrs.size(), 1u);
  const auto* held = book.get_wallet(*EthAddr::from_str("0xc21216f3c08401ab70d36d2a8c509661392c983c"));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->actor_name.as_str(), "x");
}

}  // namespace
}  // namespace corvane::ledger

namespace corvane::ledger {
namespace {

TEST(AddressBookJson, RoundTripWithLowerCaseAddresses) {
  AddressBook book;
  Wallet alice({{*TokenSymbol::make(std::string_view("USDC")), *Decimal::parse("2")}},
               {{*TokenSymbol::make(std::string_view("USDC")),
                 TokenMetadata{SharedStr("USDC coin"), *TokenSymbol::make(std::string_view("USDC")), 6}}},
               {}, ident("abc"));
  ASSERT_TRUE(book.create_wallet(types::SharedStr("abc"), alice));
  // Addresses are written as lower-case texts both as the value in actor_addrs and as the key in
  // wallets.
  const std::string text = records::to_json(book);
  EXPECT_EQ(text,
            "{\"actor_addrs\":{\"abc\":\"0xb1b100b143eb343a52d0d74c24762b261479c5cd\"},\"wallets\":{"
            "\"0xb1b100b143eb343a52d0d74c24762b261479c5cd\":{\"holdings\":{\"USDC\":{\"type\":\"Unscaled\",\"value\":"
            "\"2000000\"}},\"tokens_metadata\":{\"USDC\":{\"name\":\"USDC coin\",\"symbol\":\"USDC\",\"decimals\":6}},"
            "\"erc721_tokens\":[],\"actor_name\":\"abc\",\"mapping_token_ids\":{},\"user_metadata_store\":{}}}}");
  // Reading the text back must give a book equal to the original, maps included.
  const auto back = records::from_json<AddressBook>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, book);
  // The reader also accepts the record as an array; here two empty maps give an empty book.
  const auto array = records::from_json<AddressBook>("[{},{}]");
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->wallets.empty());
}

TEST(AddressBookJson, ReaderErrors) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Covers a missing field, a repeated field, an invalid address as a map value and as a map key
  // (both reported with the address parse message), and a bare integer where a record is expected.
  const std::vector<Case> cases = {
      {"{\"actor_addrs\":{}}", "missing field `wallets`"},
      {"{\"actor_addrs\":{},\"actor_addrs\":{},\"wallets\":{}}", "duplicate field `actor_addrs`"},
      {"{\"actor_addrs\":{\"a\":\"0x12\"},\"wallets\":{}}", types::EthAddrParseError(types::SharedStr("0x12")).display()},
      {"{\"actor_addrs\":{},\"wallets\":{\"bob\":{}}}", types::EthAddrParseError(types::SharedStr("bob")).display()},
      {"1", "invalid type: integer `1`, expected struct AddressBook"},
  };
  for (const auto& c : cases) {
    const auto got = records::from_json<AddressBook>(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().message(), c.message) << c.text;
  }
}

TEST(AddressBookDebug, RecordForm) {
  AddressBook book;
  EXPECT_EQ(book.debug(), "AddressBook { actor_addrs: {}, wallets: {} }");
  ASSERT_TRUE(book.create_wallet(types::SharedStr("abc"), wallet_of("abc")));
  EXPECT_THAT(book.debug(), ::testing::StartsWith("AddressBook { actor_addrs: {SharedStr(\"abc\"): "
                                                  "0xb1b100b143eb343a52d0d74c24762b261479c5cd}, wallets: "
                                                  "{0xb1b100b143eb343a52d0d74c24762b261479c5cd: Wallet { "));
}

// Addresses order by their bytes, first byte first, whichever of the three words (bytes 0-7,
// 8-15, 16-19) holds the first difference; bytes compare unsigned (0x80 above 0x7f).
TEST(EthAddrOrder, ByteOrder) {
  // Builds an address that is zero except for the listed byte positions.
  auto addr = [](std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
    AddressBytes b{};
    for (auto [i, v] : set) b[i] = v;
    return EthAddr(b);
  };
  struct Case {
    EthAddr lower, higher;
  };
  // Each pair tests a different word boundary; for example {7:1, 8:0xff} sorts below {7:2} because
  // byte 7 decides before byte 8 is reached.
  const Case cases[] = {
      {addr({}), addr({{19, 1}})},
      {addr({{0, 0x7f}}), addr({{0, 0x80}})},
      {addr({{7, 1}, {8, 0xff}}), addr({{7, 2}})},
      {addr({{8, 1}, {19, 0xff}}), addr({{8, 2}})},
      {addr({{15, 0xff}}), addr({{0, 1}})},
      {addr({{16, 0x01}, {19, 0xff}}), addr({{16, 0x02}})},
      {addr({{18, 0xff}}), addr({{17, 0x01}})},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.lower < c.higher) << c.lower.to_hex() << " " << c.higher.to_hex();
    EXPECT_TRUE(c.higher > c.lower);
    EXPECT_FALSE(c.lower == c.higher);
    // Comparing an address with itself must report equivalence.
    EXPECT_TRUE((c.lower <=> c.lower) == 0);
  }
  // The wallet map iterates in that order.
  AddressBook::Wallets wallets;
  for (const Case& c : cases) {
    // Higher keys go in before lower ones, so a sorted result shows that iteration follows key
    // order, not insertion order.
    wallets.emplace(c.higher, Wallet{});
    wallets.emplace(c.lower, Wallet{});
  }
  // Every text is "0x" and 40 fixed-width digits, with ASCII digits below letters, so string order
  // matches byte order.
  std::vector<std::string> keys;
  for (const auto& [a, w] : wallets) keys.push_back(a.to_hex());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));  // lower-case hex sorts as the bytes
}

}  // namespace
}  // namespace corvane::ledger
