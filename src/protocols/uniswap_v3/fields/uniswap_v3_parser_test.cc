/*
 * Tests the Uniswap V3 field parser against a pool whose whitelist is USDC then WETH, so USDC is
 * token index 0 and WETH is index 1. Each table-driven test parses metric-name text through the
 * same path the registry uses and checks either the field and its canonical text, or the exact
 * error report. The later tests call parse_field directly with hand-built identifiers to check
 * error kinds and causes. The last test checks identity, debug output and cloning, and that
 * writing a field the parser cannot have made throws.
 */
#include "protocols/uniswap_v3/fields/uniswap_v3_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/actor_any_protocol_field.h"

namespace corvane::uniswap_v3::fields {
namespace {

using F = FieldUniswapV3;
using corvane::fields::ComposedIdentifier;
using corvane::fields::DynField;

// Dereferenced unchecked: both symbols are valid token symbols, so for_pool holds a value here.
UniswapV3Parser usdc_weth() { return *UniswapV3Parser::for_pool("USDC", "WETH"); }

// Parses the field part of a metric name, as the registry hands it over.
tl::expected<DynField, corvane::fields::ErrorReport> parse(const UniswapV3Parser& parser, std::string_view text) {
  // Text that fails to parse as an identifier throws instead of returning, so a typo in a test
  // case cannot pass as an expected parser error.
  auto identifier = ComposedIdentifier::parse(text);
  if (!identifier) throw std::invalid_argument("bad test name: " + identifier.error().display());
  // The field name is the identifier's last component, with the whole identifier carrying the
  // options.
  return parser.parse_field(identifier->components.back(), *identifier);
}

TEST(UniswapV3Parser, ReadsAndWritesEveryVariant) {
  struct Case {
    std::string_view text;
    F field;
    std::string_view canonical;
  };
  // Canonical text always names the token option, so positional input such as {"USDC"} is written
  // back as token="USDC".
  const std::vector<Case> cases{
      {"dex_spot", F::dex_spot(), "dex_spot"},
      {"liquidity", F::liquidity(), "liquidity"},
      {"total_volume_numeraire", F::total_volume_numeraire(), "total_volume_numeraire"},
      {R"(total_volume:{token="WETH"})", F::total_volume(WhitelistIndex{1}), R"(total_volume:{token="WETH"})"},
      {R"(total_volume:{"USDC"})", F::total_volume(WhitelistIndex{0}), R"(total_volume:{token="USDC"})"},
      {R"(total_holdings:{"WETH"})", F::total_holdings(WhitelistIndex{1}), R"(total_holdings:{token="WETH"})"},
      {"total_fees", F::total_fees(std::nullopt), "total_fees"},
      {R"(total_fees:{token="WETH"})", F::total_fees(WhitelistIndex{1}), R"(total_fees:{token="WETH"})"},
      {R"(total_fees:{"WETH"})", F::total_fees(WhitelistIndex{1}), R"(total_fees:{token="WETH"})"},
      {"total_value_locked", F::total_value_locked(), "total_value_locked"},
      {"current_tick", F::current_tick(), "current_tick"},
      {R"(tick_liquidity_net:{tick="100"})", F::tick_liquidity_net(types::SharedStr("100")),
       R"(tick_liquidity_net:{tick="100"})"},
      // The tick is only read as a number when the field is evaluated.
      {R"(tick_liquidity_net:{tick="not a tick"})", F::tick_liquidity_net(types::SharedStr("not a tick")),
       R"(tick_liquidity_net:{tick="not a tick"})"},
      // A repeated key keeps its last value.
      {R"(total_fees:{token="USDC", token="WETH"})", F::total_fees(WhitelistIndex{1}), R"(total_fees:{token="WETH"})"},
  };
  const auto parser = usdc_weth();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto field = parse(parser, c.text);
    // ASSERT returns from the whole test, so the first unparsable case also skips every case after
    // it.
    ASSERT_TRUE(field.has_value()) << field.error().alternate();
    EXPECT_EQ(*field, DynField::make<F>(c.field)) << field->debug();
    EXPECT_EQ(parser.field_text(*field), c.canonical);
    // The canonical text reads back as the same field.
    const auto again = parse(parser, parser.field_text(*field));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *field);
  }
}

