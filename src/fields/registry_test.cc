/*
 * Exercises the field registry from end to end: what the default registry holds, how actors and
 * protocols are added and checked, how a registry is built from observable registrations, and how
 * composed names resolve to SimulationField values and format back to canonical text. The helper
 * functions assemble RegistryInputs from plain strings. sample_registry builds one small registry
 * that the resolve, equality, error-chain, copy and metric-name tests all share. Case tables drive
 * most tests, and each row is checked in turn so that a failure names its case.
 */
#include "fields/registry.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/actor_any_protocol_field.h"
#include "fields/common_field.h"
#include "fields/contextual_error.h"
#include "fields/global_field.h"
#include "fields/test_names.h"

namespace corvane::fields {

// Lets googletest print a SimulationField through its debug text when an expectation fails. It
// sits in the type's own namespace so that argument-dependent lookup finds it.
void PrintTo(const SimulationField& field, std::ostream* os) { *os << field.debug(); }

namespace {

using testing_names::name_of;

// Two spellings of one 40-hex-digit address that differ only in letter case. The tests expect the
// registry to treat them as the same protocol.
constexpr std::string_view kAddrLower = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";
constexpr std::string_view kAddrUpper = "0xABCDEFABCDEFABCDEFABCDEFABCDEFABCDEFABCD";

ProtocolEntryRegistration entry(std::string name) {
  return ProtocolEntryRegistration{std::move(name), std::make_unique<CommonFieldParser>(),
                                   std::make_unique<EmptyFieldParser>()};
}

// Moves the tokens into common_tokens and the agents into agent_ids. Each protocol name is turned
// into an entry made by entry().
ObservableRegistration registration(std::vector<std::string> tokens, std::vector<std::string> agents,
                                    std::vector<std::string> protocols = {}) {
  ObservableRegistration r;
  r.common_tokens = std::move(tokens);
  r.agent_ids = std::move(agents);
  for (auto& p : protocols) r.protocol_entries.push_back(entry(std::move(p)));
  return r;
}

// Keeps the symbols in the whitelist's own order, so the comparisons below also check that order.
std::vector<std::string> whitelist_texts(const Whitelist& w) {
  std::vector<std::string> out;
  for (const auto& s : w.symbols()) out.push_back(s.text().to_string());
  return out;
}

// Expects two parsers and no actors. "all" pairs an empty protocol parser with the any-protocol
// actor parser, and "common" pairs a common-field protocol parser with an empty actor parser.
TEST(SimulatorRegistry, DefaultHoldsTheReservedKeys) {
  const auto registry = SimulatorRegistry::make_default();
  EXPECT_EQ(registry.parsers().size(), 2u);
  EXPECT_TRUE(registry.actors().empty());
  EXPECT_NE(parser_cast<GlobalFieldParser>(registry.base_parser()), nullptr);
  auto all = registry.find_protocol("all");
  ASSERT_TRUE(all);
  EXPECT_NE(parser_cast<EmptyFieldParser>(*all->entry->protocol), nullptr);
  EXPECT_NE(parser_cast<ActorAnyProtocolFieldParser>(*all->entry->actor), nullptr);
  auto common = registry.find_protocol("common");
  ASSERT_TRUE(common);
  EXPECT_NE(parser_cast<CommonFieldParser>(*common->entry->protocol), nullptr);
  EXPECT_NE(parser_cast<EmptyFieldParser>(*common->entry->actor), nullptr);
}

// add_actor refuses both a repeat and a name that fails the identifier pattern. add_protocol
// refuses a repeat name and compares addresses without regard to case. The error names the
// spelling that was refused, so kAddrUpper appears in the message. Text that starts with 0x but
// has the wrong length is refused as a bad address.
TEST(SimulatorRegistry, AddRules) {
  auto registry = SimulatorRegistry::make_default();
  ASSERT_TRUE(registry.add_actor("alice"));
  auto again = registry.add_actor("alice");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "Actor already exists alice");
  auto digit = registry.add_actor("1bob");
  ASSERT_FALSE(digit);
  EXPECT_EQ(digit.error().display(), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");

  ASSERT_TRUE(registry.add_protocol("x", std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>()));
  auto twice = registry.add_protocol("x", std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>());
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(), "Protocol already exists x");

