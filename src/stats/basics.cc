#include "stats/basics.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::stats {

double sum(std::span<const double> values) {
  double s = 0.0;
  for (double v : values) s += v;
  return s;
}

double mean(std::span<const double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  return sum(values) / static_cast<double>(values.size());
}

double sample_variance(std::span<const double> values) {
  if (values.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  const double m = mean(values);
  double s = 0.0;
  for (double v : values) {
    const double d = v - m;
    s += d * d;
  }
  return s / static_cast<double>(values.size() - 1);
}

double sample_std(std::span<const double> values) { return std::sqrt(sample_variance(values)); }

namespace {

// Radix digits of 11 bits: six passes cover the 64 bits of a key, 2048 counters a pass (measured
// faster here than eight passes of 8 bits).
constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
constexpr int kPasses = 6;
// Below this length a comparison sort is faster than six passes over the counters.
constexpr std::size_t kRadixThreshold = 4096;

inline double from_key(std::uint64_t key) {
  const std::uint64_t bits = (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
  return std::bit_cast<double>(bits);
}

inline std::size_t digit(std::uint64_t key, int pass) {
  return static_cast<std::size_t>(key >> (pass * kDigitBits)) & (kBuckets - 1);
}

// Least significant digit first; a pass in which every key has the same digit is skipped. `out`
// may be `in` itself: the first pass reads all of `in` before anything is written to `out`.
void radix_sort(std::span<const double> in, std::span<double> out) {
  const std::size_t n = in.size();
  std::vector<std::size_t> offsets(kPasses * kBuckets, 0);
  for (double v : in) {
    const std::uint64_t key = total_order_key(v);
    for (int p = 0; p < kPasses; ++p) ++offsets[p * kBuckets + digit(key, p)];
  }
  std::vector<int> passes;
  for (int p = 0; p < kPasses; ++p) {
    std::size_t* count = &offsets[p * kBuckets];
    if (count[digit(total_order_key(in[0]), p)] == n) continue;  // one digit for all keys
    passes.push_back(p);
    std::size_t at = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t c = count[b];
      count[b] = at;
      at += c;
    }
  }
  if (passes.empty()) {  // every key is the same
    if (out.data() != in.data()) std::copy(in.begin(), in.end(), out.begin());
    return;
  }
  std::vector<std::uint64_t> a(n);
  std::vector<std::uint64_t> b;
  {
    std::size_t* offset = &offsets[passes[0] * kBuckets];
    for (double v : in) {
      const std::uint64_t key = total_order_key(v);
      a[offset[digit(key, passes[0])]++] = key;
    }
  }
  std::vector<std::uint64_t>* src = &a;
  std::vector<std::uint64_t>* dst = &b;
  for (std::size_t i = 1; i < passes.size(); ++i) {
    std::size_t* offset = &offsets[passes[i] * kBuckets];
    if (i + 1 == passes.size()) {
      for (std::uint64_t key : *src) out[offset[digit(key, passes[i])]++] = from_key(key);
      return;
    }
    if (dst->empty()) dst->resize(n);
    for (std::uint64_t key : *src) (*dst)[offset[digit(key, passes[i])]++] = key;
    std::swap(src, dst);
  }
  // A single pass ended in `a`.
  for (std::size_t i = 0; i < n; ++i) out[i] = from_key(a[i]);
}

// The counts of the top digits (key >> shift, at most 11 bits) of the values' keys. Four sets of
// counters take turns: values of a series share few top digits (a sign and a handful of
// exponents), and one set would make each increment wait for the previous one to the same counter.
void count_top_digits(std::span<const double> values, int shift, std::size_t* count) {
  constexpr std::size_t kSets = 4;
  std::vector<std::size_t> sets(kSets * kBuckets, 0);
  const std::size_t n = values.size();
  std::size_t i = 0;
  for (; i + kSets <= n; i += kSets) {
    for (std::size_t j = 0; j < kSets; ++j) ++sets[j * kBuckets + (total_order_key(values[i + j]) >> shift)];
  }
  for (; i < n; ++i) ++sets[total_order_key(values[i]) >> shift];
  for (std::size_t b = 0; b < kBuckets; ++b) {
    count[b] = sets[b] + sets[kBuckets + b] + sets[2 * kBuckets + b] + sets[3 * kBuckets + b];
  }
}

// The key at index k of the sorted keys: the most significant digit first, keeping only the
// candidates of the bucket that holds index k.
std::uint64_t select_key(std::span<const double> values, std::size_t k, std::vector<std::uint64_t>& scratch) {
  // Digits from the top: bits 53..63, 42..52, 31..41, 20..30, 9..19, then 0..8.
  constexpr int kShifts[] = {53, 42, 31, 20, 9, 0};
  std::size_t count[kBuckets];
  count_top_digits(values, kShifts[0], count);
  std::size_t bucket = 0;
  while (k >= count[bucket]) k -= count[bucket++];
  // The bucket's keys, in input order, written without a branch: every key is stored at the next
  // free place, which moves on only for a key of the bucket (a return's bucket is a coin toss for
  // a predictor). The bucket holds k, so it is not empty.
  scratch.assign(count[bucket], 0);
  std::size_t at = 0;
  for (double v : values) {
    const std::uint64_t key = total_order_key(v);
    scratch[at] = key;
    at += (key >> kShifts[0]) == bucket ? 1 : 0;
    if (at == scratch.size()) break;
  }
  for (int level = 1; level < 6; ++level) {
    if (scratch.size() <= 64) break;
    const int shift = kShifts[level];
    const std::uint64_t mask = (std::uint64_t{1} << (kShifts[level - 1] - shift)) - 1;
    std::fill(std::begin(count), std::end(count), 0);
    for (std::uint64_t key : scratch) ++count[(key >> shift) & mask];
    bucket = 0;
    while (k >= count[bucket]) k -= count[bucket++];
    std::size_t kept = 0;
    for (std::uint64_t key : scratch) {
      if (((key >> shift) & mask) == bucket) scratch[kept++] = key;
    }
    scratch.resize(kept);
  }
  std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(k), scratch.end());
  return scratch[k];
}

}  // namespace

