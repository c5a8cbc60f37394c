/*
 * Tests the text and binary forms of the pool and its state. These include how each fixed-width
 * value is written, which texts and errors reading gives, the order in which map keys are written,
 * round trips through the state and pool envelopes, refusal of pools that could not run, the
 * "lower:upper" tick-range keys, and the debug texts. Every test starts from the one fixed pool
 * built by make_pool and then changes only the fields it checks. field_text pulls the raw text of
 * one scalar value out of a written record.
 */
#include "protocols/uniswap_v3/actions/pool_state_serde.h"
#include "protocols/uniswap_v3/actions/pool_state_debug.h"

#include <chrono>

#include <gtest/gtest.h>

#include "records/json.h"
#include "records/msgpack.h"
#include "protocols/uniswap_v3/math/tick_math.h"

namespace corvane::uniswap_v3::actions {
namespace {

// Dereferences the result of make without a check, so callers pass only symbols that make accepts.
types::TokenSymbol symbol(const char* s) { return *types::TokenSymbol::make(s); }

// The fixed values here are what later tests expect: liquidity 255 is written as "0xff", fee 3000
// as "0xbb8" and tick spacing 60 as "60".
UniswapV3 make_pool(TicksMap ticks = {}) {
  auto pool = UniswapV3::create(UniswapV3::Params{
      .id = *types::IdentifierOrAddr::from_str("pool_1"),
      .token0 = symbol("WETH"),
      .token1 = symbol("USDC"),
      .decimals0 = 18,
      .decimals1 = 6,
      .fee = 3000,
      .tick_spacing = 60,
      .sqrt_price_x96 = Q96.resize<160>(),
      .liquidity = U128(255),
      .ticks = std::move(ticks),
      .start_time = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)),
      .lvr_start_block = 100,
  });
  // A failed create shows up as a test failure here, before the pool is moved out.
  EXPECT_TRUE(pool.has_value());
  return std::move(*pool);
}

// Gross liquidity is the absolute value of net, so a net of -7 gives a gross of 7, as the debug
// test expects.
Tick initialized_tick(std::int64_t net) {
  Tick t;
  t.liquidity_gross = U128(static_cast<std::uint64_t>(net < 0 ? -net : net));
  t.liquidity_net = I128(net);
  t.initialized = true;
  return t;
}

// Finds the first `"key":` and returns the text up to the next comma or closing brace. The +3
// skips the two quotes and the colon. For `{"tick":"-60",…}` and key tick it returns `"-60"` with
// its quotes kept. A missing key gives an empty string, and a value that contains a comma is cut
// short, so this suits scalar values only.
std::string field_text(const std::string& json, const std::string& key) {
  auto pos = json.find("\"" + key + "\":");
  if (pos == std::string::npos) return "";
  pos += key.size() + 3;
  auto end = json.find_first_of(",}", pos);
  return json.substr(pos, end - pos);
}

// Fixed-width unsigned values are written as hex strings, while the tick is a signed decimal
// string and the flag a bare boolean.
TEST(PoolStateJson, ValueForms) {
  UniswapV3 pool = make_pool();
  pool.initial_state.slot0.tick = MIN_TICK;
  const std::string state = state_record_to_json(pool.initial_state);
  EXPECT_EQ(field_text(state, "liquidity"), "\"0xff\"");
  EXPECT_EQ(field_text(state, "tick"), "\"-887272\"");
  EXPECT_EQ(field_text(state, "fee_protocol"), "\"0x0\"");
  EXPECT_EQ(field_text(state, "unlocked"), "true");
  EXPECT_NE(state.find(R"("positions":{},"ticks":{},"tick_bitmap":{})"), std::string::npos) << state;
  const std::string json = pool_record_to_json(pool);
  // rfind with position 0 returning 0 is a prefix check on the written pool record.
  EXPECT_EQ(json.rfind(R"({"id":"pool_1","token":["WETH","USDC"],"token_decimals":[18,6],"fee":"0xbb8","tick_spacing":"60",)", 0),
            0u)
      << json;
  // Zero is still written with its prefix, "0x0", rather than as an empty string.
  pool.initial_state.liquidity = U128();
  EXPECT_EQ(field_text(state_record_to_json(pool.initial_state), "liquidity"), "\"0x0\"");
}