  ASSERT_TRUE(registry.add_protocol(kAddrLower, std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>()));
  auto same_address = registry.add_protocol(kAddrUpper, std::make_unique<EmptyFieldParser>(),
                                            std::make_unique<EmptyFieldParser>());
  ASSERT_FALSE(same_address);
  EXPECT_EQ(same_address.error().display(), std::string("Protocol already exists ") + std::string(kAddrUpper));

  auto bad_address = registry.add_protocol("0x12", std::make_unique<EmptyFieldParser>(), std::make_unique<EmptyFieldParser>());
  ASSERT_FALSE(bad_address);
  EXPECT_EQ(bad_address.error().display(), "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");
}

// Turns the identifiers into plain strings in their stored order.
std::vector<std::string> actor_texts(const std::vector<types::Identifier>& actors) {
  std::vector<std::string> out;
  for (const auto& a : actors) out.emplace_back(a.as_str());
  return out;
}

// Unlike add_actor, add_actors skips names that are already present instead of failing.
TEST(SimulatorRegistry, AddActorsToAnActorList) {
  std::vector<types::Identifier> actors;
  const std::vector<std::string> first = {"alice", "bob"};
  ASSERT_TRUE(add_actors(actors, first));
  // "bob" and "alice" are already present and "carol" comes twice, so only one "carol" is
  // appended. That gives alice, bob, carol.
  const std::vector<std::string> again = {"bob", "carol", "alice", "carol"};
  ASSERT_TRUE(add_actors(actors, again));
  EXPECT_EQ(actor_texts(actors), (std::vector<std::string>{"alice", "bob", "carol"}));

  // One invalid name refuses the whole list, valid names before it included.
  const std::vector<std::string> bad = {"dave", "1x", "erin"};
  auto refused = add_actors(actors, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
  EXPECT_EQ(actor_texts(actors), (std::vector<std::string>{"alice", "bob", "carol"}));
}

// An actor parser that keeps a list of actors (the built-in ones do not).
class ActorListParser final : public FieldParser {
 public:
  // The list that the registry appends actors to through actor_list() while building.
  std::vector<types::Identifier> actors;
  // Copies the list along with the parser, since copying a registry clones its parsers.
  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<ActorListParser>(*this); }
  std::string debug() const override { return "ActorListParser"; }
  // Refuses every field, because this parser exists only to collect actors.
  tl::expected<DynField, ErrorReport> parse_field(std::string_view, const ComposedIdentifier&) const override {
    return tl::unexpected(ErrorReport::message("no fields"));
  }
  void write_field(std::string&, const DynField&) const override {}
  std::string_view type_tag() const override { return "ActorListParser"; }
  std::vector<types::Identifier>* actor_list() noexcept override { return &actors; }
};

// Every agent from every registration reaches the actor list. "carol" is already in the list, so
// it stays once and first. Then come the protocol's observable and the generators in order: carol,
// bob, alice, dave.
TEST(SimulatorRegistry, BuildHandsEveryActorToTheActorLists) {
  RegistryInputs in;
  auto parser = std::make_unique<ActorListParser>();
  parser->actors.push_back(*types::Identifier::make("carol"));  // already known: kept once, first
  ObservableRegistration pool = registration({}, {"carol"});
  pool.protocol_entries.push_back(
      ProtocolEntryRegistration{"pool", std::make_unique<EmptyFieldParser>(), std::move(parser)});
  in.protocols.emplace_back("pool", std::move(pool));
  in.generators.push_back(registration({}, {"bob", "alice"}));
  in.generators.push_back(registration({}, {"dave"}));
  auto registry = SimulatorRegistry::build(std::move(in));
  ASSERT_TRUE(registry) << registry.error().display();
  auto found = registry->find_protocol("pool");
  ASSERT_TRUE(found);
  const auto* list = parser_cast<ActorListParser>(*found->entry->actor);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(actor_texts(list->actors), (std::vector<std::string>{"carol", "bob", "alice", "dave"}));
}

// The check is exact and case-sensitive, so "All" and "commons" pass. The second argument is the
// wording placed in the message. For key "all" it gives "Cannot add all protocol with reserved
// word 'all'".
TEST(SimulatorRegistry, ReservedNames) {
  struct Case {
    std::string_view key;
    bool refused;
  };
  for (const auto& c : {Case{"all", true}, Case{"common", true}, Case{"All", false}, Case{"commons", false}}) {
    auto r = check_reserved_name(c.key, std::string(c.key) + " protocol");
    EXPECT_EQ(!r, c.refused) << c.key;
    if (!r) {
      EXPECT_EQ(r.error().display(), fmt::format("Cannot add {} protocol with reserved word '{}'", c.key, c.key));
    }
  }
}

// The inputs come from a factory. RegistryInputs holds unique_ptr parsers, so it cannot be copied
// out of a const table, and each run needs fresh inputs.
struct BuildCase {
  std::string title;
  std::function<RegistryInputs()> inputs;
  std::string error;  // empty: the build succeeds
};

// Reserved words are refused whether the entry comes from a generator or from a protocol
// observable. One protocol id from two registrations collides. Two spellings of one address in a
// single registration also collide.
TEST(SimulatorRegistry, BuildFailures) {
  const std::vector<BuildCase> cases = {
      {"same agent twice",
       [] {
         RegistryInputs in;
         in.generators.push_back(registration({}, {"alice", "alice"}));
         return in;
       },
       "Actor already exists alice"},
      {"agent in two registrations",
       [] {
         RegistryInputs in;
         in.generators.push_back(registration({}, {"alice"}));
         in.generators.push_back(registration({}, {"alice"}));
         return in;
       },
       "Actor already exists alice"},
      {"agent with a leading digit",
       [] {
         RegistryInputs in;
         in.generators.push_back(registration({}, {"1abc"}));
         return in;
       },
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {"protocol named all",
       [] {
         RegistryInputs in;
         // A generator's protocol entry is held to the reserved-word check too.
         in.generators.push_back(registration({}, {}, {"all"}));
         return in;
       },
       "Cannot add all protocol with reserved word 'all'"},
      {"protocol named common",
       [] {
         RegistryInputs in;
         in.protocols.emplace_back("p", registration({}, {}, {"common"}));
         return in;
       },
       "Cannot add common protocol with reserved word 'common'"},
      {"protocol named All",
       [] {
         RegistryInputs in;
         // Differs from the reserved word only by case, so the build succeeds.
         in.generators.push_back(registration({}, {}, {"All"}));
         return in;
       },
       ""},
      {"same protocol from two observables",
       [] {
         RegistryInputs in;
         in.protocols.emplace_back("p", registration({}, {}, {"x"}));
         in.generators.push_back(registration({}, {}, {"x"}));
         return in;
       },
       "Protocol already exists x"},
      {"addresses differing in case",
       [] {
         RegistryInputs in;
         // Lower case is registered first, so the error reports the upper-case spelling that was
         // refused.
         in.generators.push_back(registration({}, {}, {std::string(kAddrLower), std::string(kAddrUpper)}));
         return in;
       },
       std::string("Protocol already exists ") + std::string(kAddrUpper)},
      {"token with a slash",
       [] {
         RegistryInputs in;
         // A common token may not contain a slash; the pattern requires at least one non-slash
         // character.
         in.generators.push_back(registration({"A/B"}, {}));
         return in;
       },
       "[0]: does not match pattern /^[^/]+$/\n"},
  };
  // An empty error text means the build must succeed.
  for (const auto& c : cases) {
    auto built = SimulatorRegistry::build(c.inputs());
    if (c.error.empty()) {
      EXPECT_TRUE(built) << c.title << ": " << (built ? "" : built.error().display());
    } else {
      ASSERT_FALSE(built) << c.title;
      EXPECT_EQ(built.error().display(), c.error) << c.title;
    }
  }
}

// Protocols are visited in the byte order of their ids, whatever order the engine's map gives.
TEST(SimulatorRegistry, BuildWhitelistsAreDeterministic) {
  // Builds the same inputs with the protocol list given forward or reversed. The whitelists must
  // come out the same either way.
  const auto make = [](bool reversed) {
    RegistryInputs in;
    // Repeats collapse to their first occurrence, leaving USD, ETH, BTC.
    in.common_tokens = {"USD", "ETH", "USD", "BTC", "USD"};
    std::vector<std::pair<std::string, ObservableRegistration>> protocols;
    protocols.emplace_back("pool_a", registration({"WETH", "USDC"}, {}));
    protocols.emplace_back("pool_b", registration({"DAI", "USDC"}, {}));
    if (reversed) std::reverse(protocols.begin(), protocols.end());
    in.protocols = std::move(protocols);
    in.generators.push_back(registration({"ETH", "LINK"}, {"alice"}));
    return *SimulatorRegistry::build(std::move(in));
  };
  // Common tokens come first, then pool_a's and pool_b's new tokens in id order, then the
  // generator's. ETH is already present, so only LINK is added. Both parsers get the same list.
  const std::vector<std::string> expected = {"USD", "ETH", "BTC", "WETH", "USDC", "DAI", "LINK"};
  for (bool reversed : {false, true}) {
    const auto registry = make(reversed);
    EXPECT_EQ(whitelist_texts(registry.find_parser<CommonFieldParser>()->whitelist()), expected);
    EXPECT_EQ(whitelist_texts(registry.find_parser<ActorAnyProtocolFieldParser>()->whitelist()), expected);
  }
}

// Builds one generator with actor alice and a protocol under the upper-case address, whose parser
// whitelists WETH and USDC. It throws rather than using ASSERT, because googletest's ASSERT macros
// only work in functions that return void.
SimulatorRegistry sample_registry() {
  RegistryInputs in;
  ObservableRegistration r = registration({"WETH", "USDC"}, {"alice"});
  r.protocol_entries.push_back(ProtocolEntryRegistration{std::string(kAddrUpper),
                                                         std::make_unique<CommonFieldParser>(*Whitelist::make({"WETH", "USDC"})),
                                                         std::make_unique<EmptyFieldParser>()});
  in.generators.push_back(std::move(r));
  auto built = SimulatorRegistry::build(std::move(in));
  if (!built) throw std::runtime_error(built.error().display());
  return std::move(*built);
}

struct ResolveCase {
  std::string title;
  ComposedIdentifier name;
  std::string expected;  // canonical text, or the error's display
  bool ok;
};

// The cases show several rules. A positional option is named "pair", so both spellings give the
// same text. "all" without an actor refuses fields, and "common" refuses an actor because its
// actor parser is empty. An unknown actor is reported before an unknown protocol. A lower-case
// address formats with the registered upper-case spelling. Options in an invalid name are printed
// positional first, then named by key.
TEST(SimulatorRegistry, ResolveAndFormat) {
  const auto registry = sample_registry();
  const std::string upper(kAddrUpper);
  const std::vector<ResolveCase> cases = {
      {"base", name_of({"current_time"}), "current_time", true},
      {"unknown base", name_of({"now"}), "Error parsing field: Unknown field now", false},
      {"common pair", name_of({"common", "market_spot"}, {}, {{"pair", "USDC/WETH"}}),
       R"(common.market_spot:{pair="USDC/WETH"})", true},
      {"common positional pair", name_of({"common", "market_spot"}, {"USDC/WETH"}),
       R"(common.market_spot:{pair="USDC/WETH"})", true},
      {"all refuses every field", name_of({"all", "total_fees"}), "Error parsing field: Unknown field total_fees", false},
      {"actor on common", name_of({"alice", "common", "market_spot"}), "Error parsing field: Unknown field market_spot",
       false},
      {"actor total fees", name_of({"alice", "all", "total_fees"}), "alice.all.total_fees", true},
      {"wallet holdings", name_of({"alice", "all", "wallet_holdings"}, {"USDC"}), R"(alice.all.wallet_holdings:{token="USDC"})",
       true},
      {"unknown actor hides unknown protocol", name_of({"bob", "nowhere", "x"}), "Unknown actor bob", false},
      {"unknown protocol", name_of({"foo", "bar"}), "Unknown protocol foo", false},
      {"protocol that is no identifier", name_of({"1foo", "bar"}), "Unknown protocol 1foo", false},
      {"address in another case", name_of({"0xabcdefabcdefabcdefabcdefabcdefabcdefabcd", "market_spot"}, {"WETH/USDC"}),
       upper + R"(.market_spot:{pair="WETH/USDC"})", true},
      {"four parts", name_of({"a", "b", "c", "d"}), "Invalid identifier a.b.c.d", false},
      {"four parts with options", name_of({"a", "b", "c", "d"}, {"5"}, {{"z", "w"}, {"k", "x y"}}),
       R"(Invalid identifier a.b.c.d:{"5", k="x y", z="w"})", false},
  };
  for (const auto& c : cases) {
    auto field = registry.resolve_field(c.name);
    // A successful resolve must give the canonical text both through format_field and through
    // field_name.
    ASSERT_EQ(field.has_value(), c.ok) << c.title << (field ? "" : ": " + field.error().display());
    EXPECT_EQ(field ? registry.format_field(*field) : field.error().display(), c.expected) << c.title;
    if (field) {
      EXPECT_EQ(registry.field_name(*field), c.expected);
    }
  }
}

// The two address spellings resolve to equal fields with equal hashes.
TEST(SimulatorRegistry, FieldEqualityThroughTheRegistry) {
  const auto registry = sample_registry();
  auto lower = *registry.resolve_field(name_of({std::string_view(kAddrLower), "market_spot"}, {"WETH/USDC"}));
  auto upper = *registry.resolve_field(name_of({std::string_view(kAddrUpper), "market_spot"}, {"WETH/USDC"}));
  EXPECT_EQ(lower, upper);
  EXPECT_EQ(lower.hash(), upper.hash());

  // The same inner field as a base field and as a protocol field must differ, since the variant
  // index goes into the hash and the comparison.
  const auto field = DynField::make<GlobalField>(GlobalField::Kind::CurrentTime);
  auto base = SimulationField::base(field);
  auto on_protocol = SimulationField::protocol_field(field, *types::IdentifierOrAddr::from_str("x"));
  EXPECT_NE(base, on_protocol);
  EXPECT_EQ(on_protocol.debug(),
            R"(ProtocolField { field: DynField(CurrentTime), protocol: Identifier(Identifier(SharedStr("x"))) })");
  auto on_actor = SimulationField::actor_protocol_field(field, *types::IdentifierOrAddr::from_str("x"),
                                                        *types::Identifier::make("alice"));
  EXPECT_EQ(on_actor.debug(),
            R"(ActorProtocolField { field: DynField(CurrentTime), protocol: Identifier(Identifier(SharedStr("x"))), )"
            R"(actor: Identifier(SharedStr("alice")) })");
}

// display() shows only the outer message. alternate() appends the cause after ": ", and
// to_chained() keeps that full text.
TEST(SimulatorRegistry, ErrorChainOfAParserReport) {
  const auto registry = sample_registry();
  auto r = registry.resolve_field(name_of({"alice", "all", "wallet_holdings"}, {"DAI"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Error parsing field: Error in option token:");
  EXPECT_EQ(r.error().alternate(), "Error parsing field: Error in option token:: Symbol DAI is not allowed here");
  EXPECT_EQ(r.error().to_chained().alternate(), r.error().alternate());
}

// A protocol unknown to this registry makes format_field throw. try_format_field reports the same
// condition as a value instead.
TEST(SimulatorRegistry, FormattingAFieldOfAnotherRegistry) {
  const auto registry = SimulatorRegistry::make_default();
  auto stranger = SimulationField::protocol_field(DynField::make<GlobalField>(GlobalField::Kind::CurrentTime),
                                                  *types::IdentifierOrAddr::from_str("elsewhere"));
  EXPECT_THROW((void)registry.format_field(stranger), FieldInvariantError);
  auto r = registry.try_format_field(stranger);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().plain(), "Protocol elsewhere is not registered in this registry");
}

// The copy's parsers are distinct objects but hold equal whitelists, and the actor lists match.
TEST(SimulatorRegistry, CopyClonesTheParsers) {
  const auto registry = sample_registry();
  const SimulatorRegistry copy = registry;
  EXPECT_NE(copy.find_parser<CommonFieldParser>(), registry.find_parser<CommonFieldParser>());
  EXPECT_EQ(copy.find_parser<CommonFieldParser>()->whitelist(), registry.find_parser<CommonFieldParser>()->whitelist());
  EXPECT_EQ(copy.actors(), registry.actors());
}

// resolve_reference wraps each error with the reference and the position it was given. The
// position is only echoed; for instance 7 is passed for the seven-character "bob.x.y".
TEST(ContextualFieldParseError, Texts) {
  const auto registry = sample_registry();
  struct Case {
    std::string reference;
    std::size_t position;
    std::string expected;
    bool syntax;
  };
  const std::vector<Case> cases = {
      {"foo.bar", 0, "Unknown protocol foo in 'foo.bar' starting at position 0", false},
      {"a.b.c.d", 4, "Invalid identifier a.b.c.d in 'a.b.c.d' starting at position 4", false},
      {"bob.x.y", 7, "Unknown actor bob in 'bob.x.y' starting at position 7", false},
      {"now", 1, "Error parsing field: Unknown field now in 'now' starting at position 1", false},
      {"common.dex_spot", 0, "Error parsing field: Unknown field dex_spot in 'common.dex_spot' starting at position 0",
       false},
      {R"(common.market_spot:{pair="A/B"})", 2,
       R"(Error parsing field: Error in option pair: in 'common.market_spot:{pair="A/B"}' starting at position 2)", false},
      {"a b", 3,
       R"(Syntax Error: error at 1:2: expected one of ":{", EOF, metric options in 'a b' starting at position 3)", true},
  };
  for (const auto& c : cases) {
    auto r = resolve_reference(registry, c.reference, c.position);
    ASSERT_FALSE(r) << c.reference;
    EXPECT_EQ(r.error().display(), c.expected);
    // Only the syntax failure matches the InvalidIdentifier alternative. The four-part name does
    // not, despite its message text.
    EXPECT_EQ(r.error().error.get_if<FieldParseError::InvalidIdentifier>() != nullptr, c.syntax) << c.reference;
  }
  // A plain base name resolves at position 0 with no error.
  EXPECT_TRUE(resolve_reference(registry, "current_time", 0));
  EXPECT_EQ(resolve_reference(registry, "foo.bar", 0).error().debug(),
            R"(ContextualFieldParseError { context: "'foo.bar' starting at position 0", error: )"
            R"(BadIdentifier(UnknownProtocol("foo")) })");
}

// Metric names from text to field and back.
TEST(MetricRegistry, ParseMetricName) {
  // The temporary registry is bound to a base-class reference, so its lifetime extends to the end
  // of the test. Only the MetricRegistry interface is used from here on.
  const MetricRegistry& registry = sample_registry();
  struct Case {
    std::string text;
    std::string expected;  // canonical text, or the error's whole chain
    bool ok;
  };
  // Option values may be quoted or bare. A name and a position both giving pair is a duplicate,
  // and an omitted pair is reported as missing. Empty text is a syntax error.
  const std::vector<Case> cases = {
      {"current_time", "current_time", true},
      {"last_update", "last_update", true},
      {R"(last_update:{x="1"})", "Error parsing field: Unknown named parameter x: 1", false},
      {"last_update:{x=1}", "Error parsing field: Unknown named parameter x: 1", false},
      {"Current_time", "Error parsing field: Unknown field Current_time", false},
      {R"(common.market_spot:{pair="USDC/WETH"})", R"(common.market_spot:{pair="USDC/WETH"})", true},
      {R"(common.market_spot:{"USDC/WETH"})", R"(common.market_spot:{pair="USDC/WETH"})", true},
      {R"(common.market_spot:{ pair = "USDC/WETH" , "USDC/WETH" })",
       "Error parsing field: Duplicate parameter pair: USDC/WETH and USDC/WETH at position 0", false},
      {"common.market_spot", "Error parsing field: Missing named positional parameter pair(0)", false},
      {R"(alice.all.wallet_holdings:{token=WETH})", R"(alice.all.wallet_holdings:{token="WETH"})", true},
      {R"(alice.all.wallet_holdings:{token=DAI})",
       "Error parsing field: Error in option token:: Symbol DAI is not allowed here", false},
      {"alice.all.total_fees", "alice.all.total_fees", true},
      {"all.total_fees", "Error parsing field: Unknown field total_fees", false},
      {"a.b.c.d", "Invalid identifier a.b.c.d", false},
      {"", "Syntax Error: error at 1:1: expected composed identifier", false},
  };
  for (const auto& c : cases) {
    auto field = registry.parse_metric_name(c.text);
    ASSERT_EQ(field.has_value(), c.ok) << c.text << (field ? "" : ": " + field.error().alternate());
    // Uses alternate() so a failure is compared with its whole chain of causes.
    EXPECT_EQ(field ? registry.field_name(*field) : field.error().alternate(), c.expected) << c.text;
  }
  // Named and positional spellings must parse to equal fields, not just to equal text.
  EXPECT_EQ(*registry.parse_metric_name(R"(common.market_spot:{pair="USDC/WETH"})"),
            *registry.parse_metric_name(R"(common.market_spot:{"USDC/WETH"})"));
}

}  // namespace
}  // namespace corvane::fields
