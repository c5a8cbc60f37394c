/*
 * Tests the Uniswap V3 actor-field parser from several directions. Table cases hand a
 * ComposedIdentifier straight to parse_field and compare either the canonical text that field_text
 * writes back or the error's display and full chain. Other tests go through
 * ComposedIdentifier::parse and through a built SimulatorRegistry, which prefixes actor and pool
 * id to the parser's text. The remaining tests compare parsed members with factory-built fields,
 * round-trip every kind through its text, check that foreign fields and out-of-range token indices
 * throw FieldInvariantError, and check type_tag, debug and clone. Every test uses the whitelist
 * from usdc_weth, so index 0 is USDC and index 1 is WETH.
 */
#include "protocols/uniswap_v3/actor_fields/actor_parser.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fields/common_field.h"
#include "fields/registry.h"
#include "fields/test_names.h"
#include "types/token_symbol.h"

namespace corvane::uniswap_v3::actor_fields {
namespace {

using corvane::fields::testing_names::name_of;
using Field = FieldActorUniswapV3;
using Kind = Field::Kind;

// The result of Whitelist::make is dereferenced without a check, so this helper relies on both
// symbols being accepted.
ActorUniswapV3Parser usdc_weth() { return ActorUniswapV3Parser(*corvane::fields::Whitelist::make({"USDC", "WETH"})); }

// One table row. When ok is true, expected is compared with field_text of the parsed field;
// otherwise it is compared with the error's display(), which omits the cause.
struct ParseCase {
  std::string title;
  corvane::fields::ComposedIdentifier identifier;  // the last component is the name handed to the parser
  std::string expected;                   // the canonical text, or the error's display text
  bool ok;
  // When non-empty, compared with alternate(), which appends each cause after ": ". For example,
  // display "Error in option token:" becomes "Error in option token:: Symbol DAI is not allowed
  // here".
  std::string chain = {};                 // the error's whole chain, when it has a cause
};

TEST(ActorUniswapV3Parser, ParsesAndWritesTheCanonicalText) {
  const auto parser = usdc_weth();
  // Taken from TokenSymbol itself, so the expected chain follows whatever TokenSymbol reports for
  // "A/B" instead of a copied string.
  const std::string not_a_symbol = types::TokenSymbol::make(std::string_view("A/B")).error().display();
  // Some rows pin the binding order. "unknown name hides options" shows the name check runs first.
  // "token lookup before leftovers" shows that a failed whitelist lookup is reported ahead of the
  // surplus option zz. "missing position before leftovers" shows that the missing position is
  // reported ahead of both x and p. "shorter name first" reports "a" because it sorts before "ab".
  const std::vector<ParseCase> cases = {
      // Names are exact.
      {"bare name", name_of({"alice", "pool", "in_range"}), "in_range", true},
      {"every kind without options", name_of({"fees_collected"}), "fees_collected", true},
      {"letter case", name_of({"In_range"}), "Unknown field In_range", false},
      {"empty name", name_of({""}), "Unknown field ", false},
      {"pool field name", name_of({"dex_spot"}), "Unknown field dex_spot", false},
      {"unknown name hides options", name_of({"nope"}, {"x"}, {{"y", "1"}}), "Unknown field nope", false},
      // The position.
      {"liquidity needs a position", name_of({"liquidity"}), "Missing named parameter position", false},
      {"liquidity with a position", name_of({"liquidity"}, {}, {{"position", "lp1"}}), "liquidity:{position=\"lp1\"}", true},
      {"empty label", name_of({"liquidity"}, {}, {{"position", ""}}), "liquidity:{position=\"\"}", true},
      {"label taken as written", name_of({"net_position"}, {}, {{"position", "a b\"c"}}), "net_position:{position=\"a b\"c\"}", true},
      {"later value of a repeated option wins", name_of({"in_range"}, {}, {{"position", "a"}, {"position", "b"}}),
       "in_range:{position=\"b\"}", true},
      {"position is never positional", name_of({"liquidity"}, {"lp1"}), "Missing named parameter position", false},
      {"positional on a label-only kind", name_of({"net_position"}, {"lp1"}, {{"position", "lp1"}}),
       "Unknown positional parameter 0: lp1", false},
      // The token.
      {"token_amount needs a token", name_of({"token_amount"}, {}, {{"position", "lp1"}}),
       "Missing named positional parameter token(0)", false},
      {"token by name, position first in the text", name_of({"token_amount"}, {}, {{"token", "USDC"}, {"position", "lp1"}}),
       "token_amount:{position=\"lp1\", token=\"USDC\"}", true},
      {"token by name, other order", name_of({"token_amount"}, {}, {{"position", "lp1"}, {"token", "USDC"}}),
       "token_amount:{position=\"lp1\", token=\"USDC\"}", true},
      {"token by position", name_of({"token_amount"}, {"USDC"}, {{"position", "lp1"}}),
       "token_amount:{position=\"lp1\", token=\"USDC\"}", true},
      {"token without position", name_of({"token_amount"}, {"WETH"}), "token_amount:{token=\"WETH\"}", true},
      {"token both ways", name_of({"token_amount"}, {"USDC"}, {{"token", "WETH"}}),
       "Duplicate parameter token: WETH and USDC at position 0", false},
      {"second positional", name_of({"token_amount"}, {"USDC", "WETH"}), "Unknown positional parameter 1: WETH", false},
      {"token not in the pool", name_of({"token_amount"}, {"DAI"}), "Error in option token:", false,
       "Error in option token:: Symbol DAI is not allowed here"},
      {"token that is no symbol", name_of({"fees_collected"}, {}, {{"token", "A/B"}}), "Error in option token:", false,
       "Error in option token:: " + not_a_symbol},
      {"token lookup before leftovers", name_of({"token_amount"}, {"DAI"}, {{"zz", "1"}}),
       "Error in option token:", false, "Error in option token:: Symbol DAI is not allowed here"},
      {"fees without token", name_of({"fees_not_collected"}, {}, {{"position", "lp1"}}), "fees_not_collected:{position=\"lp1\"}",
       true},
      {"fees with token", name_of({"fees_collected"}, {"WETH"}), "fees_collected:{token=\"WETH\"}", true},
      {"total_fees takes no token", name_of({"total_fees"}, {}, {{"token", "WETH"}}), "Unknown named parameter token: WETH",
       false},
      {"total_fees takes no positional token", name_of({"total_fees"}, {"WETH"}), "Unknown positional parameter 0: WETH",
       false},
      // Leftovers: named (smallest name first) before positional.
      {"two surplus names", name_of({"in_range"}, {}, {{"zeta", "1"}, {"alpha", "2"}}), "Unknown named parameter alpha: 2",
       false},
      {"shorter name first", name_of({"in_range"}, {}, {{"ab", "1"}, {"a", "2"}}), "Unknown named parameter a: 2", false},
      {"named before positional", name_of({"in_range"}, {"p"}, {{"x", "1"}}), "Unknown named parameter x: 1", false},
      {"missing position before leftovers", name_of({"liquidity"}, {"p"}, {{"x", "1"}}), "Missing named parameter position",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // The parser receives the identifier's last component as its name, as the registry passes it.
    auto field = parser.parse_field(c.identifier.components.back(), c.identifier);
    // ASSERT returns from the whole test function, so one mismatch ends the remaining cases too;
    // SCOPED_TRACE names the failing row.
    ASSERT_EQ(field.has_value(), c.ok);
    if (field) {
      // Successful parses are checked here only through their canonical text; ParsedMembers checks
      // the members themselves.
      EXPECT_EQ(parser.field_text(*field), c.expected);
      continue;
    }
    EXPECT_EQ(field.error().display(), c.expected);
    if (!c.chain.empty()) {
      EXPECT_EQ(field.error().alternate(), c.chain);
    }
  }
}

// Through the metric-name grammar, as the registry hands names to the parser.
TEST(ActorUniswapV3Parser, CanonicalTextWhateverTheOptionOrder) {
  const auto parser = usdc_weth();
  // Three spellings of one field: named options in either order, and the token given positionally.
  // All must give one text with position before token, because options are written sorted by name.
  const std::string_view texts[] = {
      "alice.pool_a.token_amount:{token=\"USDC\", position=\"lp1\"}",
      "alice.pool_a.token_amount:{position=\"lp1\", token=\"USDC\"}",
      "alice.pool_a.token_amount:{\"USDC\", position=\"lp1\"}",
  };
  for (std::string_view text : texts) {
    SCOPED_TRACE(text);
    // Splits the metric name into components and options; only the last component, token_amount,
    // is handed to the parser.
    auto identifier = corvane::fields::ComposedIdentifier::parse(text);
    ASSERT_TRUE(identifier.has_value());
    auto field = parser.parse_field(identifier->components.back(), *identifier);
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(parser.field_text(*field), "token_amount:{position=\"lp1\", token=\"USDC\"}");
  }
}

// The registry hands the actor parser the three-part names of its pool and prefixes actor and
// pool id to the parser's text.
TEST(ActorUniswapV3Parser, ThroughTheRegistry) {
  // One pool, pool_a, with the single actor alice, an EmptyFieldParser for its pool fields and the
  // actor parser under test.
  corvane::fields::ObservableRegistration pool;
  pool.common_tokens = {"USDC", "WETH"};
  pool.agent_ids = {"alice"};
  pool.protocol_entries.push_back(corvane::fields::ProtocolEntryRegistration{
      "pool_a", std::make_unique<corvane::fields::EmptyFieldParser>(), std::make_unique<ActorUniswapV3Parser>(usdc_weth())});
  corvane::fields::RegistryInputs inputs;
  inputs.common_tokens = {"USDC", "WETH"};
  inputs.protocols.emplace_back("pool_a", std::move(pool));
  auto registry = corvane::fields::SimulatorRegistry::build(std::move(inputs));
  // On failure, the message shows the registry error with its whole cause chain.
  ASSERT_TRUE(registry) << registry.error().alternate();

  struct Case {
    std::string_view text;
    std::string expected;  // canonical name, or the error's whole chain
    bool ok;
  };
  // The registry wraps parser errors as "Error parsing field: " followed by the parser's chain.
  // Successful fields are named with "alice.pool_a." before the parser's canonical text.
  const Case cases[] = {
      {"alice.pool_a.token_amount:{token=\"USDC\", position=\"lp1\"}", "alice.pool_a.token_amount:{position=\"lp1\", token=\"USDC\"}", true},
      {"alice.pool_a.fees_collected", "alice.pool_a.fees_collected", true},
      {"alice.pool_a.liquidity", "Error parsing field: Missing named parameter position", false},
      {"alice.pool_a.token_amount:{\"DAI\"}", "Error parsing field: Error in option token:: Symbol DAI is not allowed here", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = registry->parse_metric_name(c.text);
    ASSERT_EQ(field.has_value(), c.ok);
    if (field) {
      EXPECT_EQ(registry->field_name(*field), c.expected);
      // The registry's field keeps its concrete type, so as<Field> finds a FieldActorUniswapV3 and
      // not some other field type.
      EXPECT_NE(field->field().as<Field>(), nullptr);
    } else {
      EXPECT_EQ(field.error().alternate(), c.expected);
    }
  }
}

TEST(ActorUniswapV3Parser, ParsedMembers) {
  const auto parser = usdc_weth();
  struct Case {
    corvane::fields::ComposedIdentifier identifier;
    Field expected;
  };
  // WETH resolves to index 1 and USDC to index 0. An absent option leaves nullopt, while an empty
  // position label stays a present empty string. loss_versus_rebalancing is built through
  // of_position with its kind.
  const Case cases[] = {
      {name_of({"token_amount"}, {"WETH"}, {{"position", "lp1"}}), Field::token_amount(WhitelistIndex{1}, SharedStr("lp1"))},
      {name_of({"fees_collected"}), Field::fees_collected(std::nullopt, std::nullopt)},
      {name_of({"fees_not_collected"}, {}, {{"token", "USDC"}}), Field::fees_not_collected(WhitelistIndex{0}, std::nullopt)},
      {name_of({"liquidity"}, {}, {{"position", ""}}), Field::liquidity(SharedStr(""))},
      {name_of({"loss_versus_rebalancing"}), Field::of_position(Kind::LossVersusRebalancing, std::nullopt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.debug());
    auto field = parser.parse_field(c.identifier.components.back(), c.identifier);
    ASSERT_TRUE(field.has_value());
    const auto* actor_field = field->as<Field>();
    ASSERT_NE(actor_field, nullptr);
    EXPECT_EQ(*actor_field, c.expected);
  }
}

TEST(ActorUniswapV3Parser, EveryKindRoundTripsThroughItsText) {
  const auto parser = usdc_weth();
  // For each kind, the field is built with make, its text is written, and a named-options
  // identifier is parsed back. The test requires both equal members and the same text.
  for (Kind kind : Field::all_kinds()) {
    // Only kinds whose token_option is not None get a token (WETH, index 1). A token on the other
    // kinds would be rejected as an unknown option.
    const auto token = Field::token_option(kind) == Field::TokenOption::None ? std::nullopt
                                                                             : std::optional<WhitelistIndex>(WhitelistIndex{1});
    // Every kind gets the label "pos", including liquidity, which cannot be parsed without one.
    const auto field = Field::make(kind, token, SharedStr("pos"));
    const std::string text = parser.field_text(field);
    SCOPED_TRACE(text);
    std::vector<corvane::fields::NamedArgument> named{{"position", "pos"}};
    if (token) named.emplace_back("token", "WETH");
    // The name passed matches the identifier's single component, the kind's text name.
    auto parsed = parser.parse_field(Field::text_name(kind), name_of({Field::text_name(kind)}, {}, named));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed->as<Field>(), field);
    EXPECT_EQ(parser.field_text(*parsed), text);
  }
}

TEST(ActorUniswapV3Parser, ForeignFieldsAreInvariantViolations) {
  const auto parser = usdc_weth();
  // A CommonField wrapped in a DynField is a field of another type, so write_field reports it as a
  // switched parser.
  const auto foreign = corvane::fields::DynField::make<corvane::fields::CommonField>(corvane::fields::CommonField::market_spot({}));
  try {
    (void)parser.field_text(foreign);
    // Reached only when no exception was thrown. An exception of another type escapes the catch
    // and fails the test.
    FAIL() << "no exception";
  } catch (const corvane::fields::FieldInvariantError& e) {
    EXPECT_STREQ(e.what(), "Parser was switched during runtime");
  }
  // A token index of another pool's whitelist.
  EXPECT_THROW((void)parser.field_text(Field::token_amount(WhitelistIndex{2}, std::nullopt)), corvane::fields::FieldInvariantError);
}

TEST(ActorUniswapV3Parser, NameAndDebugText) {
  const auto parser = usdc_weth();
  EXPECT_EQ(parser.type_tag(), "ActorUniswapV3Parser");
  // The debug text embeds the whitelist's own debug text between fixed braces.
  EXPECT_EQ(parser.debug(), "ActorUniswapV3Parser { whitelist: " + parser.whitelist().debug() + " }");
  // clone returns a FieldParser pointer. parser_cast recovers the concrete type, and equality
  // compares only the whitelists.
  auto copy = parser.clone();
  ASSERT_NE(corvane::fields::parser_cast<ActorUniswapV3Parser>(*copy), nullptr);
  EXPECT_EQ(*corvane::fields::parser_cast<ActorUniswapV3Parser>(*copy), parser);
}

}  // namespace
}  // namespace corvane::uniswap_v3::actor_fields