// The accepted texts of fixed-width values, read through a position record.
TEST(PoolStateJson, ValueReading) {
  struct Case {
    std::string liquidity;
    std::string result;  // decimal value, or the error message
  };
  // Reading accepts upper- and lower-case hex, binary and octal prefixes, underscores between
  // digits, and a bare non-negative JSON integer. The refused cases are 33 hex digits (one more
  // than 16 bytes hold), a minus sign, a prefix with no digits, and non-string types.
  const std::vector<Case> cases = {
      {"\"255\"", "255"},
      {"\"0XFF\"", "255"},
      {"\"0xff\"", "255"},
      {"\"0b11111111\"", "255"},
      {"\"0o377\"", "255"},
      {"\"2_55\"", "255"},
      {"255", "255"},
      {"\"0x100000000000000000000000000000000\"", "invalid value: string \"0x100000000000000000000000000000000\", expected a 16 byte hex string"},
      {"\"-1\"", "invalid value: string \"-1\", expected a 16 byte hex string"},
      {"\"0x\"", "invalid value: string \"0x\", expected a 16 byte hex string"},
      {"-1", "invalid type: integer `-1`, expected a 16 byte hex string"},
      {"true", "invalid type: boolean `true`, expected a 16 byte hex string"},
  };
  for (const auto& c : cases) {
    // Only liquidity varies; the two pairs are fixed at zero so that each case tests the one
    // value.
    auto p = records::from_json<Position>(R"({"liquidity":)" + c.liquidity +
                                          R"(,"fee_growth_inside_last_x128":["0x0","0x0"],"tokens_owed":["0x0","0x0"]})");
    // On success the value is compared in decimal, and on failure the error message is compared.
    EXPECT_EQ(p ? p->liquidity.to_string() : p.error().message(), c.result) << c.liquidity;
  }
}

TEST(PoolStateJson, RecordReadingErrors) {
  // The Slot0 fields other than tick and unlocked, shared by every case below.
  const std::string slot0 =
      R"("sqrt_price_x96":"0x1000000000000000000000000","observation_index":"0x0","observation_cardinality":"0x1","observation_cardinality_next":"0x1","fee_protocol":"0x0")";
  struct Case {
    std::string text;
    std::string message;  // empty: reads
  };
  // Unknown fields are skipped, "+60" and a bare integer read as a tick, and -887273 reads even
  // though it is past MIN_TICK. Only 8388608, one past the signed 24-bit range, is refused. A
  // sequence must have all seven elements.
  const std::vector<Case> slot0_cases = {
      {"{" + slot0 + R"(,"tick":"-887273","unlocked":true,"other":{"x":[1]}})", ""},
      {"{" + slot0 + R"(,"tick":"+60","unlocked":true})", ""},
      {"{" + slot0 + R"(,"tick":-60,"unlocked":true})", ""},
      {"{" + slot0 + R"(,"tick":"8388608","unlocked":true})",
       "invalid value: string \"8388608\", expected a 24 bit signed integer"},
      {"{" + slot0 + R"(,"tick":"1","tick":"2","unlocked":true})", "duplicate field `tick`"},
      {"{" + slot0 + R"(,"tick":"1"})", "missing field `unlocked`"},
      {"[]", "invalid length 0, expected struct Slot0 with 7 elements"},
      {"3", "invalid type: integer `3`, expected struct Slot0"},
  };
  for (const auto& c : slot0_cases) {
    auto r = records::from_json<Slot0>(c.text);
    EXPECT_EQ(r ? "" : r.error().message(), c.message) << c.text;
  }
  // The sequence form of Tick follows the field order, so the second element "-1" is
  // liquidity_net.
  const std::string tick7 = R"(["0x1","-1",["0x0","0x0"],"0","0x0","0x0",true])";
  const auto tick = records::from_json<Tick>(tick7);
  ASSERT_TRUE(tick.has_value()) << tick.error().to_string();
  EXPECT_EQ(tick->liquidity_net, I128(-1));
  EXPECT_EQ(records::from_json<Tick>(R"(["0x1","-1",["0x0","0x0"],"0","0x0","0x0"])").error().message(),
            "invalid length 6, expected struct Tick with 7 elements");
  // Builds a Position text in which only tokens_owed varies, to check the two ways a Pair can be
  // mis-shaped.
  auto position = [](const std::string& owed) {
    return records::from_json<Position>(R"({"liquidity":"0x1","fee_growth_inside_last_x128":["0x0","0x0"],"tokens_owed":)" +
                                        owed + "}");
  };
  EXPECT_EQ(position(R"(["0x0"])").error().message(), "invalid length 1, expected tuple struct Pair with 2 elements");
  EXPECT_EQ(position(R"({"a":1})").error().message(), "invalid type: map, expected tuple struct Pair");
}

