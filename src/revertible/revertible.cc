/*
 * Out-of-line helpers for the revertible headers: a readable type name, the process-wide source of
 * scope-id blocks, and the wrong-change-type error text.
 */
#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "revertible/dyn.h"
#include "revertible/journal.h"

namespace corvane::revertible {

std::string demangled_name(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  // Falls back to the raw mangled name when demangling fails.
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::uint64_t reserve_scope_ids(std::uint64_t count) noexcept {
  static std::atomic<std::uint64_t> next{1};
  // Each call gets its own range, starting at 1; relaxed order suffices because only distinctness
  // matters.
  return next.fetch_add(count, std::memory_order_relaxed);
}

std::string unexpected_change_message(const std::string& expected_change_type) {
  return "internal error: entered unreachable code: failed to revert, expected change of type " +
         expected_change_type + ", this should be unreachable, there is a big problem somewhere";
}

}  // namespace corvane::revertible
