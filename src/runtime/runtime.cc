#include "runtime/runtime.h"

#include <algorithm>
#include <thread>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/once.h"

namespace corvane::runtime {

namespace {
thread_local const Runtime* current_runtime = nullptr;
}  // namespace

struct Runtime::Pool {
  explicit Pool(unsigned n) : pool(n) {}
  boost::asio::thread_pool pool;
};

Runtime::Runtime(unsigned threads) : pool_(std::make_unique<Pool>(std::max(1U, threads))), threads_(std::max(1U, threads)) {}

Runtime::~Runtime() {
  pool_->pool.join();
}

bool Runtime::on_worker_thread() const { return current_runtime == this; }

void Runtime::post(std::function<void()> job) {
  boost::asio::post(pool_->pool, [this, job = std::move(job)] {
    current_runtime = this;
    job();
  });
}

tl::expected<RuntimeHandle, std::string> global_runtime() {
  // Leaked on purpose: the runtime's threads live until the process ends, and
  // no static destructor may join them while the interpreter shuts down.
  static auto* slot = new OnceContext<RuntimeHandle>();
  return slot->get_or_init([]() -> tl::expected<RuntimeHandle, std::string> {
    try {
      return std::make_shared<Runtime>(std::max(1U, std::thread::hardware_concurrency()));
    } catch (...) {
      return tl::make_unexpected(std::string(kRuntimeInitFailed));
    }
  });
}

}  // namespace corvane::runtime