void total_order_sort(std::span<double> values) {
  if (values.size() < kRadixThreshold) {
    std::sort(values.begin(), values.end(), total_order_less);
    return;
  }
  radix_sort(values, values);
}

std::vector<double> total_order_sorted(std::span<const double> values) {
  if (values.size() < kRadixThreshold) {
    std::vector<double> copy(values.begin(), values.end());
    std::sort(copy.begin(), copy.end(), total_order_less);
    return copy;
  }
  std::vector<double> out(values.size());
  radix_sort(values, out);
  return out;
}

double total_order_select(std::span<const double> values, std::size_t k, std::vector<std::uint64_t>& scratch) {
  return from_key(select_key(values, k, scratch));
}

void total_order_smallest(std::span<const double> values, std::size_t k, std::vector<double>& out) {
  out.clear();
  if (k == 0) return;
  std::vector<std::uint64_t> scratch;
  const std::uint64_t kth = select_key(values, k - 1, scratch);
  scratch = {};
  out.reserve(k);
  for (double v : values) {
    if (total_order_key(v) < kth) out.push_back(v);
  }
  // Elements equal to the k-th have its bits: any of them will do.
  out.resize(k, from_key(kth));
  total_order_sort(out);
}

std::uint64_t quantile_index(std::size_t n, double confidence) {
  const double x = static_cast<double>(n) * (1.0 - confidence);
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

double interpolate_sorted(std::span<const double> sorted, double q) {
  const double h = q * static_cast<double>(sorted.size() - 1);
  const double fl = std::floor(h);
  const auto i = static_cast<std::size_t>(fl);
  if (i + 1 >= sorted.size()) return sorted.back();
  const double f = h - fl;
  return (1.0 - f) * sorted[i] + f * sorted[i + 1];
}

}  // namespace corvane::stats
