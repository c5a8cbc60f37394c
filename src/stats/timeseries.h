#pragma once

// The time series of the system: date-times, values of the same length, and an optional
// sampling period stating that the timestamps are exactly that far apart.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "clock/date_time.h"

namespace corvane::stats {

using clock::DateTime;
using clock::Duration;

// A failure of a time-series operation: a message, without kinds.
struct SeriesError {
  std::string message;
  [[nodiscard]] const std::string& display() const { return message; }
  friend bool operator==(const SeriesError&, const SeriesError&) = default;
};

template <class T>
using SeriesResult = tl::expected<T, SeriesError>;

// "Some(Duration { seconds: 60, nanos: 0 })" or "None": the form in which the sampling message
// shows a described and a computed sampling.
std::string optional_duration_debug(const std::optional<Duration>& d);

class SingleTimeseries {
 public:
  struct Point {
    DateTime timestamp;
    double value;
  };
  struct Window {
    std::span<const DateTime> timestamps;
    std::span<const double> values;
  };

  // Copies both sequences. The sampling is checked first (it must be > 0), then the integrity.
  static SeriesResult<SingleTimeseries> create(std::span<const DateTime> timestamps, std::span<const double> values,
                                               std::optional<Duration> sampling);
  // Takes the values, copies the timestamps.
  static SeriesResult<SingleTimeseries> from_parts(std::span<const DateTime> timestamps, std::vector<double> values,
                                                   std::optional<Duration> sampling);
  // Takes both vectors.
  static SeriesResult<SingleTimeseries> from_vecs(std::vector<DateTime> timestamps, std::vector<double> values,
                                                  std::optional<Duration> sampling);
  // An empty series with room for `capacity` points; the sampling must be > 0.
  static SeriesResult<SingleTimeseries> with_capacity(std::optional<Duration> sampling, std::size_t capacity);

  // Nothing, or the first violation: lengths, then the order, then the sampling.
  [[nodiscard]] tl::expected<void, SeriesError> check_integrity() const;

  // Appends a point. With a sampling and a non-empty series the timestamp must be the last one
  // plus the sampling; anything else is a caller's bug and throws std::logic_error.
  void push(DateTime timestamp, double value);

  [[nodiscard]] const std::optional<Duration>& sampling() const { return sampling_; }
  [[nodiscard]] std::span<const DateTime> timestamps() const { return timestamps_; }
  [[nodiscard]] std::span<const double> values() const { return values_; }
  [[nodiscard]] std::size_t len() const { return values_.size(); }
  [[nodiscard]] bool is_empty() const { return values_.empty(); }

  // The points in order, as many as the shorter vector holds.
  [[nodiscard]] std::vector<Point> iter() const;

  // The windows of n consecutive points starting at 0, 1, 2, ...: a view, nothing is copied.
  class Windows {
   public:
    class iterator {
     public:
      using value_type = Window;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const Windows* w, std::size_t i) : windows_(w), i_(i) {}
      Window operator*() const { return (*windows_)[i_]; }
      iterator& operator++() {
        ++i_;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++i_;
        return old;
      }
      friend bool operator==(const iterator&, const iterator&) = default;

     private:
      const Windows* windows_ = nullptr;
      std::size_t i_ = 0;
    };

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] bool empty() const { return count_ == 0; }
    Window operator[](std::size_t i) const { return Window{timestamps_.subspan(i, n_), values_.subspan(i, n_)}; }
    [[nodiscard]] iterator begin() const { return {this, 0}; }
    [[nodiscard]] iterator end() const { return {this, count_}; }

   private:
    friend class SingleTimeseries;
    Windows(std::span<const DateTime> t, std::span<const double> v, std::size_t n, std::size_t count)
        : timestamps_(t), values_(v), n_(n), count_(count) {}
    std::span<const DateTime> timestamps_;
    std::span<const double> values_;
    std::size_t n_;
    std::size_t count_;
  };

  // The windows of n consecutive points starting at 0, 1, 2, ...; none when a vector holds fewer
  // than n points. n = 0 is a caller's bug: std::invalid_argument("window size must be non-zero").
  [[nodiscard]] Windows windows(std::size_t n) const;

  // w / v - 1 for each consecutive pair of values (v, w), at the later timestamp of the pair,
  // with the same sampling. Fails with the integrity error of the series.
  [[nodiscard]] SeriesResult<SingleTimeseries> returns_view() const;

  friend bool operator==(const SingleTimeseries&, const SingleTimeseries&) = default;

 private:
  SingleTimeseries(std::optional<Duration> sampling, std::vector<DateTime> timestamps, std::vector<double> values)
      : sampling_(sampling), timestamps_(std::move(timestamps)), values_(std::move(values)) {}

  std::optional<Duration> sampling_;
  std::vector<DateTime> timestamps_;
  std::vector<double> values_;
};

// The distance of the timestamps when they are all equally far apart (none for fewer than two).
std::optional<Duration> timestamps_sampling(std::span<const DateTime> timestamps);

