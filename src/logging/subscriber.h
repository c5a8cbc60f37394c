#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "logging/event.h"

namespace corvane::logging {

// Receives the events that its own filter lets through, with the spans open on the emitting thread
// (outermost first).
class Subscriber {
 public:
  virtual ~Subscriber() = default;
  virtual bool enabled(Level level, std::string_view target) const = 0;
  virtual void on_event(const Event& event, std::span<const SpanRecord> spans) = 0;
  // The most verbose level this subscriber will ever let through.
  virtual LevelFilter max_level() const = 0;
  // The same as a hint that a subscriber may not know (nullopt); ours always know it.
  virtual std::optional<LevelFilter> max_level_hint() const { return max_level(); }
};

struct SetGlobalDefaultError {
  static constexpr std::string_view kMessage = "a global default trace dispatcher has already been set";
};

// Installs the process-wide subscriber once; later calls fail and leave the first one in force.
tl::expected<void, SetGlobalDefaultError> set_global_default(std::unique_ptr<Subscriber> subscriber);

namespace detail {
// What the inline check below reads: the installed subscriber's most verbose level (Off until one
// is installed) and the number of scoped subscribers alive on any thread.
extern std::atomic<std::uint8_t> g_global_max;
extern std::atomic<int> g_scoped_count;
bool enabled_slow(Level level, std::string_view target);
}  // namespace detail

// Cheap check before building an event: two relaxed loads, inline, when no subscriber would take
// the level (a call into the library costs more than the check itself on a hot path).
[[gnu::always_inline]] inline bool enabled(Level level, std::string_view target) {
  if (detail::g_scoped_count.load(std::memory_order_relaxed) == 0 &&
      static_cast<std::uint8_t>(level) < detail::g_global_max.load(std::memory_order_relaxed)) {
    return false;
  }
  return detail::enabled_slow(level, target);
}

void emit(Level level, std::string_view target, std::string message, std::vector<Field> fields = {});

// Routes the events of the current thread to `subscriber` for the lifetime of the scope, whatever
// the global subscriber is. Used by tests to capture events.
class ScopedSubscriber {
 public:
  explicit ScopedSubscriber(Subscriber& subscriber);
  ~ScopedSubscriber();
  ScopedSubscriber(const ScopedSubscriber&) = delete;
  ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;

 private:
  Subscriber* previous_;
};

// An open span: events emitted on this thread while it lives carry it in their span context.
class Span {
 public:
  // Inline: the spans of hot paths (a method called at every block) are mostly off, and then cost
  // the inline check alone.
  [[gnu::always_inline]] Span(Level level, std::string_view target, std::string_view name)
      : active_(enabled(level, target)) {
    if (active_) open(level, target, name, {});
  }
  Span(Level level, std::string_view target, std::string_view name, std::vector<Field> fields);
  [[gnu::always_inline]] ~Span() {
    if (active_) close();
  }
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;

  bool active() const { return active_; }

 private:
  static void open(Level level, std::string_view target, std::string_view name, std::vector<Field> fields);
  static void close();

  bool active_;
};

}  // namespace corvane::logging

#define CORVANE_LOG_EVENT(level, target, ...)                                  \
  do {                                                                         \
    if (::corvane::logging::enabled((level), (target))) {                      \
      ::corvane::logging::emit((level), (target), __VA_ARGS__);                \
    }                                                                          \
  } while (0)

#define CORVANE_TRACE(target, ...) CORVANE_LOG_EVENT(::corvane::logging::Level::Trace, target, __VA_ARGS__)
#define CORVANE_DEBUG(target, ...) CORVANE_LOG_EVENT(::corvane::logging::Level::Debug, target, __VA_ARGS__)
#define CORVANE_INFO(target, ...) CORVANE_LOG_EVENT(::corvane::logging::Level::Info, target, __VA_ARGS__)
#define CORVANE_WARN(target, ...) CORVANE_LOG_EVENT(::corvane::logging::Level::Warn, target, __VA_ARGS__)
#define CORVANE_ERROR(target, ...) CORVANE_LOG_EVENT(::corvane::logging::Level::Error, target, __VA_ARGS__)
