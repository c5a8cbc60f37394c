// The duration arguments of the time-series functions: any sampling and window (the whole 64-bit
// range of seconds, any nanoseconds) against a short series, regular at the fuzzed sampling or
// irregular, starting anywhere in the 64-bit range of seconds. Every call must give a series that
// passes its own integrity check, or an error; a wrapped millisecond count that reaches an
// allocation or a division is a crash here.
//
// Input: sampling (8 bytes seconds, 4 bytes nanoseconds), window (the same), the first timestamp
// (8 bytes seconds), one flag byte (bit 0: regular at the sampling), then one point per 3 bytes
// (2 bytes: milliseconds after the previous point when irregular; 1 byte: the value).
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz_support.h"
#include "stats/rolling.h"
#include "stats/timeseries.h"

namespace stats = corvane::stats;
using corvane::clock::DateTime;
using corvane::clock::Duration;

namespace {

constexpr std::size_t kMaxPoints = 64;
// Resampling allocates its whole grid (up to 4 GiB, past the fuzzer's memory limit): only grids up
// to this many intervals are resampled; every other argument reaches the call.
constexpr __int128 kMaxFuzzedGrid = 1 << 16;

template <class T>
T take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

Duration take_duration(const std::uint8_t*& data, std::size_t& size) {
  const auto seconds = take<std::int64_t>(data, size);
  const auto nanos = take<std::uint32_t>(data, size) % 1000000000U;
  return Duration{seconds, nanos};
}

__int128 nanos_of(const Duration& d) { return static_cast<__int128>(d.seconds) * 1000000000 + d.nanos; }

// `t + d` on the raw integers; nothing when the seconds leave 64 bits.
std::optional<DateTime> shifted(const DateTime& t, const Duration& d) {
  std::int64_t s = 0;
  if (__builtin_add_overflow(t.unix_seconds, d.seconds, &s)) return std::nullopt;
  std::uint32_t n = t.nanos + d.nanos;
  if (n >= 1000000000U) {
    n -= 1000000000U;
    if (__builtin_add_overflow(s, 1, &s)) return std::nullopt;
  }
  return DateTime{s, n};
}

void check(const stats::SeriesResult<stats::SingleTimeseries>& result, const Duration& sampling, const char* what) {
  if (!result) return;
  if (auto ok = result->check_integrity(); !ok) corvane::fuzz::fail(what, "integrity", ok.error().message);
  if (!result->sampling() || *result->sampling() != sampling) corvane::fuzz::fail(what, "sampling", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Duration sampling = take_duration(data, size);
  const Duration window = take_duration(data, size);
  DateTime t{take<std::int64_t>(data, size), 0};
  const bool regular = (take<std::uint8_t>(data, size) & 1) != 0;

  std::vector<DateTime> timestamps;
  std::vector<double> values;
  while (size > 0 && timestamps.size() < kMaxPoints) {
    const auto step_ms = take<std::uint16_t>(data, size);
    const auto value = take<std::uint8_t>(data, size);
    if (!timestamps.empty()) {
      const Duration step = regular ? sampling : Duration{step_ms / 1000, (step_ms % 1000) * 1000000U};
      const auto next = shifted(t, step);
      if (!next) break;
      t = *next;
    }
    timestamps.push_back(t);
    values.push_back(1.0 + value);
  }

  auto series = stats::SingleTimeseries::from_vecs(timestamps, values, std::nullopt);
  if (!series) return 0;  // steps of zero: not increasing

  const __int128 span = timestamps.empty() ? 0 : nanos_of(timestamps.back().since(timestamps.front()));
  const __int128 step = nanos_of(sampling);
  if (step < 1000000 || span / step <= kMaxFuzzedGrid) {
    check(stats::resample_timeseries(*series, sampling), sampling, "resample_timeseries");
  }

  auto sampled = stats::SingleTimeseries::from_vecs(timestamps, values, sampling);
  const stats::SingleTimeseries& prices = sampled ? *sampled : *series;
  const stats::PriceSeries source(prices);
  check(stats::rolling_volatility(source, sampling, window), sampling, "rolling_volatility");
  check(stats::rolling_annualized_return(source, sampling, window), sampling, "rolling_annualized_return");
  check(stats::rolling_sharpe_ratio(source, sampling, window, 0.01), sampling, "rolling_sharpe_ratio");
  check(stats::rolling_sortino_ratio(source, sampling, window, 0.01), sampling, "rolling_sortino_ratio");
  check(stats::rolling_max_drawdown(source, sampling, window), sampling, "rolling_max_drawdown");
  check(stats::rolling_calmar_ratio(source, sampling, window, 0.01), sampling, "rolling_calmar_ratio");
  auto size_only = stats::rolling_window_size(prices, sampling, window);
  (void)size_only;
  return 0;
}