// Keys are written in ascending order whatever order they were inserted in, both for ticks and for
// the int16 keys of tick_bitmap.
TEST(PoolStateJson, MapsAreWrittenInKeyOrder) {
  UniswapV3 pool = make_pool();
  auto& state = pool.initial_state;
  // Inserted out of order on purpose: 60, -120, 0, -60.
  for (TickIndex t : {60, -120, 0, -60}) state.ticks.insert_or_assign(t, initialized_tick(t));
  state.tick_bitmap.insert_or_assign(std::int16_t{3}, U256(1));
  state.tick_bitmap.insert_or_assign(std::int16_t{-2}, U256(2));
  const std::string json = state_record_to_json(state);
  const auto at = [&](const std::string& key) { return json.find(key); };
  EXPECT_LT(at(R"("-120":{)"), at(R"("-60":{)"));
  EXPECT_LT(at(R"("-60":{)"), at(R"("0":{)"));
  EXPECT_LT(at(R"("0":{)"), at(R"("60":{)"));
  EXPECT_NE(json.find(R"("tick_bitmap":{"-2":"0x2","3":"0x1"})"), std::string::npos) << json;
}

// A state holding positions is written with tick-range keys "lower:upper" and reads back equal,
// through the state registry's envelope and inside the pool record.
TEST(PoolStateJson, RoundTripWithPositions) {
  // The two ticks carry +1000 and -1000 net, matching the single position spanning -60 to 60.
  TicksMap ticks;
  ticks.insert_or_assign(-60, initialized_tick(1000));
  ticks.insert_or_assign(60, initialized_tick(-1000));
  UniswapV3 pool = make_pool(std::move(ticks));
  // Only the first of the owner's bytes is set, so its key is written as 0xab followed by zeros.
  Owner owner{};
  owner[0] = 0xAB;
  Position position;
  position.liquidity = U128(1000);
  position.tokens_owed = Pair<U128>{U128(7), U128(3)};
  // U256::max checks that the full 256-bit width survives the round trip.
  position.fee_growth_inside_last_x128 = Pair<U256>{U256::max(), U256(5)};
  pool.initial_state.positions[owner].insert_or_assign(TickRange{-60, 60}, position);
  // The range -120:0 is written before -60:60, which shows that position keys follow range order.
  pool.initial_state.positions[owner].insert_or_assign(TickRange{-120, 0}, Position{});
  // NaN is written and read back, but NaN never compares equal, so both sides are zeroed at 195
  // and 196 before the whole state is compared.
  pool.initial_state.metrics_collector.total_fee = Pair<double>{0.25, std::nan("")};

  // state_to_json wraps the state record in a one-key envelope named UniswapV3State.
  const std::string state_json = state_to_json(pool.initial_state);
  EXPECT_EQ(state_json.rfind(R"({"UniswapV3State":{"liquidity":"0xff",)", 0), 0u) << state_json;
  EXPECT_NE(state_json.find(R"("positions":{"0xab00000000000000000000000000000000000000":{"-120:0":{)"),
            std::string::npos)
      << state_json;
  EXPECT_NE(state_json.find(R"("-60:60":{"liquidity":"0x3e8")"), std::string::npos);
  auto state = state_from_json(state_json);
  ASSERT_TRUE(state.has_value()) << state.error().to_string();
  EXPECT_TRUE(std::isnan(state->metrics_collector.total_fee.second));
  state->metrics_collector.total_fee.second = 0;
  pool.initial_state.metrics_collector.total_fee.second = 0;
  EXPECT_EQ(*state, pool.initial_state);

  // The pool travels in a UniswapV3Native envelope. Writing again after reading must give the same
  // text byte for byte.
  const std::string pool_json = protocol_to_json(pool);
  EXPECT_EQ(pool_json.rfind(R"({"UniswapV3Native":{"id":"pool_1",)", 0), 0u);
  auto back = protocol_from_json(pool_json);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, pool);
  EXPECT_EQ(protocol_to_json(*back), pool_json);

  // The state reader refuses the pool envelope by its variant name, before looking at the content.
  EXPECT_EQ(state_from_json(pool_json).error().message(), "unknown variant `UniswapV3Native`, expected `UniswapV3State`");
  EXPECT_EQ(records::from_json<Position>("{}").error().message(), "missing field `liquidity`");
}

