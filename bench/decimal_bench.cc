// Throughput of the decimal text forms and arithmetic.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "decimal/decimal.h"
#include "decimal/sqrt.h"

namespace {

using corvane::decimal::Decimal;

// Indexed by the range argument of BM_Parse and BM_Format, whose DenseRange(0, 3) covers all four:
// an integer, a short fraction, a negative number with 18 fraction digits and a 29-digit integer.
const std::array<std::string, 4> kTexts = {"1500000000000000000", "0.015", "-12345.678901234567890123",
                                           "79228162514264337593543950335"};

// A text that fails to parse becomes NaN instead of stopping set-up, so the benchmark would then
// time the operation on NaN.
Decimal parse_or_nan(const std::string& t) { return Decimal::parse(t).value_or(Decimal::nan()); }

void BM_Parse(benchmark::State& state) {
  const std::string& text = kTexts[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    auto d = Decimal::parse(text);
    benchmark::DoNotOptimize(d);
  }
  // The label shows the parsed text beside each case's result in the report.
  state.SetLabel(text);
}
BENCHMARK(BM_Parse)->DenseRange(0, 3);

void BM_ParseScientific(benchmark::State& state) {
  const std::string text = "1.2345e-7";
  for (auto _ : state) {
    auto d = Decimal::parse(text);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_ParseScientific);

void BM_Format(benchmark::State& state) {
  const Decimal d = parse_or_nan(kTexts[static_cast<std::size_t>(state.range(0))]);
  // write fills this stack buffer and returns the length, so unlike BM_ToString no std::string is
  // built.
  char buf[Decimal::kMaxTextLength];
  for (auto _ : state) {
    // Marking d as possibly changed each iteration keeps the compiler from formatting it once
    // outside the loop. ClobberMemory makes the buffer's writes count as observed.
    benchmark::DoNotOptimize(d);
    std::size_t n = d.write(buf);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetLabel(kTexts[static_cast<std::size_t>(state.range(0))]);
}
BENCHMARK(BM_Format)->DenseRange(0, 3);

void BM_ToString(benchmark::State& state) {
  const Decimal d = parse_or_nan("-12345.678901234567890123");
  for (auto _ : state) {
    std::string s = d.to_string();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_ToString);

void BM_AddSameScale(benchmark::State& state) {
  Decimal a = parse_or_nan("1500000000000000000");
  const Decimal b = parse_or_nan("250000000000000");
  for (auto _ : state) {
    // Passing a through DoNotOptimize each iteration stops the compiler from hoisting the constant
    // a + b out of the loop. The arithmetic benchmarks below repeat this pattern.
    benchmark::DoNotOptimize(a);
    Decimal c = a + b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_AddSameScale);

void BM_AddMixedScale(benchmark::State& state) {
  // The operands carry 3 and 24 fraction digits, so the sum must align them, unlike the same-scale
  // case where both are integers.
  Decimal a = parse_or_nan("12345.678");
  const Decimal b = parse_or_nan("0.000000000000000000000001");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = a + b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_AddMixedScale);

void BM_MulSmall(benchmark::State& state) {
  Decimal a = parse_or_nan("1.5");
  const Decimal b = parse_or_nan("1000000000000000000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = a * b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MulSmall);

void BM_MulRounded(benchmark::State& state) {
  // Each operand has 28 fraction digits, so the exact product has 56 and must be rounded.
  Decimal a = parse_or_nan("0.3333333333333333333333333333");
  const Decimal b = parse_or_nan("7.0000000000000000000000000001");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = a * b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MulRounded);

void BM_Div(benchmark::State& state) {
  // 1.5 × 10^18 over 10^18 is exactly 1.5, the exact counterpart of BM_DivInexact.
  Decimal a = parse_or_nan("1500000000000000000");
  const Decimal b = parse_or_nan("1000000000000000000");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = a / b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_Div);

// An amount in smallest units over 10^decimals with a fractional scale: the divisor outgrows 64 bits.
void BM_DivWideDivisor(benchmark::State& state) {
  Decimal a = parse_or_nan("12345678901234567890.123456");
  const Decimal b = parse_or_nan("1000000000000000000.000001");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = a / b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_DivWideDivisor);

void BM_FromF64(benchmark::State& state) {
  // v goes through DoNotOptimize so the conversion of a constant is not folded at compile time.
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    Decimal d = Decimal::from_f64(v);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_FromF64);

void BM_ToF64(benchmark::State& state) {
  const Decimal d = parse_or_nan("-12345.678901234567890123");
  for (auto _ : state) {
    benchmark::DoNotOptimize(d);
    double v = d.to_f64();
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ToF64);

// A quotient rounded at 28 digits: the reciprocal of a root.
void BM_DivInexact(benchmark::State& state) {
  Decimal a = parse_or_nan("1");
  const Decimal b = parse_or_nan("44.721359549995793928183473375");
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = a / b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_DivInexact);

// The correctly rounded square root: a price (27 fraction digits of root), a raw-unit price of
// 2 × 10^-9 and a reciprocal's size.
void BM_Sqrt(benchmark::State& state) {
  // Indexed 0 to 2 by DenseRange(0, 2). The third value agrees with the quotient in BM_DivInexact,
  // 1 over 44.72...
  static const char* const kValues[] = {"2010", "0.000000002", "0.0223606797749978969640917367"};
  Decimal a = parse_or_nan(kValues[state.range(0)]);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Decimal c = corvane::decimal::decimal_sqrt(a);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_Sqrt)->DenseRange(0, 2);

}  // namespace
