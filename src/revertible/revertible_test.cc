/*
 * Tests for a library that records every change made through a handle (RevertibleRef) over a
 * value, so that undo can restore the value exactly. A handle is built over the value and a
 * recorder from a ChangeLog. Field, map, list and plain-value handles each push records shaped
 * like the path to the change, and undo(value, log) replays them newest first until the log is
 * empty. Type-erased states (DynRevertible) keep their own journals and leave only marks in the
 * root log, so undo has to follow recording order across states. The last tests cover the log
 * itself: poisoning after a failed append, how recorders move, logs of variant type and scope ids.
 */
#include "revertible/revertible.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <variant>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "types/shared_str.h"

namespace corvane::revertible {
namespace {

using types::SharedStr;

struct Wallet {
  std::string name;
  HashMap<std::string, std::int64_t> holdings;
  std::vector<int> tokens;

  // The order of this tuple fixes the field indices used in records: FieldChanged<Wallet, 1>
  // refers to holdings.
  static constexpr auto revertible_fields() {
    return std::make_tuple(&Wallet::name, &Wallet::holdings, &Wallet::tokens);
  }
  // Defaulted equality lets a test compare the whole value before the change with the value after
  // undo.
  friend bool operator==(const Wallet&, const Wallet&) = default;
};

// Book brings together a hash map of records, a plain integer, an optional and an ordered map, so
// each kind of handle gets exercised. Index 0 of its fields, wallets, is the FieldChanged<Book, 0>
// checked in the nested-record test.
struct Book {
  HashMap<int, Wallet> wallets;
  std::int64_t counter = 0;
  std::optional<std::string> label;
  OrderedMap<int, std::int64_t> ticks;

