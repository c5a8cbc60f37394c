// Cost of recording a change and of reverting it (per change).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "revertible/revertible.h"
#include "types/shared_str.h"

namespace {

using namespace corvane::revertible;
using corvane::types::SharedStr;

struct Wallet {
  HashMap<SharedStr, std::int64_t> holdings;
  std::int64_t nonce = 0;
  static constexpr auto revertible_fields() { return std::make_tuple(&Wallet::holdings, &Wallet::nonce); }
};
struct Book {
  HashMap<std::uint64_t, Wallet> wallets;
  static constexpr auto revertible_fields() { return std::make_tuple(&Book::wallets); }
};

// A plain value set through a handle: one record, then undone.
void BM_RecordAndRevertPlain(benchmark::State& state) {
  const auto changes = state.range(0);
  std::int64_t value = 0;
  for (auto _ : state) {
    ChangeLog<ChangeOf<std::int64_t>> log;
    RevertibleRef<std::int64_t> ref(value, log.recorder());
    for (std::int64_t i = 0; i < changes; ++i) ref.set(i);
    undo(value, log);
  }
  state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_RecordAndRevertPlain)->Arg(1)->Arg(64);

// A holding deep inside the address book: book -> wallets[addr] -> holdings[token] -> set.
// The handles are bound to variables (no allocation per nested handle).
void BM_RecordAndRevertNested(benchmark::State& state) {
  const auto changes = state.range(0);
  Book book;
  const SharedStr token("USDC");
  book.wallets[7].holdings[token] = 100;
  for (auto _ : state) {
    ChangeLog<ChangeOf<Book>> log;
    {
      RevertibleRef<Book> root(book, log.recorder());
      auto wallets = root.field<&Book::wallets>();
      auto wallet = wallets.get_mut(7);
      auto holdings = wallet->field<&Wallet::holdings>();
      auto holding = holdings.get_mut(token);
      for (std::int64_t i = 0; i < changes; ++i) holding->set(i);
    }
    undo(book, log);
  }
  state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_RecordAndRevertNested)->Arg(1)->Arg(64);

// Map insertions of new keys, then undone (records hold key and "absent").
void BM_RecordAndRevertMapInsert(benchmark::State& state) {
  const auto changes = state.range(0);
  HashMap<std::int64_t, std::int64_t> map;
  for (auto _ : state) {
    ChangeLog<ChangeOf<HashMap<std::int64_t, std::int64_t>>> log;
    {
      RevertibleRef<HashMap<std::int64_t, std::int64_t>> ref(map, log.recorder());
      for (std::int64_t i = 0; i < changes; ++i) ref.insert(i, i);
    }
    undo(map, log);
  }
  state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_RecordAndRevertMapInsert)->Arg(64);

// A scope that succeeds: records are dropped without being walked.
void BM_RecordAndDiscard(benchmark::State& state) {
  const auto changes = state.range(0);
  std::int64_t value = 0;
  for (auto _ : state) {
    ChangeLog<ChangeOf<std::int64_t>> log;
    RevertibleRef<std::int64_t> ref(value, log.recorder());
    for (std::int64_t i = 0; i < changes; ++i) ref.set(i);
    benchmark::DoNotOptimize(log.size());
  }
  state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_RecordAndDiscard)->Arg(64);

// A type-erased state (a protocol state) with its own change type, as the engine holds it.
struct StateChange {
  std::int64_t previous;
  std::int64_t padding[20];  // a pool record is about this large
};
class State final : public DynRevertibleImpl<State> {
 public:
  using Change = StateChange;
  std::int64_t value = 0;
  void revert_change(Change&& change) { value = change.previous; }
};
using States = std::map<SharedStr, std::unique_ptr<DynRevertible>>;

// Records of one state reached through the map of states and narrowed to its type, in a log reused
// from scope to scope as the engine's: every other scope commits, the others are undone.
void BM_RecordIntoTypeErasedState(benchmark::State& state) {
  const auto changes = state.range(0);
  States states;
  const SharedStr key("pool");
  states.emplace(key, std::make_unique<State>());
  ChangeLog<ChangeOf<States>> log;
  bool commit = true;
  for (auto _ : state) {
    {
      RevertibleRef<States> root(states, log.recorder());
      auto box = root.get_mut(key);
      auto typed = box->downcast<State>();
      for (std::int64_t i = 0; i < changes; ++i) {
        typed->record(StateChange{std::exchange(typed->unrecorded().value, i), {}});
      }
    }
    if (commit) {
      log.clear();
    } else {
      undo_and_clear(states, log);
    }
    commit = !commit;
  }
  state.SetItemsProcessed(state.iterations() * changes);
}
BENCHMARK(BM_RecordIntoTypeErasedState)->Arg(1)->Arg(16);

}  // namespace
