/*
 * Checks the direct reading of a generic "swap" payload against the general reading of the same
 * payload's document. For each case, the test first asserts whether `simple_user_swap` answers.
 * Where it does, the test builds the payload's document, reads it with `read_user_or_raw`, and
 * requires the same user action from both, as a value and as debug text. Cases where the direct
 * reading gives nothing are not compared, since the general reading decides those.
 */
#include "protocols/uniswap_v3/actions/generic_swap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/uniswap_v3/actions/action_payloads.h"

namespace corvane::uniswap_v3::actions {
namespace {

// Builds a payload from literal names. Each name must make a valid identifier, because the results
// of `make` are dereferenced unchecked; `insert_or_assign` keeps the last value of a repeated key.
ledger::GenericPayload payload(std::string_view name, std::vector<std::pair<std::string_view, records::Content>> args) {
  ledger::GenericArgs map;
  for (auto& [key, value] : args) map.insert_or_assign(*types::Identifier::make(key), std::move(value));
  return ledger::GenericPayload(*types::Identifier::make(name), std::move(map));
}

// Where the direct reading answers, the general reading of the payload's document gives the same
// user action; where it does not, the general reading is left to decide.
TEST(GenericSwap, SameActionAsTheDocumentReading) {
  using records::Content;
  struct Case {
    std::string label;
    ledger::GenericPayload payload;
    // Expected outcome of `simple_user_swap` alone. The negative integer, exponent and "NaN" texts
    // read directly. The float, the bad or non-UTF-8 texts, the null, a second argument (even
    // "from"), an unknown key and any other payload name do not.
    bool direct;  // the direct reading answers
  };
  const std::vector<Case> cases = {
      {"amount0_in text", payload("swap", {{"amount0_in", Content("0.01")}}), true},
      {"amount1_in text", payload("swap", {{"amount1_in", Content("20")}}), true},
      {"amount0_out text", payload("swap", {{"amount0_out", Content("1.500")}}), true},
      {"amount1_out unsigned", payload("swap", {{"amount1_out", Content(std::uint64_t{7})}}), true},
      {"amount0_in negative", payload("swap", {{"amount0_in", Content(std::int64_t{-3})}}), true},
      {"amount1_in exponent", payload("swap", {{"amount1_in", Content("1e3")}}), true},
      {"amount0_in NaN text", payload("swap", {{"amount0_in", Content("NaN")}}), true},
      {"float", payload("swap", {{"amount0_in", Content(0.5)}}), false},
      {"not a number", payload("swap", {{"amount0_in", Content("abc")}}), false},
      {"invalid UTF-8", payload("swap", {{"amount0_in", Content(std::string("\xff"))}}), false},
      {"null", payload("swap", {{"amount0_in", Content()}}), false},
      {"two amounts", payload("swap", {{"amount0_in", Content("1")}, {"amount1_in", Content("2")}}), false},
      {"with from", payload("swap", {{"amount0_in", Content("1")}, {"from", Content("0x0000000000000000000000000000000000000001")}}), false},
      {"price limit key", payload("swap", {{"price_limit", Content("1")}}), false},
      {"no arguments", payload("swap", {}), false},
      {"raw swap", payload("raw_swap", {{"amount0_in", Content("1")}}), false},
      {"mint", payload("mint", {{"amount0_in", Content("1")}}), false},
  };
  for (const auto& c : cases) {
    const auto swap = simple_user_swap(c.payload);
    // Wraps the bare swap in the full action type so that it compares with the user alternative
    // that the general reading returns.
    const auto direct = swap ? std::optional<PyUniswapV3Action>(*swap) : std::nullopt;
    ASSERT_EQ(direct.has_value(), c.direct) << c.label;
    if (!direct) continue;
    // The document is produced by the payload's own JSON form, so the comparison also covers how
    // each amount kind is written and read back.
    auto general = read_user_or_raw(c.payload.to_json_value());
    ASSERT_TRUE(general.has_value()) << c.label;
    // The general reading may answer with a raw action instead; a null here means it did not give
    // a user action for a case the direct reading accepted.
    const auto* user = std::get_if<PyUniswapV3Action>(&*general);
    ASSERT_NE(user, nullptr) << c.label;
    EXPECT_EQ(*direct, *user) << c.label << ": " << direct->debug() << " vs " << user->debug();
    // Debug texts are compared as well, so fields that the equality operator may not distinguish
    // still have to match in their printed form.
    EXPECT_EQ(direct->debug(), user->debug()) << c.label;
  }
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