  static constexpr auto revertible_fields() {
    return std::make_tuple(&Book::wallets, &Book::counter, &Book::label, &Book::ticks);
  }
  friend bool operator==(const Book&, const Book&) = default;
};

// A fixed starting point: wallets 1 and 2 and ticks -10 and 20 exist, while keys 3, 9, 42 and 99
// are absent, which the cases rely on.
Book sample_book() {
  Book book;
  book.wallets[1] = Wallet{"alice", {{"ETH", 10}, {"USDC", 500}}, {7, 8}};
  book.wallets[2] = Wallet{"bob", {}, {}};
  book.counter = 3;
  book.ticks = {{-10, 1}, {20, 2}};
  return book;
}

struct Case {
  const char* name;
  std::function<void(RevertibleRef<Book>&)> operations;
  std::size_t records;                      // records the operations leave in the root log
  std::function<void(const Book&)> during;  // checks the changed value before the undo
};

// Each case runs its operations on a fresh sample book, checks how many records landed in the log
// and what the changed value looks like, then undoes and expects the starting book back.
TEST(Revertible, UndoRestoresTheValue) {
  const std::vector<Case> cases = {
      {"insert a new key, update its value, undo: the key is absent",
       [](RevertibleRef<Book>& root) {
         auto wallets = root.field<&Book::wallets>();
         // Two records: the insertion of key 3, then the update of its name through get_mut.
         wallets.insert(3, Wallet{"carol", {}, {}});
         auto carol = wallets.get_mut(3);
         carol->set_field<&Wallet::name>("caroline");
       },
       2, [](const Book& b) { EXPECT_EQ(b.wallets.at(3).name, "caroline"); }},
      {"remove an existing key, undo: the value is back",
       [](RevertibleRef<Book>& root) {
         // remove hands back the removed value and leaves a single record.
         auto removed = root.field<&Book::wallets>().remove(1);
         ASSERT_TRUE(removed);
         EXPECT_EQ(removed->name, "alice");
       },
       1, [](const Book& b) { EXPECT_EQ(b.wallets.count(1), 0u); }},
      {"insert over an existing key, undo: the old value is back",
       [](RevertibleRef<Book>& root) {
         // insert over a present key returns the value it displaced and still leaves only one
         // record.
         auto previous = root.field<&Book::wallets>().insert(2, Wallet{"robert", {}, {1}});
         ASSERT_TRUE(previous);
         EXPECT_EQ(previous->name, "bob");
       },
       1, [](const Book& b) { EXPECT_EQ(b.wallets.at(2).name, "robert"); }},
      {"push, push, remove the first element, undo: the list is as before",
       [](RevertibleRef<Book>& root) {
         // Three records (push, push, remove): {7, 8} becomes {7, 8, 9, 10}, and removing index 0
         // leaves {8, 9, 10}.
         auto tokens = *root.field<&Book::wallets>().get_mut(1);
         auto list = tokens.field<&Wallet::tokens>();
         list.push(9);
         list.push(10);
         EXPECT_EQ(list.remove(0), std::optional<int>(7));
       },
       3, [](const Book& b) { EXPECT_EQ(b.wallets.at(1).tokens, (std::vector<int>{8, 9, 10})); }},
      {"list insert in the middle and update in place",
       [](RevertibleRef<Book>& root) {
         auto alice = *root.field<&Book::wallets>().get_mut(1);
         auto list = alice.field<&Wallet::tokens>();
         // On {7, 8}, insert at 1 gives {7, 99, 8} and returns true. Insert at 5 is out of range:
         // it returns false and records nothing, which is why the count is 2.
         EXPECT_TRUE(list.insert(1, 99));
         EXPECT_FALSE(list.insert(5, 1));
         (*list.get_mut(0)).set(70);
         // After the insert the list has three elements, so index 3 yields no handle.
         EXPECT_FALSE(list.get_mut(3).has_value());
       },
       2, [](const Book& b) { EXPECT_EQ(b.wallets.at(1).tokens, (std::vector<int>{70, 99, 8})); }},
      {"a record field replaced and then changed in place, undo: the field is as before",
       [](RevertibleRef<Book>& root) {
         auto alice = *root.field<&Book::wallets>().get_mut(1);
         // Replacing the whole holdings field is one record, and the later in-place update and
         // insert add one each, for 3.
         alice.set_field<&Wallet::holdings>(HashMap<std::string, std::int64_t>{{"DAI", 1}});
         (*alice.field<&Wallet::holdings>().get_mut("DAI")).set(2);
         alice.field<&Wallet::holdings>().insert("WBTC", 3);
       },
       3, [](const Book& b) { EXPECT_EQ(b.wallets.at(1).holdings.at("DAI"), 2); }},
      {"whole record replaced",
       [](RevertibleRef<Book>& root) { root.set(Book{}); }, 1,
       [](const Book& b) { EXPECT_TRUE(b.wallets.empty()); }},
      {"plain values: set and modify, optional and ordered map",
       [](RevertibleRef<Book>& root) {
         // Six records: set, modify (4 × 10 = 40), the optional set, then insert, remove and
         // update on the ordered map.
         root.field<&Book::counter>().set(4);
         root.field<&Book::counter>().modify([](std::int64_t& v) { v *= 10; });
         root.field<&Book::label>().set("x");
         auto ticks = root.field<&Book::ticks>();
         ticks.insert(5, 50);
         ticks.remove(-10);
         (*ticks.get_mut(20)).set(-2);
       },
       6,
       [](const Book& b) {
         EXPECT_EQ(b.counter, 40);
         EXPECT_EQ(b.ticks, (OrderedMap<int, std::int64_t>{{5, 50}, {20, -2}}));
       }},
      {"get_or_insert records the insertion and then the change",
       [](RevertibleRef<Book>& root) {
         // Key 9 is absent, so get_or_insert records an insertion and then the name change. Key 1
         // exists, so only its change is recorded, giving 3 in all.
         root.field<&Book::wallets>().get_or_insert(9, Wallet{}).set_field<&Wallet::name>("new");
         root.field<&Book::wallets>().get_or_insert(1, Wallet{}).set_field<&Wallet::name>("ALICE");
       },
       3, [](const Book& b) { EXPECT_EQ(b.wallets.at(9).name, "new"); }},
      {"removing an absent key records nothing",
       [](RevertibleRef<Book>& root) { EXPECT_FALSE(root.field<&Book::wallets>().remove(42)); }, 0,
       [](const Book&) {}},
      {"a change deep inside arrives as one outer record",
       [](RevertibleRef<Book>& root) {
         (*(*root.field<&Book::wallets>().get_mut(1)).field<&Wallet::holdings>().get_mut("ETH")).set(11);
       },
       1, [](const Book& b) { EXPECT_EQ(b.wallets.at(1).holdings.at("ETH"), 11); }},
  };
  // Each case starts from its own copy and keeps a second copy, before, to compare with after
  // undo.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book = sample_book();
    const Book before = book;
    ChangeLog<ChangeOf<Book>> log;
    {
      // The handle lives only inside this block, so the log is read and undone with no handle
      // still referring to book.
      RevertibleRef<Book> root(book, log.recorder());
      c.operations(root);
    }
    EXPECT_EQ(log.size(), c.records);
    c.during(book);
    // Undo must consume the log as well as restore the value; the next check expects the log
    // empty.
    undo(book, log);
    EXPECT_EQ(book, before);
    EXPECT_TRUE(log.empty());
  }
}

// Two changes to the same nested entry, reached by two different routes, must produce records of
// identical shape.
TEST(Revertible, NestedRecordHasTheShapeOfThePath) {
  Book book = sample_book();
  ChangeLog<ChangeOf<Book>> log;
  RevertibleRef<Book> root(book, log.recorder());
  (*(*root.field<&Book::wallets>().get_mut(1)).field<&Wallet::holdings>().get_mut("ETH")).set(11);
  // The same path in one step from the root: the same record.
  auto wallet = root.get_mut_in<&Book::wallets>(1);
  ASSERT_TRUE(wallet);
  (*wallet->field<&Wallet::holdings>().get_mut("ETH")).set(12);
  // An absent key yields no handle and adds no record, which is why exactly two records are
  // expected.
  EXPECT_FALSE(root.get_mut_in<&Book::wallets>(99).has_value());
  auto records = log.take();
  ASSERT_EQ(records.size(), 2u);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // wallets changed { Update { 1, holdings changed { Update { "ETH", previous 10 or 11 } } } }
    auto& wallets = std::get<FieldChanged<Book, 0>>(records[i]).change;
    auto& update = std::get<0>(wallets.kind);
    EXPECT_EQ(update.key, 1);
    auto& holdings = std::get<FieldChanged<Wallet, 1>>(update.change).change;
    auto& inner = std::get<0>(holdings.kind);
    EXPECT_EQ(inner.key, "ETH");
    EXPECT_EQ(inner.change.previous, 10 + static_cast<std::int64_t>(i));
  }
}