TEST(PoolStateJson, CollectorPositionsAndLabelsRoundTrip) {
  UniswapV3 pool = make_pool(TicksMap{});
  Owner owner{};
  owner[0] = 0xCD;
  const TickRange range{-60, 60};
  // A labelled metrics entry for the range -60:60, with open IL entries and LVR set, so that every
  // nested record is written.
  auto metrics = PositionMetrics::create(clock::DateTime{1700000000, 0}, Q96.resize<160>(), range, 18, 6);
  metrics.label = types::SharedStr("lp1");
  metrics.liquidity = U128(150);
  metrics.il_open_positions = {{1.5, U128(100)}, {2.5, U128(50)}};
  metrics.lvr = PositionLvr{0.5, 0.0, 0.125};
  auto& collector = pool.initial_state.metrics_collector;
  collector.positions[owner].insert_or_assign(range, metrics);
  // An entry created with a default DateTime and no label; it is written with "label":null
  // (checked at 234).
  collector.positions[owner].insert_or_assign(TickRange{0, 60},
                                              PositionMetrics::create(clock::DateTime{}, Q96.resize<160>(),
                                                                      TickRange{0, 60}, 18, 6));
  // A label maps to its range written as an object with "lower" and "upper" strings, unlike the
  // "lower:upper" keys of positions.
  collector.labeled_positions[owner].insert_or_assign(types::SharedStr("lp1"), range);

  const std::string json = state_to_json(pool.initial_state);
  EXPECT_NE(json.find(R"("labeled_positions":{"0xcd00000000000000000000000000000000000000":{"lp1":{"lower":"-60","upper":"60"}}})"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("il_open_positions":[{"price":1.5,"liquidity":"0x64"},{"price":2.5,"liquidity":"0x32"}])"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("0:60":{"label":null,)"), std::string::npos) << json;
  auto back = state_from_json(json);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_EQ(*back, pool.initial_state);
  EXPECT_EQ(state_to_json(*back), json);
}

// The collector is read into its own record: its token symbols are checked as they are read.
TEST(PoolStateJson, CollectorReadsItsTokens) {
  // Each case swaps the collector's tokens text inside an otherwise valid state and reads the
  // whole state.
  const UniswapV3 pool = make_pool();
  const std::string json = state_to_json(pool.initial_state);
  const std::string tokens = R"("tokens":["WETH","USDC"])";
  const auto at = json.find(tokens);
  ASSERT_NE(at, std::string::npos) << json;
  struct Case {
    std::string tokens;
    std::string message;  // empty: reads
  };
  // A symbol containing "/" and an empty symbol both fail the pattern check. A one-element pair, a
  // non-string element and a misnamed key are refused while reading.
  const Case cases[] = {
      {tokens, ""},
      {R"("tokens":["WETH","A/B"])", "[0]: does not match pattern /^[^/]+$/\n"},
      {R"("tokens":["WETH",""])", "[0]: does not match pattern /^[^/]+$/\n"},
      {R"("tokens":["WETH"])", "invalid length 1, expected tuple struct Pair with 2 elements"},
      {R"("tokens":["WETH",1])", "invalid type: integer `1`, expected a string"},
      {R"("token":["WETH","USDC"])", "missing field `tokens`"},
  };
  for (const auto& c : cases) {
    std::string text = json;
    // Only the first occurrence is replaced, which is the collector's tokens field found at 246.
    text.replace(at, tokens.size(), c.tokens);
    const auto back = state_from_json(text);
    EXPECT_EQ(back ? "" : back.error().message(), c.message) << c.tokens;
    if (back) {
      // A read that succeeds must give back the same collector and write the same text again.
      EXPECT_EQ(back->metrics_collector, pool.initial_state.metrics_collector);
      EXPECT_EQ(state_to_json(*back), json);
    }
  }
}

