#include "logging/subscriber.h"

#include <atomic>
#include <vector>

namespace corvane::logging {

namespace detail {
// Off until a subscriber is installed: nothing is built or printed before activation.
std::atomic<std::uint8_t> g_global_max{static_cast<std::uint8_t>(LevelFilter::Off)};
// Scoped (test) subscribers are rare: a process-wide count lets the common path skip the
// thread-local lookup, which costs a call in a shared object.
std::atomic<int> g_scoped_count{0};
}  // namespace detail

namespace {

using detail::g_global_max;
using detail::g_scoped_count;
std::atomic<Subscriber*> g_global{nullptr};
std::atomic<bool> g_installing{false};

thread_local Subscriber* t_scoped = nullptr;

Subscriber* scoped() {
  return g_scoped_count.load(std::memory_order_relaxed) == 0 ? nullptr : t_scoped;
}
thread_local std::vector<SpanRecord> t_spans;

Subscriber* current() {
  if (auto* local = scoped()) return local;
  return g_global.load(std::memory_order_acquire);
}

}  // namespace

tl::expected<void, SetGlobalDefaultError> set_global_default(std::unique_ptr<Subscriber> subscriber) {
  bool expected = false;
  if (!g_installing.compare_exchange_strong(expected, true)) return tl::unexpected(SetGlobalDefaultError{});
  const auto max = subscriber->max_level();
  // Kept for the life of the process: events may be emitted until exit.
  g_global.store(subscriber.release(), std::memory_order_release);
  g_global_max.store(static_cast<std::uint8_t>(max), std::memory_order_release);
  return {};
}

bool detail::enabled_slow(Level level, std::string_view target) {
  if (auto* local = scoped()) return local->enabled(level, target);
  if (static_cast<std::uint8_t>(level) < g_global_max.load(std::memory_order_relaxed)) return false;
  auto* global = g_global.load(std::memory_order_acquire);
  return global && global->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string message, std::vector<Field> fields) {
  auto* subscriber = current();
  if (!subscriber || !subscriber->enabled(level, target)) return;
  Event event{level, std::string(target), std::move(message), std::move(fields)};
  subscriber->on_event(event, t_spans);
}

ScopedSubscriber::ScopedSubscriber(Subscriber& subscriber) : previous_(t_scoped) {
  t_scoped = &subscriber;
  g_scoped_count.fetch_add(1, std::memory_order_relaxed);
}

ScopedSubscriber::~ScopedSubscriber() {
  t_scoped = previous_;
  g_scoped_count.fetch_sub(1, std::memory_order_relaxed);
}

Span::Span(Level level, std::string_view target, std::string_view name, std::vector<Field> fields)
    : active_(enabled(level, target)) {
  if (active_) open(level, target, name, std::move(fields));
}

void Span::open(Level level, std::string_view target, std::string_view name, std::vector<Field> fields) {
  t_spans.push_back(SpanRecord{level, std::string(target), std::string(name), std::move(fields)});
}

void Span::close() { t_spans.pop_back(); }

}  // namespace corvane::logging