// Reverting an entry whose previous value is absent removes the key. If the key is already gone,
// the map is left unchanged.
TEST(Revertible, EntryWithoutPreviousOnAnAbsentKeyDoesNothing) {
  HashMap<int, int> map{{1, 1}};
  revert(map, MapChange<int, int>{MapChange<int, int>::Entry{7, std::nullopt}});
  EXPECT_EQ(map, (HashMap<int, int>{{1, 1}}));
}

// Each record below could not have come from a real change of the container it is applied to, so
// revert reports it as an InternalError.
TEST(Revertible, BrokenInvariantsThrowInternalErrors) {
  using MC = MapChange<int, int>;
  using VC = VecChange<int>;
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"map update of an absent key",
       [] {
         HashMap<int, int> map;
         revert(map, MC{MC::Update{1, Previous<int>{0}}});
       }},
      {"list update out of range",
       [] {
         std::vector<int> list;
         revert(list, VC{VC::Update{0, Previous<int>{0}}});
       }},
      {"list removal past the end",
       [] {
         std::vector<int> list;
         // Reinserting at index 1 into an empty list is past the end.
         revert(list, VC{VC::Removed{1, 5}});
       }},
      {"list insertion out of range",
       [] {
         std::vector<int> list{1};
         // Undoing an insertion at index 1 would remove an element that a one-element list lacks.
         revert(list, VC{VC::Inserted{1}});
       }},
  };
  for (const auto& [name, run] : cases) {
    EXPECT_THROW(run(), InternalError) << name;
  }
}

// ---- type-erased states ----

struct PoolChange {
  std::int64_t previous_liquidity;
  // This name is what the mismatch error in the mark test spells out as the expected change type.
  static constexpr std::string_view type_name = "uniswap_v3_native::protocol::UniswapV3StateChange";
};