// A pool or state that could not run is refused by every reader, with the message of the check.
TEST(PoolStateJson, StatesFromOutsideAreValidated) {
  // spoil breaks one field of a valid pool. in_state tells whether the broken field lies in the
  // state, so that the state readers must refuse it too.
  struct Case {
    const char* name;
    void (*spoil)(UniswapV3&);
    const char* message;
    bool in_state;  // the fault lies in the state: the state readers refuse it too
  };
  // A fee of 1'000'000 pips is 100% and is refused, like any value above it. Spacing must lie
  // within 1 to 8388607, the positive signed 24-bit range.
  const Case cases[] = {
      {"fee of 100%", [](UniswapV3& p) { p.fee = 1'000'000; }, "fee must be below 1000000 pips", false},
      {"fee above 100%", [](UniswapV3& p) { p.fee = 2'000'000; }, "fee must be below 1000000 pips", false},
      {"zero spacing", [](UniswapV3& p) { p.tick_spacing = 0; }, "tick spacing must be between 1 and 8388607", false},
      {"negative spacing", [](UniswapV3& p) { p.tick_spacing = -60; }, "tick spacing must be between 1 and 8388607",
       false},
      {"no observation slot", [](UniswapV3& p) { p.initial_state.slot0.observation_cardinality = 0; },
       "observation cardinality must not be zero", true},
      {"collector fee of 100%", [](UniswapV3& p) { p.initial_state.metrics_collector.fee = 1'000'000; },
       "fee must be below 1000000 pips", true},
      {"collector zero spacing", [](UniswapV3& p) { p.initial_state.metrics_collector.tick_spacing = 0; },
       "tick spacing must be between 1 and 8388607", true},
  };
  for (const auto& c : cases) {
    UniswapV3 pool = make_pool();
    c.spoil(pool);
    // Every spoiled pool is checked through the envelope, the bare pool record and both
    // MessagePack layouts, and all of them must give the same message.
    const std::string envelope = protocol_to_json(pool);
    EXPECT_EQ(protocol_from_json(envelope).error().message(), c.message) << c.name;
    EXPECT_EQ(pool_record_from_json(pool_record_to_json(pool)).error().message(), c.message) << c.name;
    for (auto layout : {records::MsgpackLayout::Positional, records::MsgpackLayout::Named}) {
      const auto bytes = records::to_msgpack(pool, layout);
      EXPECT_EQ(records::from_msgpack<state_serde::ProtocolForm>(bytes).error().message(), c.message) << c.name;
    }
    // A fault in the pool fields alone leaves the state readable, which the else branch confirms.
    if (c.in_state) {
      EXPECT_EQ(state_from_json(state_to_json(pool.initial_state)).error().message(), c.message) << c.name;
      EXPECT_EQ(state_record_from_json(state_record_to_json(pool.initial_state)).error().message(), c.message)
          << c.name;
      EXPECT_EQ(records::from_msgpack<state_serde::StateForm>(records::to_msgpack(pool.initial_state)).error().message(),
                c.message)
          << c.name;
    } else {
      EXPECT_TRUE(state_from_json(state_to_json(pool.initial_state))) << c.name;
    }
  }
  // The refusal is placed where the record ends.
  UniswapV3 pool = make_pool();
  // The reported column equals the length of the text, so the check runs only after the whole
  // record has been read.
  pool.fee = 1'000'000;
  const std::string text = pool_record_to_json(pool);
  EXPECT_EQ(pool_record_from_json(text).error().to_string(),
            "fee must be below 1000000 pips at line 1 column " + std::to_string(text.size()));
  // The unspoiled pool reads, so the refusals above come from the spoiled field alone.
  EXPECT_TRUE(pool_record_from_json(pool_record_to_json(make_pool())));
}

