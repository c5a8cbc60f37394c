#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace corvane::runtime {

// Text of a task that ended with an exception instead of a value.
inline constexpr std::string_view kTaskFailed = "task failed: ";

// A task started on the runtime. `join` blocks until it is done and gives its
// value, or the text of the exception it ended with.
template <class R>
class Task {
 public:
  Task() = default;
  explicit Task(std::future<R> f) : future_(std::move(f)) {}

  [[nodiscard]] bool valid() const { return future_.valid(); }
  [[nodiscard]] bool is_finished() const {
    return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  tl::expected<R, std::string> join() {
    if (!future_.valid()) return tl::make_unexpected(std::string(kTaskFailed) + "no task");
    try {
      if constexpr (std::is_void_v<R>) {
        future_.get();
        return {};
      } else {
        return future_.get();
      }
    } catch (const std::exception& e) {
      return tl::make_unexpected(std::string(kTaskFailed) + e.what());
    } catch (...) {
      return tl::make_unexpected(std::string(kTaskFailed) + "unknown exception");
    }
  }

 private:
  std::future<R> future_;
};

// A multi-threaded pool that runs background loads and the blocking calls of
// the synchronous engine. It is never shut down while handles exist; the
// process-wide one lives until the process ends.
class Runtime {
 public:
  explicit Runtime(unsigned threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] unsigned thread_count() const { return threads_; }

  // True on one of this runtime's worker threads.
  [[nodiscard]] bool on_worker_thread() const;

  template <class F>
  auto spawn(F&& f) -> Task<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto job = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
    Task<R> task(job->get_future());
    post([job] { (*job)(); });
    return task;
  }

  // Runs `f` on the runtime and waits for it. Called from a worker thread of
  // this runtime it runs in place: waiting there could starve the pool.
  template <class F>
  auto block_on(F&& f) -> tl::expected<std::invoke_result_t<std::decay_t<F>>, std::string> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    if (on_worker_thread()) {
      std::packaged_task<R()> inline_job(std::forward<F>(f));
      Task<R> task(inline_job.get_future());
      inline_job();
      return task.join();
    }
    return spawn(std::forward<F>(f)).join();
  }

 private:
  void post(std::function<void()> job);

  struct Pool;
  std::unique_ptr<Pool> pool_;
  unsigned threads_;
};

using RuntimeHandle = std::shared_ptr<Runtime>;

// Text reported to every caller when the process-wide runtime could not be made.
inline constexpr std::string_view kRuntimeInitFailed = "Failed to initialize the async runtime";

// The process-wide runtime of the simulator side, created on first use with
// one worker per available processor and kept for the life of the process.
// A failed creation is recorded once and its text returned to every caller.
tl::expected<RuntimeHandle, std::string> global_runtime();

}  // namespace corvane::runtime