// Pool supplies its own change type and applies it in revert_change, which puts the previous
// liquidity back.
class Pool : public DynRevertibleImpl<Pool> {
 public:
  using Change = PoolChange;
  std::int64_t liquidity = 0;
  void revert_change(PoolChange&& change) { liquidity = change.previous_liquidity; }
};

// Counter declares no change type; as the error test shows, its records are a variant of
// whole-replaced, field-changed and field-replaced changes built from revertible_fields.
struct Counter : DynRevertibleImpl<Counter> {
  int count = 0;
  static constexpr auto revertible_fields() { return std::make_tuple(&Counter::count); }
};

using States = HashMap<SharedStr, std::unique_ptr<DynRevertible>>;

States pool_and_counter() {
  States states;
  states.emplace(SharedStr("pool"), std::make_unique<Pool>());
  states.emplace(SharedStr("counter"), std::make_unique<Counter>());
  return states;
}
// downcast on the boxed state returns a pointer, null for another type, and these helpers
// dereference it assuming the type matches.
Pool& pool_of(States& states) { return *states.at(SharedStr("pool"))->downcast<Pool>(); }
Counter& counter_of(States& states) { return *states.at(SharedStr("counter"))->downcast<Counter>(); }

// Sets the pool's liquidity through the handle, recording the previous value.
void set_liquidity(RevertibleRef<std::unique_ptr<DynRevertible>>& box, std::int64_t value) {
  // A handle's downcast to the wrong type comes back empty, so this assertion stops the helper
  // before any record.
  auto pool = box.downcast<Pool>();
  ASSERT_TRUE(pool);
  // std::exchange writes the new value and returns the old one, so the recorded change carries the
  // previous liquidity. unrecorded() gives access that records nothing itself.
  pool->record(PoolChange{std::exchange(pool->unrecorded().liquidity, value)});
}

// Records made through state handles go to each state's journal, and the root log gets marks and
// map-entry records.
TEST(Revertible, TypeErasedStatesRecordIntoTheirOwnJournals) {
  States states = pool_and_counter();
  ChangeLog<ChangeOf<States>> log;
  {
    RevertibleRef<States> root(states, log.recorder());
    auto pool_box = root.get_mut(SharedStr("pool"));
    ASSERT_TRUE(pool_box);
    EXPECT_FALSE(pool_box->downcast<Counter>().has_value());
    set_liquidity(*pool_box, 500);
    set_liquidity(*pool_box, 600);
    auto counter = (*root.get_mut(SharedStr("counter"))).downcast<Counter>();
    counter->field<&Counter::count>().set(5);
    // Inserting a new key is recorded in the root log as an entry; undo removes the key again,
    // leaving two states.
    root.insert(SharedStr("extra"), std::make_unique<Counter>());
  }
  // One mark per run of records of a state, one entry record.
  EXPECT_EQ(log.size(), 3u);
  // Both liquidity changes sit in the pool's own journal, even though the root log holds a single
  // mark for them.
  EXPECT_EQ(pool_of(states).journal().size(), 2u);
  EXPECT_EQ(pool_of(states).liquidity, 600);
  EXPECT_EQ(counter_of(states).count, 5);
  undo(states, log);
  EXPECT_EQ(states.size(), 2u);
  EXPECT_EQ(pool_of(states).liquidity, 0);
  EXPECT_EQ(counter_of(states).count, 0);
  // Undo empties the journal along with restoring the value.
  EXPECT_EQ(pool_of(states).journal().size(), 0u);

  // A copy has the state, not the journal.
  auto copy = states.at(SharedStr("pool"))->clone_boxed();
  ASSERT_NE(copy->downcast<Pool>(), nullptr);
  EXPECT_EQ(copy->downcast<Pool>()->journal().size(), 0u);
}

