// Actor variables through their parser and through a registry that holds it under "variables".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/actor_variable.h"
#include "fields/common_field.h"
#include "fields/registry.h"
#include "fields/test_names.h"
#include "fields/fields_test_support.h"

namespace corvane::fields {
namespace {

using testing_names::name_of;

using testing::id;

using Variables = ActorVariableParser::Variables;

// A parser in which only alice declares budget.
ActorVariableParser alice_budget() { return ActorVariableParser(Variables{{id("alice"), {id("budget")}}}); }

TEST(ActorVariableParser, Parses) {
  constexpr std::string_view kShape = "Actor variable parser only supports three-part identifiers: <actor>.variables.<name>";
  struct Case {
    std::string title;
    ActorVariableParser parser;
    ComposedIdentifier identifier;
    std::string expected;  // field text or error text
    bool ok;
  };
  // The last two cases show that options are rejected before the shape: the named case has a valid
  // shape, and the positional case has only two parts.
  const std::vector<Case> cases = {
      {"declared", alice_budget(), name_of({"alice", "variables", "budget"}), "budget", true},
      {"other actor", alice_budget(), name_of({"bob", "variables", "budget"}),
       "Actor bob doesn't possess variable budget", false},
      {"other variable", alice_budget(), name_of({"alice", "variables", "cash"}),
       "Actor alice doesn't possess variable cash", false},
      {"bytes, not case", alice_budget(), name_of({"alice", "variables", "Budget"}),
       "Actor alice doesn't possess variable Budget", false},
      {"empty map", ActorVariableParser(), name_of({"alice", "variables", "budget"}),
       "Actor alice doesn't possess variable budget", false},
      {"two parts", alice_budget(), name_of({"variables", "budget"}), std::string(kShape), false},
      {"four parts", alice_budget(), name_of({"x", "alice", "variables", "budget"}), std::string(kShape), false},
      {"other key", alice_budget(), name_of({"alice", "vars", "budget"}), std::string(kShape), false},
      {"named option first", alice_budget(), name_of({"alice", "variables", "budget"}, {}, {{"x", "1"}}),
       "Unknown named parameter x: 1", false},
      {"positional first", ActorVariableParser(), name_of({"a", "b"}, {"v"}), "Unknown positional parameter 0: v",
       false},
  };
  for (const auto& c : cases) {
    // The last component is passed as the name, but this parser reads only the components.
    auto field = c.parser.parse_field(c.identifier.components.back(), c.identifier);
    ASSERT_EQ(field.has_value(), c.ok) << c.title;
    // A parsed field is compared through its written text, and a failure through its displayed
    // error.
    EXPECT_EQ(field ? c.parser.field_text(*field) : field.error().display(), c.expected) << c.title;
  }
}

TEST(ActorVariableParser, ThroughARegistry) {
  SimulatorRegistry registry = SimulatorRegistry::make_default();
  ASSERT_TRUE(registry.add_actor("alice"));
  ASSERT_TRUE(registry.add_actor("bob"));
  // The ActorVariableParser is the actor-side parser of the "variables" entry, and the
  // EmptyFieldParser beside it knows no field.
  ASSERT_TRUE(registry.add_protocol("variables", std::make_unique<EmptyFieldParser>(),
                                    std::make_unique<ActorVariableParser>(alice_budget())));
  auto field = registry.parse_metric_name("alice.variables.budget");
  ASSERT_TRUE(field) << field.error().display();
  // Writing the parsed field through the registry gives back the original name.
  EXPECT_EQ(registry.field_name(*field), "alice.variables.budget");
  EXPECT_EQ(field->field().get().debug(), "ActorVariable(Identifier(SharedStr(\"budget\")))");
  auto bob = registry.parse_metric_name("bob.variables.budget");
  ASSERT_FALSE(bob);
  // The registry prefixes the parser's message with "Error parsing field: ".
  EXPECT_EQ(bob.error().display(), "Error parsing field: Actor bob doesn't possess variable budget");

  // The same name for two actors: equal variables, different simulation fields.
  auto a = *ActorVariableParser(Variables{{id("a"), {id("x")}}, {id("b"), {id("x")}}}).parse_field("x", name_of({"a", "variables", "x"}));
  auto b = *ActorVariableParser(Variables{{id("a"), {id("x")}}, {id("b"), {id("x")}}}).parse_field("x", name_of({"b", "variables", "x"}));
  // Since the actor is not stored, both fields are equal and hash alike.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
}

TEST(ActorVariableParser, ForeignField) {
  try {
    // A CommonField is foreign to this parser, so writing it must throw FieldInvariantError
    // instead of producing text.
    alice_budget().field_text(DynField::make<CommonField>(CommonField::market_spot({})));
    FAIL();
  } catch (const FieldInvariantError& e) {
    EXPECT_STREQ(e.what(), "Parser has been changed during runtime");
  }
}

}  // namespace
}  // namespace corvane::fields
