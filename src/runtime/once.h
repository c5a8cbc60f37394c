#pragma once

#include <mutex>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace corvane::runtime {

// A process-wide value initialised once. The first initialisation wins; when
// it fails, its error text is kept and handed to every later caller, and the
// initialisation is never tried again. Concurrent first callers wait for the
// one that runs the initialiser.
template <class T>
class OnceContext {
 public:
  template <class Init>
  tl::expected<T, std::string> get_or_init(Init&& init) {
    std::call_once(flag_, [&] { value_ = std::forward<Init>(init)(); });
    return value_;
  }

 private:
  std::once_flag flag_;
  tl::expected<T, std::string> value_ = tl::make_unexpected(std::string());
};

}  // namespace corvane::runtime
