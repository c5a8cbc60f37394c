#pragma once

// The cached call: the query result cache around one query's uncached body. By the cache action
// it reads the stored result, runs the body, stores the body's value, or runs the body and
// compares its value with the stored one; then it writes the CALL line of the call log. It is a
// blocking call on the caller's thread; the body runs at most once.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "market/cache/cached_io.h"
#include "market/cache/call_log.h"
#include "market/cache/prepared_call.h"
#include "market/cache/settings.h"
#include "runtime/abandonment.h"

namespace corvane::market::cache {

template <class T>
using CallResult = tl::expected<T, std::string>;

// `body()` gives a CallResult<T>; `args` is the argument text "<name> = <value>, …".
template <class T, class Body>
CallResult<T> cache_result(const Settings& settings, std::string_view name, std::string_view args, Body&& body) {
  const PreparedCall prepared = prepare_call(settings, name, args);
  const CallStart start = CallStart::now();
  const auto live_run = [&]() -> CallResult<T> {
    log_precall(settings, start, prepared.call);
    return std::forward<Body>(body)();
  };
  const auto store = [&](const CallResult<T>& live) {
    // An abandoned call's answer reached nobody: it is not kept.
    if (live && !runtime::call_abandoned()) {
      write_cached(prepared.call, *prepared.path, 0, *live, settings.cache_format);
    }
  };

  CallResult<T> result = tl::make_unexpected(std::string());
  CacheOutcome outcome = CacheOutcome::none();
  if (!prepared.path) {
    result = live_run();
  } else {
    const std::string& path = *prepared.path;
    switch (settings.cache_action) {
      case CacheAction::Cache:
        result = read_cached<T>(prepared.call, path);
        outcome = CacheOutcome::read();
        if (!result) {
          result = live_run();
          store(result);
          outcome = CacheOutcome::write();
        }
        break;
      case CacheAction::Write:
        result = live_run();
        store(result);
        outcome = CacheOutcome::write();
        break;
      case CacheAction::Read:
        result = read_cached<T>(prepared.call, path);
        outcome = CacheOutcome::read();
        break;
      case CacheAction::TryRead:
        result = read_cached<T>(prepared.call, path);
        outcome = CacheOutcome::read();
        if (!result) {
          result = live_run();
          outcome = CacheOutcome::none();
        }
        break;
      case CacheAction::Verify: {
        CallResult<T> cached = read_cached<T>(prepared.call, path);
        log_will_call(settings, start, prepared.call);
        outcome = CacheOutcome::read();
        if (!cached) {
          result = std::move(cached);
          break;
        }
        result = live_run();
        if (!result) {
          outcome = CacheOutcome::none();
          break;
        }
        if (const auto id = compare_with_cached(prepared.call, path, *cached, *result)) {
          outcome = CacheOutcome::mismatch(*id);
        }
        break;
      }
    }
  }
  log_call_result(settings, start, outcome, prepared.call, prepared.path,
                  result ? std::nullopt : std::optional<std::string>(result.error()));
  return result;
}

}  // namespace corvane::market::cache
