#include "random/processes.h"

#include <cmath>

namespace corvane::random {

double year_fraction(std::int64_t from, std::int64_t to) {
  if (to <= from) return 0.0;
  std::int64_t diff = 0;
  // Timestamps read from a file may be far apart; the difference is then
  // formed in floating point instead of overflowing.
  const double seconds = __builtin_sub_overflow(to, from, &diff)
                             ? static_cast<double>(to) - static_cast<double>(from)
                             : static_cast<double>(diff);
  return seconds / kSecondsPerYear;
}

void WGNProcess::step(std::int64_t t, double n) {
  // Each step draws a fresh value around the level; elapsed time plays no part.
  config.s0 = (n * config.vol + 1.0) * config.mean;
  current_timestamp = t;
}

void GBMProcess::step(std::int64_t t, double n) {
  const double dt = year_fraction(current_timestamp, t);
  const double vol = config.vol;
  config.s0 = std::exp(n * (std::sqrt(dt) * vol) + ((vol * vol) * (-0.5) + config.mean) * dt) * config.s0;
  current_timestamp = t;
}

void OUProcess::step(std::int64_t t, double n) {
  const double dt = year_fraction(current_timestamp, t);
  // Euler step of dX = mean * (mean - X) dt + vol dW.
  config.s0 = (n * (std::sqrt(dt) * config.vol) + dt * ((config.mean - config.s0) * config.mean)) + config.s0;
  current_timestamp = t;
}

double current_value(const SpotProcess& process) {
  return std::visit([](const auto& p) { return p.config.s0; }, process);
}

const TokenSymbolPair& process_pair(const SpotProcess& process) {
  return std::visit([](const auto& p) -> const TokenSymbolPair& { return p.config.pair; }, process);
}

void step(SpotProcess& process, std::int64_t t, double n) {
  std::visit([&](auto& p) { p.step(t, n); }, process);
}

}  // namespace corvane::random
