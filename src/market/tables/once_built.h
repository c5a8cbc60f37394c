#pragma once

// A value built once per process on first use. Concurrent first callers wait for the one build;
// its outcome, a value or the error text of a failed build, is kept and handed to every later
// caller: a failed build is reported again, never retried, and never leaves a partial value.

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace corvane::market::tables {

template <class T>
class OnceBuilt {
 public:
  using Result = tl::expected<T, std::string>;

  // `build` returns a Result; it runs at most once over the life of this object.
  template <class Build>
  const Result& get(Build&& build) {
    std::call_once(flag_, [&] { result_.emplace(build()); });
    return *result_;
  }

  // The same, as a pointer to the built value or the error text.
  template <class Build>
  tl::expected<const T*, std::string> get_pointer(Build&& build) {
    const Result& built = get(std::forward<Build>(build));
    if (!built) return tl::unexpected(built.error());
    return &*built;
  }

 private:
  std::once_flag flag_;
  std::optional<Result> result_;
};

}  // namespace corvane::market::tables