// Runs of two states interleaved: undo must follow the recording order across the states, which the
// records of the counter (each undoing the previous set) and of the pool make visible.
TEST(Revertible, InterleavedStatesAreUndoneInRecordingOrder) {
  // Trace of the undo, newest first: the new pool's mark (9 to 0); the entry, which restores the
  // old pool with liquidity 3; the counter's mark (2 to 1); the pool's run (3 to 1); the counter's
  // run (1 to 0); the pool's first run (1 to 0).
  States states = pool_and_counter();
  ChangeLog<ChangeOf<States>> log;
  {
    RevertibleRef<States> root(states, log.recorder());
    auto pool_box = *root.get_mut(SharedStr("pool"));
    auto counter_box = *root.get_mut(SharedStr("counter"));
    auto counter = *counter_box.downcast<Counter>();
    set_liquidity(pool_box, 1);
    counter.field<&Counter::count>().set(1);
    set_liquidity(pool_box, 2);
    set_liquidity(pool_box, 3);
    counter.field<&Counter::count>().set(2);
    // The old pool leaves the map together with its journal, so its records survive for when the
    // entry record brings it back.
    root.insert(SharedStr("pool"), std::make_unique<Pool>());  // replaced: its journal goes with it
    auto replaced = *root.get_mut(SharedStr("pool"));
    set_liquidity(replaced, 9);
  }
  EXPECT_EQ(log.size(), 6u);  // pool, counter, pool, counter marks; the entry; the new pool's mark
  undo(states, log);
  EXPECT_EQ(pool_of(states).liquidity, 0);
  EXPECT_EQ(counter_of(states).count, 0);
}

// A journal writer makes the records of a state in place with the marks its recorder would leave:
// the same interleaved runs, recorded either way or mixed, give the same log and the same undo.
TEST(Revertible, JournalWriterMarksRunsAsTheStateRecorderDoes) {
  // Each way of recording must give the same marks, journal size and undo result.
  enum class Via { recorder, writer, mixed };
  for (const Via via : {Via::recorder, Via::writer, Via::mixed}) {
    States states = pool_and_counter();
    ChangeLog<ChangeOf<States>> log;
    {
      RevertibleRef<States> root(states, log.recorder());
      auto pool_box = *root.get_mut(SharedStr("pool"));
      auto counter = *(*root.get_mut(SharedStr("counter"))).downcast<Counter>();
      // A journal writer is only given for the state's actual type.
      EXPECT_FALSE(pool_box.journal_writer<Counter>().has_value());
      const auto writer = pool_box.journal_writer<Pool>();
      ASSERT_TRUE(writer);
      int step = 0;
      auto set = [&](std::int64_t value) {
        // step advances only in mixed mode, so there set(1), set(3) and set(5) go through the
        // recorder and set(2) and set(4) through the writer.
        const bool by_writer = via == Via::writer || (via == Via::mixed && step++ % 2 == 1);
        if (by_writer) {
          // The writer appends to the journal directly, so the value is changed by hand through
          // pool_of.
          writer->emplace(PoolChange{std::exchange(pool_of(states).liquidity, value)});
        } else {
          set_liquidity(pool_box, value);
        }
      };
      set(1);
      counter.field<&Counter::count>().set(1);
      set(2);
      set(3);
      set(4);
      counter.field<&Counter::count>().set(2);
      set(5);
    }
    const int name = static_cast<int>(via);
    EXPECT_EQ(log.size(), 5u) << name;  // one mark per run: pool, counter, pool, counter, pool
    EXPECT_EQ(pool_of(states).journal().size(), 5u) << name;
    EXPECT_EQ(pool_of(states).liquidity, 5) << name;
    undo(states, log);
    EXPECT_EQ(pool_of(states).liquidity, 0) << name;
    EXPECT_EQ(counter_of(states).count, 0) << name;
    EXPECT_EQ(pool_of(states).journal().size(), 0u) << name;
  }
}