TEST(UniswapV3Parser, RefusesWithTheFirstFailingCheck) {
  struct Case {
    std::string_view text;
    std::string_view display;    // the report's own text
    std::string_view alternate;  // the whole chain, when it has a cause
  };
  // The display is only the report's top text; the alternate, holding the cause chain, is compared
  // only where the case gives one.
  const std::vector<Case> cases{
      {"spot", "Unknown field spot", ""},
      {"Dex_spot", "Unknown field Dex_spot", ""},
      {R"(dex_spot:{x="1", a="2"})", "Unknown named parameter a: 2", ""},
      {R"(current_tick:{"5"})", "Unknown positional parameter 0: 5", ""},
      {R"(liquidity:{"5", x="1"})", "Unknown named parameter x: 1", ""},
      {"total_volume", "Missing named positional parameter token(0)", ""},
      {"total_holdings", "Missing named positional parameter token(0)", ""},
      {R"(total_volume:{"USDC", token="WETH"})", "Duplicate parameter token: WETH and USDC at position 0", ""},
      {R"(total_fees:{"USDC", token="WETH"})", "Duplicate parameter token: WETH and USDC at position 0", ""},
      {R"(total_fees:{token="DAI"})", "Error in option token:", "Error in option token:: Symbol DAI is not allowed here"},
      {R"(total_volume:{"weth"})", "Error in option token:", "Error in option token:: Symbol weth is not allowed here"},
      // The token is looked up before left-over options are reported.
      {R"(total_volume:{"DAI", "x"})", "Error in option token:", "Error in option token:: Symbol DAI is not allowed here"},
      {R"(total_holdings:{"WETH", "x"})", "Unknown positional parameter 1: x", ""},
      {R"(total_fees:{token="WETH", b="1", a="2"})", "Unknown named parameter a: 2", ""},
      {R"(total_fees:{"x", "y"})", "Error in option token:", "Error in option token:: Symbol x is not allowed here"},
      {R"(tick_liquidity_net:{"100"})", "Missing named parameter tick", ""},
      {"tick_liquidity_net", "Missing named parameter tick", ""},
      {R"(tick_liquidity_net:{"100", tick="100"})", "Unknown positional parameter 0: 100", ""},
      {R"(tick_liquidity_net:{tick="100", z="1", "100"})", "Unknown named parameter z: 1", ""},
  };
  const auto parser = usdc_weth();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto field = parse(parser, c.text);
    // If parsing wrongly succeeds, the debug text of the unexpected field is printed.
    ASSERT_FALSE(field.has_value()) << field->debug();
    EXPECT_EQ(field.error().display(), c.display);
    if (!c.alternate.empty()) {
      EXPECT_EQ(field.error().alternate(), c.alternate);
    }
  }
}

TEST(UniswapV3Parser, KindsOfErrors) {
  const auto parser = usdc_weth();
  // An empty identifier, with no components and no options, lets parse_field be called without
  // going through the text parser.
  const ComposedIdentifier none{};
  const auto empty = parser.parse_field("", none);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().display(), "Unknown field ");
  // The report must hold an UnknownField value, not merely display like one.
  ASSERT_NE(empty.error().get_if<corvane::fields::UnknownField>(), nullptr);

  const auto missing = parser.parse_field("tick_liquidity_net", none);
  ASSERT_FALSE(missing.has_value());
  const auto* parameter = missing.error().get_if<corvane::fields::ParameterError>();
  ASSERT_NE(parameter, nullptr);
  // Absent options give a ParameterError of the MissingNamedParameter kind, not a whitelist error.
  EXPECT_NE(parameter->get_if<corvane::fields::ParameterError::MissingNamedParameter>(), nullptr);

  // A text that is no token symbol fails the symbol check, under the same context.
  const ComposedIdentifier slash{{"total_fees"}, {"USDC/WETH"}, {}};
  const auto bad = parser.parse_field("total_fees", slash);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "Error in option token:");
  ASSERT_NE(bad.error().cause(), nullptr);
  // Only checks that the cause mentions the slash, leaving the exact symbol-check wording free.
  EXPECT_NE(bad.error().cause()->display().find('/'), std::string::npos) << bad.error().cause()->display();
}

TEST(UniswapV3Parser, IdentityDebugAndForeignFields) {
  const auto parser = usdc_weth();
  EXPECT_EQ(parser.type_tag(), "UniswapV3Parser");
  // The whitelist is printed in token0, token1 order.
  EXPECT_EQ(parser.debug(),
            R"(UniswapV3Parser { whitelist: Whitelist([TokenSymbol(SharedStr("USDC")), TokenSymbol(SharedStr("WETH"))]) })");
  // The clone is used through the base FieldParser interface; its equal debug text shows it kept
  // the same whitelist.
  const auto copy = parser.clone();
  EXPECT_EQ(copy->debug(), parser.debug());

  // A field of another kind must make field_text throw with this exact message instead of writing
  // anything.
  const auto foreign = DynField::make<corvane::fields::ActorAnyProtocolField>(corvane::fields::ActorAnyProtocolField::Kind::Pnl);
  try {
    (void)parser.field_text(foreign);
    FAIL() << "a foreign field was written";
  } catch (const corvane::fields::FieldInvariantError& e) {
    EXPECT_STREQ(e.what(), "Parser was switched during runtime");
  }
  // Index 2 is past the two-entry whitelist (indices 0 and 1), so writing this field is also an
  // invariant failure.
  const auto beyond = DynField::make<F>(F::total_volume(WhitelistIndex{2}));
  EXPECT_THROW((void)parser.field_text(beyond), corvane::fields::FieldInvariantError);
}

}  // namespace
}  // namespace corvane::uniswap_v3::fields
