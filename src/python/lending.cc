/*
 * Keeps, per thread, a count of the views held on each loan cell, so lending code can tell whether
 * the calling thread itself already holds one.
 */
#include "python/lending.h"

#include <vector>

namespace corvane::python::lending_detail {

namespace {

struct Held {
  const void* cell;
  int views;
};

thread_local std::vector<Held> t_held;

}  // namespace

void enter(const void* cell) {
  for (auto& held : t_held) {
    if (held.cell == cell) {
      ++held.views;
      return;
    }
  }
  t_held.push_back({cell, 1});
}

void leave(const void* cell) {
  for (std::size_t i = 0; i < t_held.size(); ++i) {
    if (t_held[i].cell != cell) continue;
    if (--t_held[i].views == 0) {
      // Order does not matter, so the last entry fills the freed slot.
      t_held[i] = t_held.back();
      t_held.pop_back();
    }
    return;
  }
}

bool held_here(const void* cell) {
  for (const auto& held : t_held) {
    if (held.cell == cell) return true;
  }
  return false;
}

}  // namespace corvane::python::lending_detail