// A scope that ends without undo (committed) keeps its changes: the next scope's undo stops at its
// own first record, and the journal's storage is reused.
TEST(Revertible, CommittedScopeIsNotUndoneByTheNext) {
  // Clearing the log without undo commits the first scope. The second scope then starts from
  // liquidity 6.
  States states = pool_and_counter();
  ChangeLog<ChangeOf<States>> log;
  auto run = [&](std::int64_t first, std::int64_t second) {
    RevertibleRef<States> root(states, log.recorder());
    auto box = *root.get_mut(SharedStr("pool"));
    set_liquidity(box, first);
    set_liquidity(box, second);
  };
  run(5, 6);
  log.clear();
  const std::size_t capacity = pool_of(states).journal().capacity();
  run(7, 8);
  // Only the second scope's two records are in the journal; the committed ones were dropped when
  // the new scope began.
  EXPECT_EQ(pool_of(states).journal().size(), 2u);
  EXPECT_EQ(pool_of(states).journal().capacity(), capacity);
  undo_and_clear(states, log);
  // Undo goes back to 6, the committed value, not to the initial 0.
  EXPECT_EQ(pool_of(states).liquidity, 6);
  EXPECT_TRUE(log.empty());
}

// A state whose records are of two kinds, one holding a resource: scopes of mixed kinds, committed
// and undone in turn, each restore exactly what was, and a committed record lets go of what it held.
struct NotesChange {
  // A rename record holds the old name by shared pointer, so the record keeps that string alive
  // until it is dropped.
  struct Renamed {
    std::shared_ptr<const std::string> previous;
  };
  struct Counted {
    int previous;
  };
  std::variant<Renamed, Counted> kind;
};

class Notes : public DynRevertibleImpl<Notes> {
 public:
  using Change = NotesChange;
  std::shared_ptr<const std::string> name = std::make_shared<const std::string>("a");
  int count = 0;
  // The active alternative picks what to restore: the name for a rename, the count otherwise.
  void revert_change(NotesChange&& change) {
    if (auto* renamed = std::get_if<NotesChange::Renamed>(&change.kind)) {
      name = std::move(renamed->previous);
    } else {
      count = std::get<NotesChange::Counted>(change.kind).previous;
    }
  }
};

// Scopes committed with log.clear or undone with undo_and_clear, in the order of the table below.
TEST(Revertible, JournalScopesOfMixedKindsCommitAndUndo) {
  using Box = std::unique_ptr<DynRevertible>;
  Box box = std::make_unique<Notes>();
  Notes& notes = *box->downcast<Notes>();
  ChangeLog<ChangeOf<Box>> log;
  // Each step: 'r' renames to the next letter, 'c' counts one up.
  auto run = [&](std::string_view steps) {
    RevertibleRef<Box> root(box, log.recorder());
    auto state = *root.downcast<Notes>();
    for (char step : steps) {
      if (step == 'r') {
        // The next name is one character past the current first character, so "a" becomes "b".
        auto next = std::make_shared<const std::string>(1, static_cast<char>((*notes.name)[0] + 1));
        state.record(NotesChange{NotesChange::Renamed{std::exchange(state.unrecorded().name, std::move(next))}});
      } else {
        // Post-increment records the count before it goes up.
        state.record(NotesChange{NotesChange::Counted{state.unrecorded().count++}});
      }
    }
  };
  struct Scope {
    std::string_view steps;
    bool undone;
    std::string name;  // after the scope
    int count;
  };
  // Trace: "rcc" commits b and 2. "ccrcr" is undone back to b, 2. "c" commits 3. "rrc" is undone
  // back to b, 3 and does not reach the earlier committed records. The empty scope changes
  // nothing.
  const std::vector<Scope> scopes = {
      {"rcc", false, "b", 2},   // committed: a name and two counts
      {"ccrcr", true, "b", 2},  // the kinds in another order, and more records: all undone
      {"c", false, "b", 3},     // fewer records than before
      {"rrc", true, "b", 3},    // undo stops at the scope's own first record
      {"", false, "b", 3},
  };
  // The weak pointer watches the initial "a", which only the first scope's rename record still
  // holds.
  const std::weak_ptr<const std::string> first_name = notes.name;
  for (const auto& scope : scopes) {
    run(scope.steps);
    if (scope.undone) {
      undo_and_clear(box, log);
    } else {
      log.clear();
    }
    EXPECT_EQ(*notes.name, scope.name) << scope.steps;
    EXPECT_EQ(notes.count, scope.count) << scope.steps;
    // A committed scope keeps one journal entry per step; an undone one leaves the journal empty.
    EXPECT_EQ(notes.journal().size(), scope.undone ? 0u : scope.steps.size()) << scope.steps;
  }
  // The committed rename's record held the first name only until a later scope began.
  EXPECT_TRUE(first_name.expired());
}