// Keys are written as decimal "lower:upper". Parsing refuses a key with a missing side, a
// non-digit, or a bound past the signed 24-bit range (8388608). Negative upper bounds are
// accepted.
TEST(PoolStateJson, TickRangeKeys) {
  EXPECT_EQ(state_serde::tick_range_key(TickRange{-887272, 887272}), "-887272:887272");
  struct Case {
    const char* text;
    bool ok;
    TickIndex lower, upper;
  };
  for (const Case& c : std::vector<Case>{{"-60:60", true, -60, 60},
                                         {"-60:-30", true, -60, -30},
                                         {"0:10", true, 0, 10},
                                         {"60", false, 0, 0},
                                         {":60", false, 0, 0},
                                         {"a:1", false, 0, 0},
                                         {"1:8388608", false, 0, 0}}) {
    auto r = state_serde::parse_tick_range_key(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    // Bounds are compared only for keys that were expected to parse and did.
    if (r && c.ok) {
      EXPECT_EQ(*r, (TickRange{c.lower, c.upper})) << c.text;
    }
  }
}

// Debug texts print numbers in decimal and list every field, defaults included; the unset Slot0
// fields show 0.
TEST(PoolStateDebug, Texts) {
  Slot0 slot0;
  slot0.sqrt_price_x96 = U160(255);
  slot0.tick = -887272;
  slot0.observation_cardinality = 1;
  slot0.unlocked = true;
  EXPECT_EQ(debug_text(slot0),
            "Slot0 { sqrt_price_x96: 255, tick: -887272, observation_index: 0, observation_cardinality: 1, "
            "observation_cardinality_next: 0, fee_protocol: 0, unlocked: true }");
  EXPECT_EQ(debug_text(Position{U128(5), Pair<U256>{U256(1), U256(2)}, Pair<U128>{U128(3), U128(4)}}),
            "Position { liquidity: 5, fee_growth_inside_last_x128: Pair(1, 2), tokens_owed: Pair(3, 4) }");
  EXPECT_EQ(debug_text(TickRange{-60, 60}), "TickRange { lower: -60, upper: 60 }");
  EXPECT_EQ(debug_text(initialized_tick(-7)),
            "Tick { liquidity_gross: 7, liquidity_net: -7, fee_growth_outside_x128: Pair(0, 0), "
            "tick_cumulative_outside: 0, seconds_per_liquidity_outside_x128: 0, seconds_outside: 0, initialized: true }");
  EXPECT_EQ(fee_tier_debug_text(3000), "UniswapV3FeeTier(3000)");

  // Ticks are inserted 60 first, but the debug text lists -60 first, following key order.
  TicksMap ticks;
  ticks.insert_or_assign(60, initialized_tick(-1));
  ticks.insert_or_assign(-60, initialized_tick(1));
  const std::string text = debug_text(make_pool(std::move(ticks)));
  EXPECT_EQ(text.rfind("UniswapV3 { id: Identifier(Identifier(SharedStr(\"pool_1\"))), token: Pair(TokenSymbol(SharedStr(\"WETH\")), ", 0), 0u)
      << text;
  EXPECT_NE(text.find("fee: 3000, tick_spacing: 60, "), std::string::npos) << text;
  EXPECT_NE(text.find("ticks: TicksMap({-60: Tick { liquidity_gross: 1,"), std::string::npos) << text;
  EXPECT_NE(text.find("metrics_collector: UniswapV3MetricsCollector { id: ArcStr(\"pool_1\"), fee: 3000,"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane::uniswap_v3::actions
