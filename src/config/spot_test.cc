/*
 * Tests the spot section's readers, checks and conversions by comparing each result's debug form
 * or error message against an expected string. Parameter records are read alone through small
 * adapters, while whole entries are wrapped in a one-entry list so the untagged choice among the
 * five kinds runs and logs its warnings. Other tests pass read values on to the process and
 * custom-series builders, to show which rules reading leaves to building. The last test checks
 * that the YAML and JSON text readers give equal lists.
 */
#include "config/spot.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"
#include "logging/capture.h"
#include "random/processes.h"
#include "spot/custom.h"

namespace corvane::config {
namespace {

using testing::json_content;
using testing::message_of;
using testing::read_both;
using testing::yaml_content;

// Callables handed to read_both, one per reader; each returns its reader's Result unchanged.
auto read_list = [](const records::Content& c) { return read_spot_list(c); };
auto read_wgn = [](const records::Content& c) { return read_white_gaussian_noise(c); };
auto read_gbm = [](const records::Content& c) { return read_spot_mu_props(c); };
auto read_hist = [](const records::Content& c) { return read_historical_spot(c); };
auto read_custom = [](const records::Content& c) { return read_custom_spot_config(c); };

// The list of one entry, read both ways; the entry's debug form or the message.
std::string one_entry(std::string_view entry_json) {
  // The entry text is spliced into a list of one, so it goes through Codec<Spot>, with its
  // untagged choice and warnings, and is not read as a bare record.
  auto r = read_both(read_list, R"({"spot_list":[)" + std::string(entry_json) + "]}");
  if (!r) return r.error().message();
  // EXPECT rather than ASSERT, since ASSERT_* only works in functions returning void; the
  // emptiness check below keeps the index inside an empty list.
  EXPECT_EQ(r->spot_list.size(), 1u);
  return r->spot_list.empty() ? std::string() : debug_string(r->spot_list[0]);
}

// The debug form of the ETH/USDC pair, spliced into the expected forms of whole entries below.
const std::string kPair = "TokenSymbolPair { base: TokenSymbol(SharedStr(\"ETH\")), quote: TokenSymbol(SharedStr(\"USDC\")) }";

TEST(SpotParams, GbmForms) {
  struct Case {
    std::string_view json;
    std::string result;
  };
  // Every field of SpotMuProps is defaulted, so an empty map or an empty sequence gives all three
  // as zero.
  const std::string zeros =
      "SpotMuProps { s0: AmountConfig(Normal(0)), mu: AmountConfig(Normal(0)), vol: AmountConfig(Normal(0)) }";
  // A sequence fills fields by position: [1, 2] sets s0 and mu and leaves vol at 0, while four
  // elements are more than the three fields. Key matching is case-sensitive (`S0` is unknown), and
  // a null amount is refused rather than defaulted.
  const Case cases[] = {
      {"{}", zeros},
      {"[]", zeros},
      {R"({"vol":"0.2","s0":1800})",
       "SpotMuProps { s0: AmountConfig(Normal(1800)), mu: AmountConfig(Normal(0)), vol: AmountConfig(Normal(0.2)) }"},
      {R"([1, 2])",
       "SpotMuProps { s0: AmountConfig(Normal(1)), mu: AmountConfig(Normal(2)), vol: AmountConfig(Normal(0)) }"},
      {"[1, 2, 3, 4]", "invalid length 4, expected 3 elements in sequence"},
      {R"({"s0":null})",
       "invalid type: unit value, expected a Decimal type representing a fixed-point number"},
      {R"({"s0":1,"s0":2})", "duplicate field `s0`"},
      {R"({"drift":1})", "unknown field `drift`, expected one of `s0`, `mu`, `vol`"},
      {R"({"S0":1})", "unknown field `S0`, expected one of `s0`, `mu`, `vol`"},
      {"5", "invalid type: integer `5`, expected struct SpotMuProps"},
      {"null", "invalid type: unit value, expected struct SpotMuProps"},
  };
  for (const auto& c : cases) {
    auto r = read_both(read_gbm, c.json);
    // Success and failure are folded into one string, the debug form or the message, so both share
    // one expected column; the streamed JSON names the failing case.
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
  // An unsigned integer key names a field by position; past the last one it is refused.
  auto by_position = read_spot_mu_props(yaml_content("0: 5\n2: 1\n"));
  ASSERT_TRUE(by_position.has_value());
  // Keys 0 and 2 fill s0 and vol; mu is not named and stays at its default.
  EXPECT_EQ(debug_string(by_position->s0), "AmountConfig(Normal(5))");
  EXPECT_EQ(debug_string(by_position->vol), "AmountConfig(Normal(1))");
  // With three fields the valid indices are 0, 1 and 2, so key 3 is refused.
  EXPECT_EQ(message_of(read_spot_mu_props(yaml_content("3: 1\n"))),
            "invalid value: integer `3`, expected field index 0 <= i < 3");
}

TEST(SpotParams, WhiteGaussianNoiseForms) {
  struct Case {
    std::string_view json;
    std::string result;
  };
  // Any input that matches neither alternative ends in this one message; the alternatives' own
  // errors are not reported.
  const std::string no_match = "data did not match any variant of untagged enum WhiteGaussianNoise";
  // Calibrated is tried first, and a map holding only `calibrate` reads as it whatever the
  // boolean. Its field is not defaulted, so an empty map falls to Props with zeros. Adding `s0`
  // breaks Calibrated's unknown-field rule and also breaks Props, which has no `calibrate` key.
  const Case cases[] = {
      {"{}", "Props(SpotMeanProps { s0: AmountConfig(Normal(0)), mean: AmountConfig(Normal(0)), vol: "
             "AmountConfig(Normal(0)) })"},
      {R"({"calibrate":false})", "Calibrated { calibrate: false }"},
      {R"({"calibrate":true})", "Calibrated { calibrate: true }"},
      {R"({"s0":1,"mean":2,"vol":"nan"})", "Props(SpotMeanProps { s0: AmountConfig(Normal(1)), mean: "
                                           "AmountConfig(Normal(2)), vol: AmountConfig(NaN) })"},
      {R"({"calibrate":true,"s0":1})", no_match},
      {"[true]", no_match},
      {R"({"calibrate":"yes"})", no_match},
      {"null", no_match},
  };
  for (const auto& c : cases) {
    auto r = read_both(read_wgn, c.json);
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
}

TEST(SpotParams, HistoricalAndCustomForms) {
  struct Case {
    std::string_view json;
    std::string result;
  };
  // Every form without a timestamp gives None: an empty map, an empty sequence or an explicit
  // null. Timestamps are whole seconds from the epoch: -86400 is one day before it and 60 one
  // minute after. Fractions and date strings are refused.
  const Case hist[] = {
      {"{}", "HistoricalSpot { process_start_timestamp: None }"},
      {"[]", "HistoricalSpot { process_start_timestamp: None }"},
      {R"({"process_start_timestamp":null})", "HistoricalSpot { process_start_timestamp: None }"},
      {R"({"process_start_timestamp":-86400})",
       "HistoricalSpot { process_start_timestamp: Some(TimestampConfig(1969-12-31T00:00:00Z)) }"},
      {"[60]", "HistoricalSpot { process_start_timestamp: Some(TimestampConfig(1970-01-01T00:01:00Z)) }"},
      {R"({"process_start_timestamp":1.5})",
       "invalid type: floating point `1.5`, expected a unix timestamp in seconds"},
      {R"({"process_start_timestamp":"2020-01-01T00:00:00Z"})",
       R"(invalid type: string "2020-01-01T00:00:00Z", expected a unix timestamp in seconds)"},
      {"[1, 2]", "invalid length 2, expected 1 element in sequence"},
      {R"({"start":1})", "unknown field `start`, expected `process_start_timestamp`"},
  };
  for (const auto& c : hist) {
    auto r = read_both(read_hist, c.json);
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
  // Unlike the parameter records, both fields are required. A sequence must hold both, so [[0]]
  // fails, while [[0], []] reads even though its lengths differ. Path items read like amounts, so
  // the string NaN and the number 1.5 both pass.
  const Case custom[] = {
      {R"({"timestamps":[0,60],"path":["NaN",1.5]})",
       "CustomSpotConfig { timestamps: [TimestampConfig(1970-01-01T00:00:00Z), TimestampConfig(1970-01-01T00:01:00Z)], "
       "path: [AmountConfig(NaN), AmountConfig(Normal(1.5))] }"},
      {"[[0], []]", "CustomSpotConfig { timestamps: [TimestampConfig(1970-01-01T00:00:00Z)], path: [] }"},
      {"[[0]]", "invalid length 1, expected struct CustomSpotConfig with 2 elements"},
      {R"({"path":[]})", "missing field `timestamps`"},
      {R"({"timestamps":[]})", "missing field `path`"},
      {R"({"timestamps":[0],"path":[],"x":1})", "unknown field `x`, expected `timestamps` or `path`"},
      {R"({"timestamps":[0, "1"],"path":[]})",
       R"(invalid type: string "1", expected a unix timestamp in seconds)"},
  };
  for (const auto& c : custom) {
    auto r = read_both(read_custom, c.json);
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
}

TEST(SpotParams, CustomSerialisedFormAndTheSeriesBuiltFromIt) {
  auto c = read_custom_spot_config(json_content(R"({"timestamps":[0,60],"path":["NaN","1.5"]})"));
  ASSERT_TRUE(c.has_value());
  // Timestamps are written as numbers and prices as strings, so writing back gives the same text,
  // NaN included.
  EXPECT_EQ(custom_spot_config_to_json(*c), R"({"timestamps":[0,60],"path":["NaN","1.5"]})");

  auto pair = *types::TokenSymbolPair::from_str("ETH/USDC");
  // Three instants against two prices read without error; only the oracle's create compares the
  // lengths and fails.
  auto unequal = read_custom_spot_config(json_content(R"({"timestamps":[0,60,120],"path":["1","2"]})"));
  ASSERT_TRUE(unequal.has_value());
  auto failed = spot::CustomSpotOracle::create(pair, to_custom_spot(*unequal));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "Spot error: Timestamps length (3) and path length (2) do not match");

  // Unsorted instants pass both reading and building. The built series holds the points ordered by
  // time, each price still paired with its own instant (0 with 1, 60 with 2, 120 with 3).
  auto unsorted = read_custom_spot_config(json_content(R"({"timestamps":[120,0,60],"path":["3","1","2"]})"));
  ASSERT_TRUE(unsorted.has_value());
  auto built = spot::CustomSpotOracle::create(pair, to_custom_spot(*unsorted));
  ASSERT_TRUE(built.has_value());
  const std::vector<spot::CustomSpotOracle::Point> ordered = {{0, 1.0}, {60, 2.0}, {120, 3.0}};
  EXPECT_EQ(built->spots_data(), ordered);
}

TEST(SpotParams, ChecksAndWhatTheBuildTakes) {
  struct Case {
    std::string_view entry;
    std::string report;
  };
  // An empty report means the entry passed. A NaN s0 passes the sign check, and mu and mean are
  // never checked. When both s0 and vol fail, the report has two lines in check order. A Props wgn
  // entry is checked under `wgn`, while calibrated and custom entries report nothing, even with a
  // negative price.
  const Case cases[] = {
      {R"({"name":"ETH/USDC","gbm":{"s0":"nan","vol":"0.1"}})", ""},
      {R"({"name":"ETH/USDC","gbm":{"s0":-1}})", "gbm.s0: lower than 0\n"},
      {R"({"name":"ETH/USDC","gbm":{"vol":-1}})", "gbm.vol: lower than 0\n"},
      {R"({"name":"ETH/USDC","gbm":{"s0":-1,"mu":-1,"vol":-2}})", "gbm.s0: lower than 0\ngbm.vol: lower than 0\n"},
      {R"({"name":"ETH/USDC","gbm":{"mu":-1}})", ""},
      {R"({"name":"ETH/USDC","ou":{"mean":-1,"vol":-1}})", "ou.vol: lower than 0\n"},
      {R"({"name":"ETH/USDC","wgn":{"s0":-1}})", "wgn.s0: lower than 0\n"},
      {R"({"name":"ETH/USDC","wgn":{"calibrate":true}})", ""},
      {R"({"name":"ETH/USDC","custom":{"timestamps":[],"path":["-1"]}})", ""},
  };
  for (const auto& c : cases) {
    // Each entry is read through a whole list, so validate_spot picks the kind itself; with the
    // empty path, the kind key becomes the first part of each report path.
    auto r = read_spot_list(json_content(R"({"spot_list":[)" + std::string(c.entry) + "]}"));
    ASSERT_TRUE(r.has_value()) << c.entry;
    types::ValidationReport report;
    validate_spot(r->spot_list[0], {}, report);
    EXPECT_EQ(report.display(), c.report) << c.entry;
  }

  auto pair = *types::TokenSymbolPair::from_str("ETH/USDC");
  // A negative drift passes the check and fails the build of the geometric Brownian motion.
  auto gbm = read_spot_mu_props(json_content(R"({"s0":1,"mu":-1,"vol":"0.5"})"));
  ASSERT_TRUE(gbm.has_value());
  // Each amount becomes its nearest double; 1, -1 and 0.5 are exact in binary, so exact equality
  // holds.
  auto p = process_parameters(*gbm);
  EXPECT_EQ(p.s0, 1.0);
  EXPECT_EQ(p.drift_or_mean, -1.0);
  EXPECT_EQ(p.vol, 0.5);
  // The GBM builder refuses the negative drift that validate_spot_mu_props let through, so a
  // config can pass its checks and still fail here.
  auto built = random::GBMProcessConfigCalibrated::create(pair, p.s0, p.drift_or_mean, p.vol);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().to_string(), "InitializationError: negative values");
  // A negative mean builds an Ornstein-Uhlenbeck process, which has no sign check.
  auto ou = records::from_content<SpotMeanProps>(json_content(R"({"s0":1,"mean":-1,"vol":"nan"})"));
  ASSERT_TRUE(ou.has_value());
  auto q = process_parameters(*ou);
  EXPECT_EQ(q.drift_or_mean, -1.0);
  // A NaN vol stays NaN through process_parameters, and only isnan can test for it.
  EXPECT_TRUE(std::isnan(q.vol));
  // The builder makes the process from these as they are (no sign check).
  random::OUProcessConfig config{{pair, q.s0, q.drift_or_mean, q.vol}};
  EXPECT_EQ(config.mean, -1.0);
}

TEST(SpotList, EntryKinds) {
  const std::string zeros_mu =
      "SpotMuProps { s0: AmountConfig(Normal(0)), mu: AmountConfig(Normal(0)), vol: AmountConfig(Normal(0)) }";
  // Historical entries whose `historical` key is absent or null; both give None.
  const std::string hist_none = "Historical { name: " + kPair + ", historical: None }";
  const std::string no_match = "data did not match any variant of untagged enum Spot";
  struct Case {
    std::string_view entry;
    std::string result;
  };
  // Kinds are tried in the order Wgn, Gbm, Ou, Custom, Historical, and an entry may hold extra
  // keys. With both custom and ou present, Ou wins when its record reads and Custom wins when it
  // fails. GBM is an accepted alias but `Custom` is not, so that entry falls to Historical, as do
  // a non-map gbm and an unknown key. A present non-map historical value, a refused or repeated
  // name, and a non-map entry fail every kind.
  const Case cases[] = {
      {R"({"name":"ETH/USDC","gbm":{}})", "Gbm { name: " + kPair + ", gbm: " + zeros_mu + " }"},
      {R"({"name":"ETH/USDC","GBM":{}})", "Gbm { name: " + kPair + ", gbm: " + zeros_mu + " }"},
      {R"({"name":"ETH/USDC","custom":{"timestamps":[],"path":[]},"ou":{"s0":1}})",
       "Ou { name: " + kPair +
           ", ou: SpotMeanProps { s0: AmountConfig(Normal(1)), mean: AmountConfig(Normal(0)), vol: "
           "AmountConfig(Normal(0)) } }"},
      {R"({"name":"ETH/USDC","custom":{"timestamps":[],"path":[]},"ou":{"x":1}})",
       "Custom { name: " + kPair + ", custom: CustomSpotConfig { timestamps: [], path: [] } }"},
      {R"({"name":"ETH/USDC"})", hist_none},
      {R"({"name":"ETH/USDC","historical":null})", hist_none},
      {R"({"name":"ETH/USDC","Custom":{"timestamps":[],"path":[]}})", hist_none},
      {R"({"name":"ETH/USDC","gbm":5})", hist_none},
      {R"({"name":"ETH/USDC","extra":1})", hist_none},
      {R"({"name":"ETH/USDC","historical":{"process_start_timestamp":0}})",
       "Historical { name: " + kPair +
           ", historical: Some(HistoricalSpot { process_start_timestamp: Some(TimestampConfig(1970-01-01T00:00:00Z)) }) }"},
      {R"({"name":"ETH/USDC","gbm":{},"extra":1})", "Gbm { name: " + kPair + ", gbm: " + zeros_mu + " }"},
      {R"({"name":"ETH/USDC","historical":5})", no_match},
      {R"({"gbm":{}})", no_match},
      {R"({"name":"ETH"})", no_match},
      {R"({"name":"ETH/ETH"})", no_match},
      {R"({"name":"ETH/USDC","name":"BTC/USDC"})", no_match},
      {R"({"name":5})", no_match},
      {R"(["ETH/USDC", {}])", no_match},
      {R"("ETH/USDC")", no_match},
      {"null", no_match},
  };
  for (const auto& c : cases) EXPECT_EQ(one_entry(c.entry), c.result) << c.entry;
}

// Reading stays as it is, but what the historical reading passed over is told.
TEST(SpotList, WarnsAboutWhatAnEntryPassedOver) {
  struct Case {
    std::string_view entry;
    std::vector<std::string> warnings;
  };
  // Each key the chosen kind did not read gets its own warning, and a key it read, such as the
  // alias WGN, gets none. `calibrate: false` has its own message instead of a passed-over one.
  const Case cases[] = {
      {R"({"name":"ETH/USDC","Custom":{"timestamps":[],"path":[]}})",
       {"spot entry read as Historical: key `Custom` passed over"}},
      {R"({"name":"ETH/USDC","gbm":5})", {"spot entry read as Historical: key `gbm` passed over"}},
      {R"({"name":"ETH/USDC","GBm":{},"wgn":true})",
       {"spot entry read as Historical: key `GBm` passed over", "spot entry read as Historical: key `wgn` passed over"}},
      {R"({"name":"ETH/USDC","wgn":{"calibrate":false}})",
       {"spot entry with `calibrate: false` is calibrated all the same"}},
      {R"({"name":"ETH/USDC","custom":{"timestamps":[],"path":[]},"ou":{"x":1}})",
       {"spot entry read as Custom: key `ou` passed over"}},
      {R"({"name":"ETH/USDC","gbm":{}})", {}},
      {R"({"name":"ETH/USDC","WGN":{"calibrate":true}})", {}},
      {R"({"name":"ETH/USDC","historical":null})", {}},
  };
  for (const auto& c : cases) {
    // A new sink for each case, so the expected list is compared with that case's messages alone.
    logging::CaptureSink sink;
    auto r = read_spot_list(json_content(R"({"spot_list":[)" + std::string(c.entry) + "]}"));
    ASSERT_TRUE(r.has_value()) << c.entry;
    EXPECT_EQ(sink.messages("config::spot"), c.warnings) << c.entry;
    // Every captured event, not only those of config::spot, must be a warning whose first field is
    // the pair in its text form.
    for (const auto& e : sink.events()) {
      EXPECT_EQ(e.event.level, logging::Level::Warn);
      ASSERT_FALSE(e.event.fields.empty());
      EXPECT_EQ(e.event.fields[0].name, "pair");
      EXPECT_EQ(e.event.fields[0].value, "ETH/USDC");
    }
  }
}

TEST(SpotList, ListAndCorrelation) {
  struct Case {
    std::string_view json;
    std::string result;
  };
  // Shared by the cases that end without a matrix: absent, null, or next to an ignored key.
  const std::string no_matrix = "SpotList { spot_list: [], correlation: None }";
  const std::string e = "a Decimal type representing a fixed-point number";
  // No rule on the matrix shape, so ragged rows read. Values read like amounts, taking NaN in any
  // case and an underscore separator (1_000 is 1000). SpotList does not deny unknown fields, so
  // `other` is ignored, unlike unknown keys in the parameter records.
  const Case cases[] = {
      {R"({"spot_list":[]})", no_matrix},
      {R"({"spot_list":[],"correlation":null})", no_matrix},
      {R"({"spot_list":[],"correlation":[[1,0.5],[0.5,1]]})",
       "SpotList { spot_list: [], correlation: Some(CorrelationMatrixConfig([[CorrelationConfig(Normal(1)), "
       "CorrelationConfig(Normal(0.5))], [CorrelationConfig(Normal(0.5)), CorrelationConfig(Normal(1))]])) }"},
      {R"({"spot_list":[],"correlation":[[1],[0.2,1,3]]})",
       "SpotList { spot_list: [], correlation: Some(CorrelationMatrixConfig([[CorrelationConfig(Normal(1))], "
       "[CorrelationConfig(Normal(0.2)), CorrelationConfig(Normal(1)), CorrelationConfig(Normal(3))]])) }"},
      {R"({"spot_list":[],"correlation":[["nan","NAN","NaN","1_000"]]})",
       "SpotList { spot_list: [], correlation: Some(CorrelationMatrixConfig([[CorrelationConfig(NaN), "
       "CorrelationConfig(NaN), CorrelationConfig(NaN), CorrelationConfig(Normal(1000))]])) }"},
      {R"({"spot_list":[],"other":{"anything":[1]}})", no_matrix},
      {R"({"spot_list":[],"correlation":[[true]]})", "invalid type: boolean `true`, expected " + e},
      {R"({"spot_list":[],"correlation":[[null]]})", "invalid type: unit value, expected " + e},
      {R"({"spot_list":[],"correlation":[1]})", "invalid type: integer `1`, expected a sequence"},
      {R"({})", "missing field `spot_list`"},
      {R"({"spot_list":null})", "invalid type: unit value, expected a sequence"},
      {R"({"spot_list":[],"spot_list":[]})", "duplicate field `spot_list`"},
      {R"([[], [[1]]])",
       "SpotList { spot_list: [], correlation: Some(CorrelationMatrixConfig([[CorrelationConfig(Normal(1))]])) }"},
      {"[[]]", no_matrix},
      {"[]", "invalid length 0, expected struct SpotList with 2 elements"},
      {"[[], null, 3]", "invalid length 3, expected 2 elements in sequence"},
      {R"("spot")", R"(invalid type: string "spot", expected struct SpotList)"},
  };
  // Sequences fill fields by position: [[]] leaves correlation at its default, but [] lacks
  // spot_list, which has no default.
  for (const auto& c : cases) {
    auto r = read_both(read_list, c.json);
    EXPECT_EQ(r ? debug_string(*r) : r.error().message(), c.result) << c.json;
  }
  // Keys 0 and 1 name the two fields; a key of another kind fails the list.
  auto by_position = read_spot_list(yaml_content("0: []\n1: [[1]]\n7: ignored\n"));
  // Key 7 is past the two fields yet ignored, unlike key 3 for SpotMuProps, because SpotList
  // allows unknown fields.
  ASSERT_TRUE(by_position.has_value());
  EXPECT_TRUE(by_position->correlation.has_value());
  EXPECT_EQ(message_of(read_spot_list(yaml_content("spot_list: []\n-1: x\n"))),
            "invalid type: integer `-1`, expected field identifier");
}

// The content tree that Python values turn into: tuples become sequences, keys stay as given.
TEST(SpotList, FromContentBuiltOfPythonValues) {
  using records::Content;
  // A content tree built directly from strings and maps, with no text source. The same entry
  // appears twice, and index 1 is checked to show the second copy also reads as Gbm.
  Content entry(Content::Map{{Content("name"), Content("ETH/USDC")}, {Content("gbm"), Content(Content::Map{})}});
  Content list(Content::Map{{Content("spot_list"), Content(Content::Seq{entry, entry})}});
  auto r = read_spot_list(list);
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  ASSERT_EQ(r->spot_list.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<GbmSpot>(r->spot_list[1]));

  // A float key is neither a field name nor an index, so it fails the list even though SpotList
  // ignores unknown names.
  Content bad_key(Content::Map{{Content("spot_list"), Content(Content::Seq{})}, {Content(1.5), Content("x")}});
  EXPECT_EQ(message_of(read_spot_list(bad_key)), "invalid type: floating point `1.5`, expected field identifier");
}

TEST(SpotList, TextReadersAgree) {
  // The YAML quotes mu, vol and 0.5 as strings to match the JSON's string decimals. The lists
  // compare through the defaulted operator==, with correlation values compared by
  // Decimal::identical.
  auto y = spot_list_from_yaml(
      "spot_list:\n  - name: ETH/USDC\n    gbm: {s0: 1800, mu: '0.01', vol: '0.2'}\n  - name: BTC/USDC\n"
      "correlation:\n  - [1, '0.5']\n  - ['0.5', 1]\n");
  auto j = spot_list_from_json(
      R"({"spot_list":[{"name":"ETH/USDC","gbm":{"s0":1800,"mu":"0.01","vol":"0.2"}},{"name":"BTC/USDC"}],
          "correlation":[[1,"0.5"],["0.5",1]]})");
  ASSERT_TRUE(y.has_value()) << y.error().to_string();
  ASSERT_TRUE(j.has_value()) << j.error().to_string();
  EXPECT_EQ(*y, *j);
  auto bad = spot_list_from_yaml("spot_list:\n  - name: ETH\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().to_string(), "data did not match any variant of untagged enum Spot at line 2 column 11");
}

}  // namespace
}  // namespace corvane::config
