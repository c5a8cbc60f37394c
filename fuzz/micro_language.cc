// Conditions of the metric expression language: the grammar, the check against a registry with
// one actor, and the evaluation over a few observed blocks. The language has no writer; every
// text must parse, check and evaluate to a value or an error.
#include "fuzz_support.h"
#include "micro_language/check.h"
#include "micro_language/eval.h"
#include "micro_language/parser.h"
#include "micro_language/test_env.h"

namespace ml = corvane::micro_language;

namespace {

struct Setting {
  ml::SealedParameters sealed{ml::Parameters::make(ml::testing::sample_registry(), ml::testing::start_date())};
  ml::testing::TestEnvironment env;

  Setting() {
    env.block = 5;
    env.elapsed_time = corvane::clock::Duration::from_seconds(5 * 86'400);
    const auto& registry = sealed.internal().registry;
    for (const char* name : {"alice.all.pnl", "alice.all.total_fees"}) {
      auto field = registry.parse_metric_name(name);
      if (!field) continue;
      for (std::uint64_t b = 0; b <= 5; ++b)
        env.observe(*field, b, *corvane::decimal::Decimal::parse(b % 2 ? "1.5" : "-2"));
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setting setting;
  const auto text = corvane::fuzz::as_text(data, size);
  corvane::fuzz::check_reads(text, [](std::string_view t) { return ml::parse_condition(t); });
  auto condition = ml::parse(text, setting.sealed);
  if (!condition) return 0;
  corvane::fuzz::check_reads(
      text, [&](std::string_view) { return ml::collect_simulator_fields(*condition, setting.sealed); });
  corvane::fuzz::check_reads(text,
                             [&](std::string_view) { return ml::evaluate(*condition, setting.sealed, setting.env); });
  return 0;
}
