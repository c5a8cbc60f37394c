/*
 * Keeps a mutex-guarded list of forget callbacks keyed by cell address, plus one Py_AtExit hook
 * that empties every cell when the interpreter finalizes. forget_all_cells swaps the list out
 * under the lock and runs the callbacks outside it.
 */
#include "python/process_cells.h"

#include <Python.h>

#include <mutex>
#include <utility>
#include <vector>

namespace corvane::python {

namespace {

struct Registration {
  const void* key;
  std::function<void()> forget;
};

std::mutex g_mutex;
std::vector<Registration> g_cells;  // guarded by g_mutex
bool g_hook_installed = false;      // guarded by g_mutex; Py_FinalizeEx drops its hooks after running them

void on_finalize() {
  g_mutex.lock();
  // Cleared first so the next interpreter's first registration installs the hook again.
  g_hook_installed = false;
  g_mutex.unlock();
  forget_all_cells();
}

}  // namespace

void forget_at_finalize(const void* key, std::function<void()> forget) {
  std::lock_guard lock(g_mutex);
  for (const auto& cell : g_cells) {
    if (cell.key == key) return;
  }
  g_cells.push_back({key, std::move(forget)});
  // When Py_AtExit refuses, the flag stays false and the next registration tries again.
  if (!g_hook_installed && Py_AtExit(&on_finalize) == 0) g_hook_installed = true;
}

void forget_all_cells() {
  std::vector<Registration> cells;
  {
    std::lock_guard lock(g_mutex);
    cells.swap(g_cells);
  }
  for (auto& cell : cells) cell.forget();
}

}  // namespace corvane::python
