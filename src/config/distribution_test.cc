/*
 * Tests how transaction generation records are read from JSON and YAML content, the exact failure
 * messages, and which forms only YAML accepts: integer keys that pick variants and fields by
 * position. Most cases go through `read_both` with one of the reader lambdas. Checks are run on
 * records that read successfully, and the tests compare the report text, whose paths start at the
 * record's own fields. The last tests cover the named-set map of a pool and whether the two text
 * readers give equal records.
 */
#include "config/distribution.h"

#include <gtest/gtest.h>

#include <string>

#include "config/test_forms.h"

namespace corvane::config {
namespace {

using testing::json_content;
using testing::message_of;
using testing::read_both;
using testing::yaml_content;

// Lambdas give `read_both` a callable that takes buffered content, so each reader function can be
// passed in the same way.
auto read_params = [](const records::Content& c) { return read_transaction_generation_params(c); };
auto read_value = [](const records::Content& c) { return read_value_distribution(c); };

// The smallest valid `frequency` member. It is spliced first into most JSON cases, so each case
// only adds the member under test.
constexpr std::string_view kPoisson3 = R"("frequency":{"poisson":{"nb_of_users_to_simulate":3}})";

// A comma is added only when `rest` is non-empty. `with_frequency("")` gives
// `{"frequency":{...}}`, and `with_frequency(R"("tick":10)")` gives
// `{"frequency":{...},"tick":10}`.
std::string with_frequency(std::string_view rest) {
  return "{" + std::string(kPoisson3) + (rest.empty() ? "" : ",") + std::string(rest) + "}";
}

TEST(TransactionGenerationParams, Reading) {
  // Only the required `frequency` is given. The optional `tick_spacing` stays unset and the
  // defaulted `values` map stays empty.
  auto only = read_both(read_params, with_frequency(""), "frequency:\n  poisson:\n    nb_of_users_to_simulate: 3\n");
  ASSERT_TRUE(only.has_value()) << only.error().to_string();
  EXPECT_FALSE(only->tick_spacing.has_value());
  EXPECT_TRUE(only->values.empty());
  EXPECT_EQ(variant_name(only->frequency), "poisson");
  EXPECT_EQ(std::get<PoissonDistribution>(only->frequency).nb_of_users_to_simulate.to_string(), "3");

  // Numbers are given both bare and quoted. The quoted `"1_0"` must read as 10, as asserted below.
  // The key `amount` appears twice, first as uniform and last as normal.
  auto full =
      read_both(read_params, with_frequency(R"("tick_spacing":"1_0","values":{"amount":{"uniform":{"min":1,"max":"5"}},
                                          "size":{"normal":{"mean":2,"std":"0.5"}},"tok":{"discrete":{"weights":[0.2,0.8]}},
                                          "pair":{"two_dim_discrete":{"weights":["1"]}},"amount":{"normal":{"mean":0,"std":0}}})"));
  ASSERT_TRUE(full.has_value()) << full.error().to_string();
  EXPECT_EQ(full->tick_spacing->get(), 10u);
  // Five keys are given but only four entries result, because the repeated `amount` collapses into
  // one entry.
  ASSERT_EQ(full->values.size(), 4u);
  // A key given twice keeps its first place and takes its last value.
  auto it = full->values.begin();
  EXPECT_EQ(it->first.as_str(), "amount");
  EXPECT_EQ(variant_name(it->second), "normal");
  ++it;
  EXPECT_EQ(it->first.as_str(), "size");
  ++it;
  EXPECT_EQ(variant_name(it->second), "discrete");
  ++it;
  EXPECT_EQ(variant_name(it->second), "two_dim_discrete");
  // `discrete` and `two_dim_discrete` both hold `Discrete`, so only the variant index tells them
  // apart; `std::get<Discrete>` would be ambiguous here.
  EXPECT_EQ(it->second.index(), kTwoDimDiscrete);

  // An explicit null `tick_spacing` reads the same as an absent one.
  auto null_tick = read_both(read_params, with_frequency(R"("tick_spacing":null)"));
  ASSERT_TRUE(null_tick.has_value());
  EXPECT_FALSE(null_tick->tick_spacing.has_value());
  // The array form gives the fields by position: a null `tick_spacing`, then `frequency`. The
  // missing third element is accepted, and "nan" reads as a Decimal without error.
  auto positional = read_both(read_params, R"([null, {"linear":{"nb_of_users_to_simulate":"nan"}}])");
  ASSERT_TRUE(positional.has_value()) << positional.error().to_string();
  EXPECT_EQ(variant_name(positional->frequency), "linear");
}

TEST(TransactionGenerationParams, ReadingFailures) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Each message must match exactly. An empty map and a two-key map give the same single-key
  // error. Identifier keys failing the pattern are reported at `[0]`. A four-element array fails
  // on its length even though its first three elements are present.
  const Case cases[] = {
      {with_frequency(R"("values":null)"), "invalid type: unit value, expected a map"},
      {R"({"frequency":"poisson"})", "invalid type: unit variant, expected newtype variant"},
      {R"({"frequency":"Poisson"})", "unknown variant `Poisson`, expected `poisson` or `linear`"},
      {R"({"frequency":{"poisson":{"nb_of_users_to_simulate":1},"linear":{"nb_of_users_to_simulate":1}}})",
       "invalid value: map, expected map with a single key"},
      {R"({"frequency":{}})", "invalid value: map, expected map with a single key"},
      {R"({"frequency":{"Poisson":{"nb_of_users_to_simulate":1}}})",
       "unknown variant `Poisson`, expected `poisson` or `linear`"},
      {R"({"frequency":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"frequency":{"poisson":{}}})", "missing field `nb_of_users_to_simulate`"},
      {R"({"frequency":{"poisson":{"nb_of_users_to_simulate":1,"x":2}}})",
       "unknown field `x`, expected `nb_of_users_to_simulate`"},
      {R"({"frequency":{"poisson":[]}})", "invalid length 0, expected struct PoissonDistribution with 1 element"},
      {R"({"frequency":{"linear":[]}})", "invalid length 0, expected struct LinearDistribution with 1 element"},
      {R"({"frequency":{"poisson":"3"}})", R"(invalid type: string "3", expected struct PoissonDistribution)"},
      {"{}", "missing field `frequency`"},
      {with_frequency(R"("tick":10)"),
       "unknown field `tick`, expected one of `tick_spacing`, `frequency`, `values`"},
      {with_frequency(R"("tick_spacing":-1)"), "invalid value: integer `-1`, expected an unsigned 64-bit integer"},
      {with_frequency(R"("values":{"a-b":{"normal":{"mean":0,"std":1}}})"),
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {with_frequency(R"("values":{"1x":{"normal":{"mean":0,"std":1}}})"),
       "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"},
      {"[]", "invalid length 0, expected struct TransactionGenerationParams with 3 elements"},
      {"[null]", "invalid length 1, expected struct TransactionGenerationParams with 3 elements"},
      {R"([null, {"poisson":[1]}, {}, 4])", "invalid length 4, expected 3 elements in sequence"},
      {"5", "invalid type: integer `5`, expected struct TransactionGenerationParams"},
  };
  // The same JSON text goes to `read_both` for every case, and `message_of` turns the result into
  // the message text compared here.
  for (const auto& c : cases) EXPECT_EQ(message_of(read_both(read_params, c.json)), c.message) << c.json;
  // Variants and fields named by position: YAML only.
  EXPECT_EQ(message_of(read_params(yaml_content("frequency:\n  2: {nb_of_users_to_simulate: 1}\n"))),
            "invalid value: integer `2`, expected variant index 0 <= i < 2");
  // In YAML, integer keys select by position: top-level key 1 is field index 1 (`frequency`), and
  // the inner key 1 picks variant 1 (`linear`), whose content `[5]` is given by position. A key of
  // 3 then fails as outside the three fields.
  auto by_index = read_params(yaml_content("1:\n  1: [5]\n"));
  ASSERT_TRUE(by_index.has_value()) << by_index.error().to_string();
  EXPECT_EQ(variant_name(by_index->frequency), "linear");
  EXPECT_EQ(message_of(read_params(yaml_content("3: 1\n"))),
            "invalid value: integer `3`, expected field index 0 <= i < 3");
}

// The result column holds either the expected variant name or the expected error message. Only
// `discrete` tolerates extra keys, such as "note" and "7".
TEST(ValueDistribution, Reading) {
  struct Case {
    std::string json;
    std::string result;  // variant name or message
  };
  const Case cases[] = {
      {R"({"uniform":{"min":1,"max":2}})", "uniform"},
      {R"({"uniform":[1,2]})", "uniform"},
      {R"({"normal":{"mean":1,"std":2}})", "normal"},
      {R"({"discrete":{"weights":[1],"note":"ignored","7":1}})", "discrete"},
      {R"({"discrete":[[1]]})", "discrete"},
      {R"({"two_dim_discrete":{"weights":[]}})", "two_dim_discrete"},
      {R"({"uniform":{"min":1,"max":2,"note":"x"}})", "unknown field `note`, expected `min` or `max`"},
      {R"({"uniform":[1]})", "invalid length 1, expected struct UniformDistribution with 2 elements"},
      {R"({"normal":[1]})", "invalid length 1, expected struct NormalDistribution with 2 elements"},
      {R"({"discrete":[]})", "invalid length 0, expected struct Discrete with 1 element"},
      {R"({"discrete":{"weights":5}})", "invalid type: integer `5`, expected a sequence"},
      {R"({"discrete":{"weights":[true]}})",
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
      {R"({"Uniform":{"min":1,"max":2}})",
       "unknown variant `Uniform`, expected one of `uniform`, `normal`, `discrete`, `two_dim_discrete`"},
      {R"("normal")", "invalid type: unit variant, expected newtype variant"},
      {"null", "invalid type: unit value, expected string or map"},
  };
  // A success is compared by its variant name and a failure by its message, so one table covers
  // both outcomes.
  for (const auto& c : cases) {
    auto r = read_both(read_value, c.json);
    EXPECT_EQ(r ? variant_name(*r) : r.error().message(), c.result) << c.json;
  }
  // Four alternatives give valid indices 0 to 3, so 4 is rejected and 3 picks `two_dim_discrete`.
  EXPECT_EQ(message_of(read_value(yaml_content("4: {min: 1, max: 2}\n"))),
            "invalid value: integer `4`, expected variant index 0 <= i < 4");
  auto by_index = read_value(yaml_content("3: {weights: [1]}\n"));
  ASSERT_TRUE(by_index.has_value());
  EXPECT_EQ(variant_name(*by_index), "two_dim_discrete");
  // Within `uniform`, field index 2 is out of range for its two fields. `discrete` skips unknown
  // keys, so the integer key 5 beside `weights` is accepted.
  EXPECT_EQ(message_of(read_value(yaml_content("uniform: {2: 1}\n"))),
            "invalid value: integer `2`, expected field index 0 <= i < 2");
  EXPECT_TRUE(read_value(yaml_content("discrete: {5: 1, weights: [1]}\n")).has_value());
}

// Every case must read successfully, so only the checks decide the outcome. The checks collect
// every failure rather than stopping at the first.
TEST(TransactionGenerationParams, ChecksReportEveryFailureAtItsPath) {
  struct Case {
    std::string json;
    std::string report;
  };
  // A `tick_spacing` of 10 passes and 9 fails. NaN values and a uniform with min equal to max
  // pass, and normal is not checked at all. A uniform with min 5 and max 3 reports both sides.
  // Weights must be non-empty, each not below 0, and must sum to 1, with a NaN sum reported as
  // NaN. The last case shows the report order: frequency, tick spacing, then values in key order.
  // The single weight -1 yields both a negative-weight and a sum failure.
  const Case cases[] = {
      {with_frequency(R"("tick_spacing":10)"), ""},
      {with_frequency(R"("tick_spacing":9)"), "tick_spacing: lower than 10\n"},
      {R"({"frequency":{"poisson":{"nb_of_users_to_simulate":1.5}}})", ""},
      {R"({"frequency":{"linear":{"nb_of_users_to_simulate":"NaN"}}})", ""},
      {R"({"frequency":{"poisson":{"nb_of_users_to_simulate":-1}}})",
       "frequency.nb_of_users_to_simulate: lower than 0\n"},
      {with_frequency(R"("values":{"a":{"uniform":{"min":5,"max":3}}})"),
       "values.a.max: lower than 5\nvalues.a.min: greater than 3\n"},
      {with_frequency(R"("values":{"a":{"uniform":{"min":3,"max":3}}})"), ""},
      {with_frequency(R"("values":{"a":{"uniform":{"min":"nan","max":3}}})"), ""},
      {with_frequency(R"("values":{"a":{"normal":{"mean":-5,"std":-1}}})"), ""},
      {with_frequency(R"("values":{"w":{"discrete":{"weights":[0.2,0.8]}}})"), ""},
      {with_frequency(R"("values":{"w":{"discrete":{"weights":[0.1,0.2,0.7]}}})"), ""},
      {with_frequency(R"("values":{"w":{"discrete":{"weights":[0.3,0.3]}}})"),
       "values.w.weights: sum of array must equal to 1, is equal to 0.6\n"},
      {with_frequency(R"("values":{"w":{"two_dim_discrete":{"weights":[]}}})"),
       "values.w.weights: array cannot be empty\n"},
      {with_frequency(R"("values":{"w":{"discrete":{"weights":[-0.5,1.5]}}})"),
       "values.w.weights[0]: lower than 0\n"},
      {with_frequency(R"("values":{"w":{"discrete":{"weights":["0.5","nan"]}}})"),
       "values.w.weights: sum of array must equal to 1, is equal to NaN\n"},
      {R"({"tick_spacing":1,"frequency":{"poisson":{"nb_of_users_to_simulate":-2}},
          "values":{"u":{"uniform":{"min":2,"max":1}},"w":{"discrete":{"weights":[-1]}}}})",
       "frequency.nb_of_users_to_simulate: lower than 0\ntick_spacing: lower than 10\nvalues.u.max: lower than 2\n"
       "values.u.min: greater than 1\nvalues.w.weights[0]: lower than 0\n"
       "values.w.weights: sum of array must equal to 1, is equal to -1\n"},
  };
  // Each case starts with a fresh report, so failures from one case never show up in another.
  for (const auto& c : cases) {
    auto r = read_both(read_params, c.json);
    ASSERT_TRUE(r.has_value()) << c.json << ": " << r.error().to_string();
    types::ValidationReport report;
    // With an empty starting path, each report line begins directly at the record's field name.
    validate_transaction_generation_params(*r, {}, report);
    EXPECT_EQ(report.display(), c.report) << c.json;
  }
}

// Each set name becomes a path segment under `pool`. `set_a` passes, and `set_b` fails both its
// frequency and its tick spacing.
TEST(TransactionGeneration, NamedSetsOfAPool) {
  auto sets = records::from_content<TransactionGeneration>(
      json_content(R"({"set_a":{"frequency":{"poisson":{"nb_of_users_to_simulate":3}}},
                      "set_b":{"frequency":{"linear":{"nb_of_users_to_simulate":-1}},"tick_spacing":2}})"));
  ASSERT_TRUE(sets.has_value()) << sets.error().to_string();
  ASSERT_EQ(sets->size(), 2u);
  types::ValidationReport report;
  validate_transaction_generation(*sets, types::ValidationPath().field("pool"), report);
  EXPECT_EQ(report.display(), "pool.set_b.frequency.nb_of_users_to_simulate: lower than 0\npool.set_b.tick_spacing: lower than 10\n");
}

// The same record is written once in YAML and once in JSON. Equality compares the Decimals with
// `identical`, so the two readers must produce the same values, not just equivalent ones.
TEST(TransactionGenerationParams, TextReadersAgree) {
  auto y = transaction_generation_params_from_yaml(
      "tick_spacing: 60\nfrequency: {poisson: {nb_of_users_to_simulate: 3}}\nvalues:\n  a: {uniform: {min: 1, max: 2}}\n");
  auto j = transaction_generation_params_from_json(
      R"({"tick_spacing":60,"frequency":{"poisson":{"nb_of_users_to_simulate":3}},"values":{"a":{"uniform":{"min":1,"max":2}}}})");
  ASSERT_TRUE(y.has_value()) << y.error().to_string();
  ASSERT_TRUE(j.has_value()) << j.error().to_string();
  EXPECT_EQ(*y, *j);
}

}  // namespace
}  // namespace corvane::config