// The series a rolling metric works on: borrowed from its source or owned.
class SeriesRef {
 public:
  static SeriesRef borrowed(const SingleTimeseries& series) { return SeriesRef(&series); }
  static SeriesRef owned(SingleTimeseries series) { return SeriesRef(std::move(series)); }

  [[nodiscard]] bool is_borrowed() const { return std::holds_alternative<const SingleTimeseries*>(series_); }
  [[nodiscard]] const SingleTimeseries& get() const {
    if (const auto* p = std::get_if<const SingleTimeseries*>(&series_)) return **p;
    return std::get<SingleTimeseries>(series_);
  }
  const SingleTimeseries* operator->() const { return &get(); }
  const SingleTimeseries& operator*() const { return get(); }

 private:
  explicit SeriesRef(const SingleTimeseries* p) : series_(p) {}
  explicit SeriesRef(SingleTimeseries s) : series_(std::move(s)) {}
  std::variant<const SingleTimeseries*, SingleTimeseries> series_;
};

// How the rolling metrics read a series.
class SeriesSource {
 public:
  virtual ~SeriesSource() = default;
  [[nodiscard]] virtual std::size_t len() const = 0;
  [[nodiscard]] virtual bool is_empty() const = 0;
  [[nodiscard]] virtual std::span<const DateTime> timestamps() const = 0;
  [[nodiscard]] virtual tl::expected<void, SeriesError> check_integrity() const = 0;
  // Nothing when the series is sampled at exactly `sampling`, else "Incompatible sampling".
  [[nodiscard]] virtual tl::expected<void, SeriesError> check_sampling(Duration sampling) const = 0;
};

class ReturnsSource : public virtual SeriesSource {
 public:
  // The return series the metric works on.
  [[nodiscard]] virtual SeriesResult<SeriesRef> returns_series() const = 0;
};

class ValuesSource : public virtual SeriesSource {
 public:
  // The series of values the metric works on.
  [[nodiscard]] virtual SeriesResult<SeriesRef> values_series() const = 0;
};

class CalmarSource : public ReturnsSource, public ValuesSource {
 public:
  [[nodiscard]] virtual const ReturnsSource& as_returns_source() const = 0;
  [[nodiscard]] virtual const ValuesSource& as_values_source() const = 0;
};

// The base operations over a borrowed series.
class SeriesSourceOf : public virtual SeriesSource {
 public:
  explicit SeriesSourceOf(const SingleTimeseries& series) : series_(&series) {}
  [[nodiscard]] std::size_t len() const override { return series_->len(); }
  [[nodiscard]] bool is_empty() const override { return series_->is_empty(); }
  [[nodiscard]] std::span<const DateTime> timestamps() const override { return series_->timestamps(); }
  [[nodiscard]] tl::expected<void, SeriesError> check_integrity() const override {
    return series_->check_integrity();
  }
  [[nodiscard]] tl::expected<void, SeriesError> check_sampling(Duration sampling) const override;

 protected:
  const SingleTimeseries* series_;
};

// A price series: its returns through ReturnsSource, its values through ValuesSource, both
// through CalmarSource.
class PriceSeries final : public SeriesSourceOf, public CalmarSource {
 public:
  explicit PriceSeries(const SingleTimeseries& prices) : SeriesSourceOf(prices) {}
  [[nodiscard]] SeriesResult<SeriesRef> returns_series() const override;
  // The prices themselves, borrowed: the metrics only read them.
  [[nodiscard]] SeriesResult<SeriesRef> values_series() const override { return SeriesRef::borrowed(*series_); }
  [[nodiscard]] const ReturnsSource& as_returns_source() const override { return *this; }
  [[nodiscard]] const ValuesSource& as_values_source() const override { return *this; }
};

// A series that already holds returns; it is its own return series.
class ReturnSeries final : public SeriesSourceOf, public ReturnsSource {
 public:
  explicit ReturnSeries(const SingleTimeseries& returns) : SeriesSourceOf(returns) {}
  [[nodiscard]] SeriesResult<SeriesRef> returns_series() const override { return SeriesRef::borrowed(*series_); }
};

// The largest number of intervals a resampling grid may have, checked before anything is
// allocated: the grid index is a signed 32-bit multiplier (2,147,483,646 intervals at most), and
// the grid's points (a date-time and a value each) must fit in 4 GiB.
inline constexpr std::int64_t kMaxResampleBytes = std::int64_t{1} << 32;
inline constexpr std::int64_t kMaxResampleIntervals =
    std::min<std::int64_t>(2147483646, kMaxResampleBytes / std::int64_t{sizeof(DateTime) + sizeof(double)} - 1);

// The series on a regular grid first, first + sampling, ... up to the last timestamp, with
// linear interpolation in whole seconds. Without a sampling, or for an empty series, a
// validated copy carrying the given sampling.
SeriesResult<SingleTimeseries> resample_timeseries(const SingleTimeseries& series, std::optional<Duration> sampling);

}  // namespace corvane::stats