// revert_to_mark checks the mark's type against the state's own change type, and the mark's
// position against the journal's length.
TEST(Revertible, MarkOfAnotherStateThrowsTheUnreachableMessage) {
  struct Case {
    std::function<void()> run;
    std::string message;
  };
  const std::vector<Case> cases = {
      {[] {
         Pool pool;
         pool.revert_to_mark(JournalMark{&typeid(Counter), 0});
       },
       "internal error: entered unreachable code: failed to revert, expected change of type "
       "uniswap_v3_native::protocol::UniswapV3StateChange, this should be unreachable, there is a big problem "
       "somewhere"},
      {[] {
         Counter counter;
         counter.revert_to_mark(JournalMark{&typeid(Pool), 0});
       },
       "internal error: entered unreachable code: failed to revert, expected change of type "
       "std::variant<corvane::revertible::WholeReplaced<corvane::revertible::(anonymous namespace)::Counter>, "
       "corvane::revertible::FieldChanged<corvane::revertible::(anonymous namespace)::Counter, 0ul>, "
       "corvane::revertible::FieldReplaced<corvane::revertible::(anonymous namespace)::Counter, 0ul> >, this should "
       "be unreachable, there is a big problem somewhere"},
      {[] {
         Pool pool;
         // The journal is empty, so position 1 lies past its end.
         pool.revert_to_mark(JournalMark{&typeid(Pool), 1});
       },
       "internal error: failed to revert a journal, the mark is past its end"},
  };
  for (const auto& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << "no exception";
    } catch (const InternalError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// Reverting a map of states checks that the key is present and that the mark's type matches the
// stored state.
TEST(Revertible, RevertThroughTheMapOfStatesChecksTheType) {
  States states;
  states.emplace(SharedStr("pool"), std::make_unique<Pool>());
  using C = ChangeOf<States>;
  EXPECT_THROW(revert(states, C{C::Update{SharedStr("pool"), JournalMark{&typeid(Counter), 0}}}), InternalError);
  EXPECT_THROW(revert(states, C{C::Update{SharedStr("absent"), JournalMark{&typeid(Pool), 0}}}), InternalError);
}

// A journal learns the end of its scope from the log: a state reached through a recorder that leads
// to no log cannot record.
TEST(Revertible, TypeErasedStateRecordsOnlyIntoALog) {
  States states = pool_and_counter();
  std::vector<ChangeOf<States>> records;
  // The recorder here is a plain function, not one from a ChangeLog, so downcasting to a state
  // that must journal throws and nothing is recorded.
  RevertibleRef<States> root(states, Recorder<ChangeOf<States>>([&](ChangeOf<States>&& c) { records.push_back(std::move(c)); }));
  auto box = *root.get_mut(SharedStr("pool"));
  EXPECT_THROW(box.downcast<Pool>(), InternalError);
  EXPECT_TRUE(records.empty());
}

// ---- the log ----

struct Fragile {
  // One-shot switch: the next move constructor throws and resets the flag, so only a single move
  // fails.
  static inline bool fail_next_move = false;
  int value = 0;
  explicit Fragile(int v) : value(v) {}
  Fragile(const Fragile&) = default;
  Fragile(Fragile&& other) : value(other.value) {
    if (fail_next_move) {
      fail_next_move = false;
      throw std::runtime_error("move failed");
    }
  }
};

// After an append fails partway, the log refuses every later push and take with InternalError.
TEST(ChangeLog, FailureWhileAppendingPoisonsTheLog) {
  ChangeLog<Fragile> log;
  log.push(Fragile(1));
  Fragile::fail_next_move = true;
  EXPECT_THROW(log.push(Fragile(2)), std::runtime_error);
  EXPECT_THROW(log.push(Fragile(3)), InternalError);
  EXPECT_THROW(log.take(), InternalError);
}

TEST(ChangeLog, RecorderCarriesLargeStatesOnTheHeap) {
  ChangeLog<int> log;
  const std::string big(200, 'x');
  // The closure holds its own copy of a 200-character string, and the move must keep that copy
  // intact: 1 + 200 = 201.
  Recorder<int> recorder([&log, big](int&& v) { log.push(v + static_cast<int>(big.size())); });
  Recorder<int> moved = std::move(recorder);
  moved(1);
  EXPECT_THAT(log.take(), ::testing::ElementsAre(201));
}

// Recorders are moved from handle to handle: a function held inline moves with it (as bytes when it
// is trivially copyable), and one with state of its own is destroyed exactly once.
TEST(ChangeLog, RecordersMoveTheirFunctions) {
  ChangeLog<int> log;
  // Capturing token in the owning recorder brings its count to 2; moves must not add copies, and
  // destruction must release it exactly once.
  auto token = std::make_shared<int>(10);
  {
    Recorder<int> plain([&log](int&& v) { log.push(v); });
    Recorder<int> owning([&log, token](int&& v) { log.push(v + *token); });
    EXPECT_EQ(token.use_count(), 2);
    Recorder<int> plain_moved = std::move(plain);
    Recorder<int> owning_moved = std::move(owning);
    Recorder<int> target([](int&&) {});
    // Move-assignment replaces the target's own function with the owning one without copying the
    // capture.
    target = std::move(owning_moved);
    EXPECT_EQ(token.use_count(), 2);
    plain_moved(1);
    target(2);
    // A recorder that has been moved from throws std::logic_error when called.
    EXPECT_THROW(plain(3), std::logic_error);
  }
  // With every recorder out of scope, only the local token owns the integer again.
  EXPECT_EQ(token.use_count(), 1);
  // 1 came from the plain recorder and 12 = 2 + 10 from the owning one.
  EXPECT_THAT(log.take(), ::testing::ElementsAre(1, 12));
}

// A log whose change type is a variant: a handle records through recorder_of, other code appends
// its own alternative in place; both land in one sequence, in recording order, in one scope.
TEST(ChangeLog, VariantLogTakesOneAlternativeFromAHandleAndAnotherInPlace) {
  struct Note {
    int value;
  };
  using Mixed = std::variant<ChangeOf<Book>, Note>;
  ChangeLog<Mixed> log;
  Book book = sample_book();
  // recorder_of wraps each Book record in its alternative of the variant log.
  RevertibleRef<Book> root(book, log.recorder_of<ChangeOf<Book>>());
  root.field<&Book::counter>().set(4);
  log.emplace<Note>(Note{9});
  root.field<&Book::counter>().set(5);
  ASSERT_EQ(log.size(), 3u);
  std::vector<std::string> seen;
  // Newest first: undoing 5 gives 4, then the note, then undoing 4 gives the sample's 3.
  log.drain_newest_first([&](Mixed&& change) {
    if (auto* note = std::get_if<Note>(&change)) {
      seen.push_back("note " + std::to_string(note->value));
    } else {
      revert(book, std::move(std::get<0>(change)));
      seen.push_back("counter " + std::to_string(book.counter));
    }
  });
  EXPECT_THAT(seen, ::testing::ElementsAre("counter 4", "note 9", "counter 3"));
  EXPECT_EQ(book, sample_book());
  EXPECT_TRUE(log.empty());
}

// Scope ids are never shared: scopes that begin again and again past their blocks of ids, a copy
// (which has the scope it was copied from until it begins another) and a scope assigned from another.
TEST(Scopes, IdsAreNeverShared) {
  LogScope a;
  LogScope b;
  // A copy, and a scope assigned from another, start with the same id as their source until they
  // begin again.
  LogScope c(a);
  EXPECT_EQ(c.id(), a.id());
  LogScope d;
  d = b;
  EXPECT_EQ(d.id(), b.id());
  std::set<std::uint64_t> seen;
  std::size_t given = 0;
  // 10000 rounds over four scopes give 40000 ids, and the set must hold each one as distinct and
  // nonzero.
  for (int i = 0; i < 10000; ++i) {
    for (LogScope* s : {&a, &b, &c, &d}) {
      s->begin();
      EXPECT_NE(s->id(), 0u);
      seen.insert(s->id());
      ++given;
    }
  }
  EXPECT_EQ(seen.size(), given);
}

}  // namespace
}  // namespace corvane::revertible
