#include "engine/observation_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/engine_test_support.h"
#include "engine/observation.h"
#include "engine/step_columns.h"

namespace corvane::engine {
namespace observation_sink_test {

using testing::dec;

// Name k: a protocol field of protocol "p{k}".
SimulationField name(std::size_t k) {
  return testing::pool_field("p" + std::to_string(k), fields::GlobalField::Kind::CurrentTime);
}

// One put of a step: name `k` with value `value` ("" for none), or, with `terms`, the sum of those
// names stored under name `k`.
struct Put {
  std::size_t k;
  std::string value;
  std::vector<std::size_t> terms;
};
using Puts = std::vector<Put>;

using Listing = std::vector<std::pair<std::string, std::string>>;

Listing listing(const Observations& map) {
  Listing out;
  for (const auto& [field, value] : map) out.emplace_back(field.debug(), metric_value_text(value));
  return out;
}

// The puts through `sink`, or (sink null) merged into a new map as observe_all merges them: the
// error text, or the map's listing; `followed` tells whether the sink followed its layout.
struct Outcome {
  std::string error;
  Listing entries;
  bool followed = false;
};

Outcome run(const Puts& puts, ObservationSink* sink, const fields::SimulatorRegistry& registry) {
  Observations general;
  ObservationSink into(general);
  ObservationSink& target = sink != nullptr ? *sink : into;
  if (sink != nullptr) sink->begin();
  Outcome out;
  for (const auto& put : puts) {
    tl::expected<void, ChainedError> done;
    if (put.terms.empty()) {
      done = target.put(name(put.k), put.value.empty() ? MetricValue{} : MetricValue(dec(put.value)));
    } else {
      std::vector<SimulationField> terms;
      for (std::size_t t : put.terms) terms.push_back(name(t));
      done = target.put_sum(name(put.k), terms, registry);
    }
    if (!done) {
      out.error = done.error().alternate();
      return out;
    }
  }
  if (sink == nullptr) {
    out.entries = listing(general);
    return out;
  }
  out.followed = sink->end();
  if (!out.followed) {
    out.entries = listing(sink->map());
    return out;
  }
  // The values by position name the layout's fields in the order of the map they stand for.
  const auto& fields = sink->layout()->fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    out.entries.emplace_back(fields[i].debug(), metric_value_text(sink->values()[i]));
  }
  EXPECT_EQ(listing(sink->layout()->map_of(sink->values())), out.entries);
  return out;
}

Puts numbered(std::size_t from, std::size_t to, std::string value) {
  Puts puts;
  for (std::size_t k = from; k < to; ++k) puts.push_back(Put{k, value + std::to_string(k), {}});
  return puts;
}

Puts operator+(Puts a, const Puts& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A sink that follows the last step's sequence of names gives the entries, values and order of the
// map that merging the same puts into a new map makes, step after step, while the sequence
// repeats, changes (a name added, dropped, replaced, moved), carries a name twice, holds sums and
// entries merged whole.
TEST(ObservationSink, FollowsTheLastSequenceWithTheGeneralPathsEntries) {
  const auto registry = fields::SimulatorRegistry::make_default();
  struct Step {
    const char* what;
    Puts puts;
    bool followed;
  };
  const Puts forty = numbered(0, 40, "1.");
  const Puts sums = {Put{40, "", {1, 2, 3}}, Put{41, "", {40, 5}}, Put{3, "", {6, 7}}};
  const std::vector<Step> steps = {
      {"first step", forty, false},
      {"same names, same values", forty, true},
      {"same names, other values", numbered(0, 40, "2."), true},
      {"a name added last", numbered(0, 41, "3."), false},
      {"repeated", numbered(0, 41, "4."), true},
      {"a name dropped in the middle", numbered(0, 20, "5.") + numbered(21, 41, "5."), false},
      {"a name replaced", numbered(0, 20, "6.") + Puts{Put{99, "6", {}}} + numbered(21, 41, "6."), false},
      {"names moved", numbered(20, 41, "7.") + numbered(0, 20, "7."), false},
      {"repeated", numbered(20, 41, "8.") + numbered(0, 20, "8."), true},
      {"a value absent", numbered(20, 41, "8.") + Puts{Put{0, "", {}}} + numbered(1, 20, "8."), true},
      {"fewer names", numbered(20, 41, "9."), false},
      {"a name twice, the same value", forty + Puts{Put{7, "1.7", {}}}, false},
      {"repeated", forty + Puts{Put{7, "1.7", {}}}, true},
      {"with sums, one over a name merged", forty + sums, false},
      {"repeated with other values", numbered(0, 40, "2.") + sums, true},
      {"a sum with another term", forty + Puts{Put{40, "", {1, 2}}, sums[1], sums[2]}, false},
      {"an absent term", numbered(0, 1, "1.") + Puts{Put{1, "", {}}} + numbered(2, 40, "1.") + Puts{Put{40, "", {1, 2}}, sums[1], sums[2]}, true},
  };
  ObservationSink sink;
  for (const auto& step : steps) {
    const Outcome general = run(step.puts, nullptr, registry);
    const Outcome followed = run(step.puts, &sink, registry);
    EXPECT_EQ(followed.error, general.error) << step.what;
    EXPECT_EQ(followed.entries, general.entries) << step.what;
    EXPECT_EQ(followed.followed, step.followed) << step.what;
  }
}

// A name put twice with another value fails with the general path's message, whether the sink
// follows a layout or not; a term that was never put fails as aggregate does.
TEST(ObservationSink, FailsAsTheGeneralPath) {
  const auto registry = fields::SimulatorRegistry::make_default();
  struct Case {
    const char* what;
    Puts layout;  // the step before (none: empty)
    Puts puts;
  };
  const Puts twice = numbered(0, 5, "1.") + Puts{Put{2, "9", {}}};
  const std::vector<Case> cases = {
      {"without a layout", {}, twice},
      {"following a layout", numbered(0, 5, "1.") + Puts{Put{2, "1.2", {}}}, twice},
      {"after leaving a layout", numbered(0, 3, "1.") + Puts{Put{9, "1", {}}}, twice},
      {"a missing term", numbered(0, 5, "1.") + Puts{Put{9, "", {1, 7}}}, numbered(0, 5, "1.") + Puts{Put{9, "", {1, 7}}}},
  };
  for (const auto& c : cases) {
    ObservationSink sink;
    if (!c.layout.empty()) run(c.layout, &sink, registry);
    const Outcome general = run(c.puts, nullptr, registry);
    const Outcome followed = run(c.puts, &sink, registry);
    EXPECT_FALSE(general.error.empty()) << c.what;
    EXPECT_EQ(followed.error, general.error) << c.what;
  }
  EXPECT_EQ(run(twice, nullptr, registry).error, "metric " + name(2).debug() + " is defined twice with values 1.2 and 9");
}

// Entries merged whole go through the map, and the next step has no layout to follow.
TEST(ObservationSink, EntriesMergedWholeAreNotFollowed) {
  ObservationSink sink;
  for (int round = 0; round < 2; ++round) {
    sink.begin();
    ASSERT_TRUE(sink.put(name(0), dec("1")));
    Observations whole;
    whole.emplace(name(1), dec("2"));
    ASSERT_TRUE(merge_observations(sink.map_for_whole(), std::move(whole)));
    ASSERT_TRUE(sink.put(name(2), dec("3")));
    EXPECT_FALSE(sink.end()) << round;
    EXPECT_EQ(sink.layout(), nullptr) << round;
    EXPECT_EQ(sink.map().size(), 3U) << round;
  }
}

// Steps given by position gather into the same columns and outputs as their maps, when the
// layout changes between them too.
TEST(ObservationSink, GatheredByPositionAsTheirMaps) {
  const auto registry = fields::SimulatorRegistry::make_default();
  const std::vector<std::pair<std::uint64_t, Puts>> steps = {
      {1, numbered(0, 30, "1.")},  {2, numbered(0, 30, "1.")}, {3, numbered(0, 30, "2.")},
      {4, numbered(0, 30, "2.")},  {5, numbered(0, 31, "2.")}, {6, numbered(0, 31, "3.")},
      {7, numbered(0, 30, "3.")},  {8, numbered(0, 30, "3.")}, {8, numbered(0, 30, "4.")},
      {9, numbered(0, 30, "4.")},
  };
  // Up to `regular` steps: the first `regular` steps only (the columns go on throughout).
  for (std::size_t regular : {std::size_t{4}, steps.size()}) {
    StepColumns by_map_columns;
    ObserverOutputs by_map;
    StepColumns by_position_columns;
    ObserverOutputs by_position;
    ObservationSink sink;
    for (std::size_t s = 0; s < regular; ++s) {
      const auto& [block, puts] = steps[s];
      SingleStepObservables step;
      step.block = block;
      for (const auto& put : puts) step.observables.emplace(name(put.k), dec(put.value));
      gather_step(by_map_columns, by_map, step);
      const Outcome outcome = run(puts, &sink, registry);
      ASSERT_TRUE(outcome.error.empty());
      if (outcome.followed) {
        gather_values(by_position_columns, by_position, block, sink);
      } else {
        SingleStepObservables made;
        made.block = block;
        made.observables = sink.map();
        gather_step(by_position_columns, by_position, made);
      }
    }
    EXPECT_EQ(by_position_columns.fields(), by_map_columns.fields()) << regular;
    EXPECT_EQ(by_position_columns.blocks(), by_map_columns.blocks()) << regular;
    EXPECT_EQ(by_position_columns.outputs_order(), by_map_columns.outputs_order()) << regular;
    for (std::size_t i = 0; i < by_map_columns.fields().size(); ++i) {
      const auto& a = by_position_columns.column(i);
      const auto& b = by_map_columns.column(i);
      ASSERT_EQ(a.size(), b.size()) << regular << " " << i;
      for (std::size_t r = 0; r < a.size(); ++r) {
        EXPECT_EQ(metric_value_text(a[r].value), metric_value_text(b[r].value));
        EXPECT_EQ(a[r].count, b[r].count);
      }
    }
    std::vector<std::pair<std::string, std::vector<std::pair<std::uint64_t, std::string>>>> listed[2];
    const ObserverOutputs* both[2] = {&by_position, &by_map};
    for (int w = 0; w < 2; ++w) {
      for (const auto& [field, series] : both[w]->values()) {
        listed[w].emplace_back(field.debug(), std::vector<std::pair<std::uint64_t, std::string>>{});
        for (const auto& [block, value] : series) listed[w].back().second.emplace_back(block, metric_value_text(value));
      }
    }
    EXPECT_EQ(listed[0], listed[1]) << regular;
    EXPECT_EQ(by_position.duplicates(), by_map.duplicates()) << regular;
  }
}

}  // namespace observation_sink_test
}  // namespace corvane::engine
