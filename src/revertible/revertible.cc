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
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

namespace {
constexpr std::uint64_t kScopeIdBlock = 4096;
std::atomic<std::uint64_t> g_next_scope_block{0};  // the first id of the next block, less one
thread_local std::uint64_t t_last_scope_id = 0;      // the thread's last id (its block's start, at first)
thread_local std::uint64_t t_scope_block_end = 0;    // the last id of the thread's block
}  // namespace

std::uint64_t next_scope_id() noexcept {
  if (t_last_scope_id == t_scope_block_end) {
    t_last_scope_id = g_next_scope_block.fetch_add(kScopeIdBlock, std::memory_order_relaxed);
    t_scope_block_end = t_last_scope_id + kScopeIdBlock;
  }
  return ++t_last_scope_id;
}

std::string unexpected_change_message(const std::string& expected_change_type) {
  return "internal error: entered unreachable code: failed to revert, expected change of type " +
         expected_change_type + ", this should be unreachable, there is a big problem somewhere";
}

}  // namespace corvane::revertible
