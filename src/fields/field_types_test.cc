// Global fields, common fields, the empty parser and actor fields over all protocols, through
// their parsers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/actor_any_protocol_field.h"
#include "fields/common_field.h"
#include "fields/global_field.h"
#include "fields/test_names.h"
#include "fields/fields_test_support.h"

namespace corvane::fields {
namespace {

using testing_names::name_of;

// One parser case. `chain` is compared only when it is non-empty, so most cases check the display
// text alone.
struct ParseCase {
  std::string title;
  ComposedIdentifier identifier;   // the last component is the name handed to the parser
  std::string expected;   // the field text written back, or the error's display text
  bool ok;
  std::string chain = {};  // the error's whole chain, when it matters
};

// Returns what a reader would see: the written-back field text on success, else the error's
// display text. For a report with a cause, that is only its own text, such as "Error in option
// token:", while the whole chain goes to `chain` through alternate().
std::string run(const FieldParser& parser, const ParseCase& c, std::string* chain) {
  auto field = parser.parse_field(c.identifier.components.back(), c.identifier);
  if (!field) {
    *chain = field.error().alternate();
    return field.error().display();
  }
  return parser.field_text(*field);
}

// Runs every case against one parser and labels each failure with the case title, so a failure
// names its row.
void check(const FieldParser& parser, const std::vector<ParseCase>& cases) {
  for (const auto& c : cases) {
    std::string chain;
    // This result feeds only the success check; run parses the same name again for the text.
    auto field = parser.parse_field(c.identifier.components.back(), c.identifier);
    EXPECT_EQ(field.has_value(), c.ok) << c.title;
    EXPECT_EQ(run(parser, c, &chain), c.expected) << c.title;
    if (!c.chain.empty()) {
      EXPECT_EQ(chain, c.chain) << c.title;
    }
  }
}

// Names must match byte for byte, so letter case, a trailing blank and the empty name are all
// unknown fields. With no parameters declared, a named option is reported before a positional one,
// the smallest key first ("a" before "b"), and an unknown name is reported before any of its
// options.
TEST(GlobalFieldParser, Parses) {
  check(GlobalFieldParser{},
        {
            {"current_time", name_of({"current_time"}), "current_time", true},
            {"last_update", name_of({"last_update"}), "last_update", true},
            {"letter case", name_of({"Current_time"}), "Unknown field Current_time", false},
            {"trailing blank", name_of({"current_time "}), "Unknown field current_time ", false},
            {"empty", name_of({""}), "Unknown field ", false},
            {"named option", name_of({"last_update"}, {}, {{"x", "1"}}), "Unknown named parameter x: 1", false},
            {"smallest key", name_of({"last_update"}, {}, {{"b", "1"}, {"a", "2"}}), "Unknown named parameter a: 2", false},
            {"positional", name_of({"current_time"}, {"v"}), "Unknown positional parameter 0: v", false},
            {"unknown name hides options", name_of({"now"}, {"v"}, {{"x", "1"}}), "Unknown field now", false},
        });
}

// Two parses of one name compare and hash equal. A field of another concrete type is unequal
// because equals requires the same type, and debug wraps the object's own text in "DynField(...)".
TEST(GlobalField, EqualityAndHash) {
  const GlobalFieldParser parser;
  auto a = *parser.parse_field("current_time", name_of({"current_time"}));
  auto b = *parser.parse_field("current_time", name_of({"current_time"}));
  auto c = *parser.parse_field("last_update", name_of({"last_update"}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_NE(a, c);
  EXPECT_NE(a, DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::Kind::WalletHoldings));
  EXPECT_EQ(a.debug(), "DynField(CurrentTime)");
}

using testing::weth_usdc;

// The whitelist is WETH, USDC, and the pair may be given by name or at position 0, but not both.
// Missing and duplicate pairs are reported first, then a pair that fails against the whitelist,
// and only then left-over options or arguments. A failed pair displays only "Error in option
// pair:", and the reason follows ": " in the alternate chain.
TEST(CommonFieldParser, Parses) {
  const CommonFieldParser parser(weth_usdc());
  check(parser,
        {
            {"named", name_of({"common", "market_spot"}, {}, {{"pair", "USDC/WETH"}}),
             R"(market_spot:{pair="USDC/WETH"})", true},
            {"positional", name_of({"common", "market_spot"}, {"WETH/USDC"}), R"(market_spot:{pair="WETH/USDC"})", true},
            {"both", name_of({"common", "market_spot"}, {"WETH/USDC"}, {{"pair", "USDC/WETH"}}),
             "Duplicate parameter pair: USDC/WETH and WETH/USDC at position 0", false},
            {"missing", name_of({"common", "market_spot"}), "Missing named positional parameter pair(0)", false},
            {"extra named after a good pair", name_of({"common", "market_spot"}, {"WETH/USDC"}, {{"x", "1"}}),
             "Unknown named parameter x: 1", false},
            {"extra positional", name_of({"common", "market_spot"}, {"WETH/USDC", "z"}),
             "Unknown positional parameter 1: z", false},
            {"pair error before left-overs", name_of({"common", "market_spot"}, {"WETH/DAI"}, {{"x", "1"}}),
             "Error in option pair:", false, "Error in option pair:: Symbol DAI is not allowed here"},
            {"same symbols", name_of({"common", "market_spot"}, {"WETH/WETH"}), "Error in option pair:", false,
             "Error in option pair:: Tokens in token pair WETH/WETH cannot be the same"},
            {"unknown", name_of({"common", "dex_spot"}), "Unknown field dex_spot", false},
        });
}

// A parser built without a whitelist refuses even WETH. The alternate text joins the report and
// its cause with ": ", which gives the doubled colon.
TEST(CommonFieldParser, EmptyWhitelistRefusesEveryPair) {
  const CommonFieldParser parser;
  auto r = parser.parse_field("market_spot", name_of({"common", "market_spot"}, {"WETH/USDC"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().alternate(), "Error in option pair:: Symbol WETH is not allowed here");
}

// The named and positional forms of one pair are equal with equal hashes, while the reversed pair
// differs. USDC/WETH stores base 1 and quote 0, the symbols' positions in WETH, USDC.
TEST(CommonField, EqualityHashAndDebug) {
  const CommonFieldParser parser(weth_usdc());
  auto named = *parser.parse_field("market_spot", name_of({"common", "market_spot"}, {}, {{"pair", "USDC/WETH"}}));
  auto positional = *parser.parse_field("market_spot", name_of({"common", "market_spot"}, {"USDC/WETH"}));
  auto swapped = *parser.parse_field("market_spot", name_of({"common", "market_spot"}, {"WETH/USDC"}));
  EXPECT_EQ(named, positional);
  EXPECT_EQ(named.hash(), positional.hash());
  EXPECT_NE(named, swapped);
  EXPECT_EQ(named.debug(),
            "DynField(MarketSpot { pair: TokenIdPair { base: WhitelistIndex(1, TokenSymbol), quote: "
            "WhitelistIndex(0, TokenSymbol) } })");
}

// The error is an UnknownField alternative, not a Message, even though the name carries actor and
// protocol parts. Writing any field object throws, since this parser produces none.
TEST(EmptyFieldParser, RefusesEverything) {
  const EmptyFieldParser parser;
  auto r = parser.parse_field("market_spot", name_of({"alice", "common", "market_spot"}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "Unknown field market_spot");
  ASSERT_NE(r.error().get_if<UnknownField>(), nullptr);
  EXPECT_THROW((void)parser.field_text(DynField::make<GlobalField>(GlobalField::Kind::CurrentTime)),
               FieldInvariantError);
}

// The whitelist is A, B. wallet_holdings takes one token, by name or at position 0, and the four
// other kinds take no parameters. A token error is reported before left-over options, and "A/B"
// fails symbol validation, which shows only in the alternate chain.
TEST(ActorAnyProtocolFieldParser, Parses) {
  const ActorAnyProtocolFieldParser parser(*Whitelist::make({"A", "B"}));
  // The name sits under actor "alice" and part "all"; only its last component is handed to the
  // parser as the field name.
  const auto n = [&](std::string_view field, std::vector<std::string_view> positional = {},
                     std::vector<NamedArgument> named = {}) {
    return name_of({"alice", "all", field}, std::move(positional), std::move(named));
  };
  check(parser,
        {
            {"by name", n("wallet_holdings", {}, {{"token", "A"}}), R"(wallet_holdings:{token="A"})", true},
            {"by position", n("wallet_holdings", {"B"}), R"(wallet_holdings:{token="B"})", true},
            {"missing", n("wallet_holdings"), "Missing named positional parameter token(0)", false},
            {"both equal", n("wallet_holdings", {"A"}, {{"token", "A"}}),
             "Duplicate parameter token: A and A at position 0", false},
            {"unknown token", n("wallet_holdings", {"C"}, {{"x", "1"}}), "Error in option token:", false,
             "Error in option token:: Symbol C is not allowed here"},
            {"no symbol", n("wallet_holdings", {"A/B"}), "Error in option token:", false,
             "Error in option token:: [0]: does not match pattern /^[^/]+$/\n"},
            {"second positional", n("wallet_holdings", {"A", "B"}), "Unknown positional parameter 1: B", false},
            {"extra named", n("wallet_holdings", {"A"}, {{"x", "1"}}), "Unknown named parameter x: 1", false},
            {"net_position", n("net_position"), "net_position", true},
            {"total_holding", n("total_holding"), "total_holding", true},
            {"pnl", n("pnl"), "pnl", true},
            {"total_fees", n("total_fees"), "total_fees", true},
            {"pnl with named", n("pnl", {}, {{"token", "A"}}), "Unknown named parameter token: A", false},
            {"pnl with positional", n("pnl", {"A"}), "Unknown positional parameter 0: A", false},
            {"unknown", n("fees"), "Unknown field fees", false},
            {"empty", n(""), "Unknown field ", false},
        });
}

// wallet_holdings fields are equal only with the same index, distinct kinds are unequal, and the
// debug text shows the index with its element kind.
TEST(ActorAnyProtocolField, Equality) {
  using K = ActorAnyProtocolField::Kind;
  // Built straight from an index with no whitelist, so any index can be made.
  const auto wh = [](std::uint64_t i) {
    return DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(WhitelistIndex{i}));
  };
  EXPECT_EQ(wh(0), wh(0));
  EXPECT_EQ(wh(0).hash(), wh(0).hash());
  EXPECT_NE(wh(0), wh(1));
  EXPECT_NE(DynField::make<ActorAnyProtocolField>(K::TotalFees), DynField::make<ActorAnyProtocolField>(K::TotalHolding));
  EXPECT_NE(wh(0), DynField::make<ActorAnyProtocolField>(K::NetPosition));
  EXPECT_EQ(DynField::make<ActorAnyProtocolField>(K::Pnl), DynField::make<ActorAnyProtocolField>(K::Pnl));
  EXPECT_EQ(wh(1).debug(), "DynField(WalletHoldings { token: WhitelistIndex(1, TokenSymbol) })");
}

// Every parser handed another family's field must throw with the exact switched-parser message
// instead of writing text; reaching ADD_FAILURE means nothing was thrown.
TEST(FieldParsers, ForeignFieldIsAnInvariantViolation) {
  const auto global = DynField::make<GlobalField>(GlobalField::Kind::CurrentTime);
  const auto common = DynField::make<CommonField>(CommonField::market_spot({}));
  // Filled in a lambda because an initializer list holds const elements, which cannot be moved
  // into pairs holding unique_ptr.
  const std::vector<std::pair<std::unique_ptr<FieldParser>, DynField>> cases = [&] {
    std::vector<std::pair<std::unique_ptr<FieldParser>, DynField>> out;
    out.emplace_back(std::make_unique<GlobalFieldParser>(), common);
    out.emplace_back(std::make_unique<CommonFieldParser>(weth_usdc()), global);
    out.emplace_back(std::make_unique<ActorAnyProtocolFieldParser>(weth_usdc()), global);
    return out;
  }();
  for (const auto& [parser, field] : cases) {
    try {
      (void)parser->field_text(field);
      ADD_FAILURE() << parser->debug();
    } catch (const FieldInvariantError& e) {
      EXPECT_STREQ(e.what(), "Parser was switched during runtime");
    }
  }
  // An index beyond the writing parser's whitelist: parsed against a longer one.
  const auto far = DynField::make<ActorAnyProtocolField>(ActorAnyProtocolField::wallet_holdings(WhitelistIndex{5}));
  // Index 5 lies past the two-symbol whitelist: the field type matches, but the index is unknown
  // to this parser, and that too must throw.
  EXPECT_THROW((void)ActorAnyProtocolFieldParser(weth_usdc()).field_text(far), FieldInvariantError);
}

// A clone keeps its concrete type and whitelist, and parser_cast to another parser type gives
// null, because it compares typeid exactly.
TEST(FieldParsers, TypeIdentityAndClone) {
  const CommonFieldParser parser(weth_usdc());
  auto copy = parser.clone();
  ASSERT_NE(parser_cast<CommonFieldParser>(*copy), nullptr);
  EXPECT_EQ(parser_cast<CommonFieldParser>(*copy)->whitelist(), parser.whitelist());
  EXPECT_EQ(parser_cast<EmptyFieldParser>(*copy), nullptr);
  EXPECT_EQ(copy->type_tag(), "CommonFieldParser");
  EXPECT_EQ(copy->type_id(), parser.type_id());
}

}  // namespace
}  // namespace corvane::fields
