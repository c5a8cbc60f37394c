#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "logging/subscriber.h"

namespace corvane::logging {

// Collects every event of the current thread while alive; tests assert on `events()`.
class CaptureSink final : public Subscriber {
 public:
  struct Captured {
    Event event;
    std::vector<std::string> spans;  // span names, outermost first
  };

  explicit CaptureSink(LevelFilter level = LevelFilter::Trace) : level_(level), scope_(*this) {}

  bool enabled(Level level, std::string_view) const override { return passes(level, level_); }
  LevelFilter max_level() const override { return level_; }
  void on_event(const Event& event, std::span<const SpanRecord> spans) override {
    Captured captured{event, {}};
    for (const auto& span : spans) captured.spans.push_back(span.name);
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(captured));
  }

  std::vector<Captured> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Messages of the captured events with the given target (all targets when empty).
  std::vector<std::string> messages(std::string_view target = {}) const {
    std::vector<std::string> out;
    std::lock_guard lock(mutex_);
    for (const auto& c : events_) {
      if (target.empty() || c.event.target == target) out.push_back(c.event.message);
    }
    return out;
  }

 private:
  LevelFilter level_;
  mutable std::mutex mutex_;
  std::vector<Captured> events_;
  ScopedSubscriber scope_;
};

}  // namespace corvane::logging
