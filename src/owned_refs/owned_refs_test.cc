/*
 * Checks guarded loans end to end: each test lends a local State through a guard and handle pair,
 * reaches it through views, then drops or releases the guard and expects every handle, copy and
 * boxed handle to report Poisoned while the value keeps what was last written to it. Other cases
 * cover the order in which the shared cell's holders let go, ending a loan while a view is held,
 * renewing and retargeting a loan, the Busy and Poisoned results of accesses that must not wait,
 * and views that wait for another thread.
 */
#include "owned_refs/owned_refs.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::owned_refs {
namespace {

// Known starting values (balance 10, name "pool") let each test tell the untouched value from one
// that was written or swapped in.
struct State {
  std::string name = "pool";
  int balance = 10;
};

TEST(OwnedRefs, ReadAndWriteWhileLent) {
  State state;
  {
    // The inner scope ends this loan before a read-only loan of a const value reuses the names
    // guard and ref.
    auto [guard, ref] = RefMutGuard<State>::make(state);
    {
      // Each view sits in its own scope because a view holds its side of the cell's lock until
      // destroyed; a read view still alive at the write() below would make it wait on its own
      // thread.
      auto view = ref.read();
      ASSERT_TRUE(view);
      EXPECT_EQ((*view)->balance, 10);
    }
    {
      auto view = ref.write();
      ASSERT_TRUE(view);
      (*view)->balance = 25;
    }
    EXPECT_EQ(state.balance, 25);
    auto copy = ref;
    // The temporary ReadView holds the read side only until the end of this full expression.
    EXPECT_EQ(copy.read()->get().balance, 25);
  }
  const State constant;
  auto [guard, ref] = RefGuard<State>::make(constant);
  EXPECT_EQ(ref.read()->get().name, "pool");
}

TEST(OwnedRefs, EveryUseAfterTheGuardDropsFailsAndTheValueIsUnchanged) {
  State state;
  // Optionals let the handles outlive the guard's scope; after the drop they keep only the cell
  // alive, not the value.
  std::optional<OwnedRefMut<State>> kept;
  std::optional<OwnedRefMut<State>> copy_before_drop;
  {
    auto [guard, ref] = RefMutGuard<State>::make(state);
    kept = ref;
    copy_before_drop = *kept;
    // Written while the loan runs; the 30 checked below shows that no later use reached the value.
    ref.write()->get().balance = 30;
  }
  // Each use gives the Poisoned failure, or nullopt if it got through; the write use would set
  // balance to -1, which the check on state.balance would catch.
  const std::vector<std::pair<const char*, std::function<std::optional<Poisoned>()>>> uses = {
      {"read", [&]() -> std::optional<Poisoned> {
         auto v = kept->read();
         if (v) return std::nullopt;
         return v.error();
       }},
      {"write", [&]() -> std::optional<Poisoned> {
         auto v = kept->write();
         if (v) {
           v->get().balance = -1;
           return std::nullopt;
         }
         return v.error();
       }},
      {"read through a copy made before the drop", [&]() -> std::optional<Poisoned> {
         auto v = copy_before_drop->read();
         if (v) return std::nullopt;
         return v.error();
       }},
      {"write through a copy made after the drop", [&]() -> std::optional<Poisoned> {
         // A copy taken after the drop shares the already poisoned cell, so it fails like the
         // others.
         auto late = *kept;
         auto v = late.write();
         if (v) return std::nullopt;
         return v.error();
       }},
  };
  for (const auto& [name, use] : uses) {
    auto failure = use();
    ASSERT_TRUE(failure.has_value()) << name;
    // The literal pins the text of kPoisonedMessage itself, not just its use.
    EXPECT_EQ(failure->display(), "Poisonable pointer is poisoned, reference has been accessed after lifetime end")
        << name;
  }
  EXPECT_TRUE(kept->is_poisoned());
  EXPECT_EQ(state.balance, 30);
  EXPECT_EQ(state.name, "pool");

  const State constant;
  std::optional<OwnedRef<State>> read_only;
  {
    auto [guard, ref] = RefGuard<State>::make(constant);
    read_only = ref;
  }
  ASSERT_FALSE(read_only->read());
  EXPECT_EQ(read_only->read().error().display(), kPoisonedMessage);
}

// The cell is shared by the guard and every handle and freed by the last of them, whatever the
// order (AddressSanitizer checks that it is freed exactly once and never used after).
TEST(OwnedRefs, DropOrders) {
  enum Step { kGuard, kHandle, kCopy };
  // Five orders of the three drops; after each step the surviving handles must reach the value
  // exactly while the guard is alive.
  const std::vector<std::vector<Step>> orders = {
      {kGuard, kHandle, kCopy}, {kHandle, kCopy, kGuard}, {kHandle, kGuard, kCopy},
      {kCopy, kGuard, kHandle}, {kCopy, kHandle, kGuard},
  };
  for (const auto& order : orders) {
    State state;
    auto made = RefMutGuard<State>::make(state);
    std::optional<RefMutGuard<State>> guard(std::move(made.first));
    std::optional<OwnedRefMut<State>> handle(std::move(made.second));
    std::optional<OwnedRefMut<State>> copy(*handle);
    // Guard, handle and copy each hold one share of the cell.
    EXPECT_EQ(guard->holders(), 3);
    bool guard_dropped = false;
    for (Step step : order) {
      switch (step) {
        case kGuard:
          guard.reset();
          guard_dropped = true;
          break;
        case kHandle:
          handle.reset();
          break;
        case kCopy:
          copy.reset();
          break;
      }
      if (handle) {
        EXPECT_EQ(handle->read().has_value(), !guard_dropped);
      }
      if (copy) {
        EXPECT_EQ(copy->write().has_value(), !guard_dropped);
      }
    }
  }
}

// With a view alive the guard's try_lock fails, so release() throws GuardInUse and leaves the cell
// unpoisoned.
TEST(OwnedRefs, ReleasingTheGuardWhileAViewIsHeldFails) {
  State state;
  auto [guard, ref] = RefMutGuard<State>::make(state);
  {
    auto view = ref.read();
    ASSERT_TRUE(view);
    try {
      guard.release();
      ADD_FAILURE() << "release succeeded while a view was held";
    } catch (const GuardInUse& error) {
      EXPECT_EQ(std::string(error.what()), "Guard dropped while reference was in use");
    }
    EXPECT_EQ(view->get().balance, 10);  // the loan is still running
  }
  // The view is gone, so release() poisons the cell and resets the guard's share; holders() is
  // then the use count of an empty pointer, 0.
  guard.release();
  EXPECT_FALSE(ref.read());
  EXPECT_EQ(guard.holders(), 0);
}

TEST(OwnedRefsDeathTest, DroppingTheGuardWhileAViewIsHeldIsFatal) {
  // EXPECT_DEATH runs the block in a child process; the guard's destructor finds the write view
  // holding the lock, prints the message to stderr and terminates.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        State state;
        auto made = RefMutGuard<State>::make(state);
        std::optional<RefMutGuard<State>> guard(std::move(made.first));
        auto view = made.second.write();
        guard.reset();
      },
      "Guard dropped while reference was in use");
}

// A handle kept between loans lends the next value through its own cell only when nothing else can
// see it: its loan has ended and no copy of it exists. Otherwise renew gives nothing and every
// holder stays as it was.
TEST(OwnedRefs, ARenewedLoanReachesOnlyTheNewValueAndEndsLikeAnyLoan) {
  // Alone: the guard is dropped and the handle alone holds the poisoned cell, so renew succeeds;
  // LoanRunning: the cell is not poisoned; CopyKept: the cell has two holders.
  enum class Situation { Alone, LoanRunning, CopyKept };
  for (const Situation situation : {Situation::Alone, Situation::LoanRunning, Situation::CopyKept}) {
    SCOPED_TRACE(static_cast<int>(situation));
    State first;
    State second;
    second.balance = 20;
    auto made = RefMutGuard<State>::make(first);
    std::optional<RefMutGuard<State>> guard(std::move(made.first));
    const OwnedRefMut<State> handle = std::move(made.second);
    std::optional<OwnedRefMut<State>> copy;
    if (situation == Situation::CopyKept) copy = handle;
    if (situation != Situation::LoanRunning) guard.reset();

    auto renewed = RefMutGuard<State>::renew(handle, second);
    if (situation != Situation::Alone) {
      EXPECT_FALSE(renewed);
      // A refused renew changes nothing: the handle still reaches the first value while its loan
      // runs, and fails otherwise.
      EXPECT_EQ(handle.read().has_value(), situation == Situation::LoanRunning);
      if (copy) {
        EXPECT_FALSE(copy->read());
      }
      if (guard) {
        EXPECT_EQ(handle.read()->get().balance, 10);
      }
      continue;
    }
    ASSERT_TRUE(renewed);
    // The renewed guard and the handle share the reused cell.
    EXPECT_EQ(renewed->holders(), 2);
    EXPECT_EQ(handle.read()->get().balance, 20);
    handle.write()->get().balance = 21;
    EXPECT_EQ(second.balance, 21);
    // The handle was pointed at second, so first keeps its 10.
    EXPECT_EQ(first.balance, 10);
    renewed.reset();
    EXPECT_EQ(handle.read().error(), Poisoned{});
  }
  // The read-only loan, the same way.
  const State constant;
  auto made = RefGuard<State>::make(constant);
  const OwnedRef<State> handle = std::move(made.second);
  // Refused while made.first still holds the cell and its loan has not ended.
  EXPECT_FALSE(RefGuard<State>::renew(handle, constant));
  made.first.release();
  const State other{"other", 1};
  auto renewed = RefGuard<State>::renew(handle, other);
  ASSERT_TRUE(renewed);
  EXPECT_EQ(handle.read()->get().name, "other");
  renewed->release();
  EXPECT_FALSE(handle.read());
}

// A running loan pointed at another value: only while the guard and one handle hold the cell
// alone. The handle then reaches the new value only, and the loan ends like any other.
TEST(OwnedRefs, ARetargetedLoanReachesOnlyTheNewValueAndEndsLikeAnyLoan) {
  enum class Situation { Alone, CopyKept };
  for (const Situation situation : {Situation::Alone, Situation::CopyKept}) {
    SCOPED_TRACE(static_cast<int>(situation));
    State first;
    State second;
    second.balance = 20;
    auto made = RefMutGuard<State>::make(first);
    std::optional<RefMutGuard<State>> guard(std::move(made.first));
    const OwnedRefMut<State> handle = std::move(made.second);
    EXPECT_EQ(guard->cell_id(), handle.cell_id());
    std::optional<OwnedRefMut<State>> copy;
    if (situation == Situation::CopyKept) copy = handle;

    // retarget needs exactly two holders; the kept copy makes three, so CopyKept gives false and
    // the loan stays on first.
    const bool retargeted = guard->retarget(second);
    EXPECT_EQ(retargeted, situation == Situation::Alone);
    EXPECT_EQ(handle.read()->get().balance, retargeted ? 20 : 10);
    handle.write()->get().balance += 1;
    // Alone: second goes 20 to 21 and first stays 10; CopyKept: first goes 10 to 11 and second
    // stays 20.
    EXPECT_EQ(first.balance, retargeted ? 10 : 11);
    EXPECT_EQ(second.balance, retargeted ? 21 : 20);
    guard.reset();
    EXPECT_EQ(handle.read().error(), Poisoned{});
    if (copy) {
      EXPECT_EQ(copy->read().error(), Poisoned{});
    }
  }
  // The read-only loan, the same way; a released guard has no loan to point anywhere.
  const State constant;
  const State other{"other", 1};
  auto made = RefGuard<State>::make(constant);
  const OwnedRef<State> handle = std::move(made.second);
  ASSERT_TRUE(made.first.retarget(other));
  EXPECT_EQ(handle.read()->get().name, "other");
  made.first.release();
  // After release the guard holds no cell, so retarget returns false.
  EXPECT_FALSE(made.first.retarget(constant));
  EXPECT_FALSE(handle.read());
}

TEST(OwnedRefs, BoxedHandlesCopyAndInspect) {
  State state;
  auto [guard, ref] = RefMutGuard<State>::make(state);
  std::unique_ptr<AnyOwnedRef> boxed = box(ref);
  auto copy = boxed->clone();
  // as<H>() compares the stored typeid with H's, so asking for the read-only handle type of a
  // read-write handle gives nullptr.
  EXPECT_EQ(copy->as<OwnedRef<State>>(), nullptr);
  const auto* concrete = copy->as<OwnedRefMut<State>>();
  ASSERT_NE(concrete, nullptr);
  concrete->write()->get().balance = 99;
  EXPECT_EQ(state.balance, 99);
  guard.release();
  // The boxed clone shares the loan's cell, so releasing the guard poisons it too.
  EXPECT_FALSE(concrete->read());
}

TEST(OwnedRefs, AccessThatMustNotWaitTellsBusyFromPoisoned) {
  State state;
  auto guard = std::optional<RefMutGuard<State>>();
  auto made = RefMutGuard<State>::make(state);
  guard.emplace(std::move(made.first));
  const auto ref = made.second;
  const auto copy = ref;
  EXPECT_EQ(ref.cell_id(), copy.cell_id());
  {
    auto writing = ref.try_write();
    ASSERT_TRUE(writing);
    // The write view holds the exclusive side, so both attempts fail Busy at once, on the same
    // thread.
    EXPECT_EQ(copy.try_read().error(), AccessFailure::Busy);
    EXPECT_EQ(copy.try_write().error(), AccessFailure::Busy);
  }
  {
    auto reading = ref.try_read();
    ASSERT_TRUE(reading);
    EXPECT_TRUE(copy.try_read());  // readers share
    EXPECT_EQ(copy.try_write().error(), AccessFailure::Busy);
  }
  guard.reset();
  // After the drop the lock is free, so the poisoned flag is what is reported.
  EXPECT_EQ(ref.try_read().error(), AccessFailure::Poisoned);
  EXPECT_EQ(copy.try_write().error(), AccessFailure::Poisoned);
}

// A view that must wait does wait for the other side, held by another thread, and then sees what
// that side wrote; readers of several threads share the lock while a writer waits for all of them.
TEST(OwnedRefs, AViewWaitsWhileAnotherThreadHoldsTheOtherSide) {
  using namespace std::chrono_literals;
  State state;
  auto [guard, ref] = RefMutGuard<State>::make(state);
  struct Case {
    const char* held;     // the side the main thread holds
    const char* waiting;  // the side the other thread asks for
  };
  for (const Case& c : {Case{"write", "read"}, Case{"write", "write"}, Case{"read", "write"}}) {
    SCOPED_TRACE(std::string(c.held) + " held, " + c.waiting + " waits");
    std::atomic<bool> got{false};
    int seen = 0;
    std::thread other;
    {
      std::optional<WriteView<State>> writing;
      std::optional<ReadView<State>> reading;
      if (std::string(c.held) == "write") {
        writing.emplace(*ref.write());
      } else {
        reading.emplace(*ref.read());
      }
      other = std::thread([&, waiting = std::string(c.waiting)] {
        if (waiting == "read") {
          seen = ref.read()->get().balance;
        } else {
          auto view = ref.write();
          seen = view->get().balance;
          view->get().balance += 1;
        }
        got = true;
      });
      // The pause gives the other thread time to make its request; got still false shows it is
      // waiting.
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(got.load());
      // Added before the held view is released, so the waiting side must see it.
      if (writing) (*writing)->balance += 100;
    }
    other.join();
    EXPECT_TRUE(got.load());
    // A waiting reader sees the final balance; a waiting writer read it before adding its 1.
    EXPECT_EQ(seen, state.balance - (std::string(c.waiting) == "write" ? 1 : 0));
  }
  // 10, plus 100 from each case that holds the write side, plus 1 from each case whose waiting
  // side writes: 212.
  EXPECT_EQ(state.balance, 10 + 100 + 100 + 1 + 1);
  // Readers of two threads at once.
  auto first = ref.read();
  // `first` still holds the read side, so this read succeeding shows readers of two threads share.
  std::thread reader([&] { EXPECT_EQ(ref.read()->get().balance, state.balance); });
  reader.join();
  // The read view `first` is still alive, so the exclusive side cannot be taken.
  EXPECT_EQ(ref.try_write().error(), AccessFailure::Busy);
}

// Threads taking both sides of one loan's lock in turns, many times: every write is counted, and
// no thread is left waiting for a release it missed (the test would not end).
TEST(OwnedRefs, ThreadsTakingTurnsOnOneLoanAllGetThrough) {
  State state;
  state.balance = 0;
  auto [guard, ref] = RefMutGuard<State>::make(state);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  std::atomic<int> odd_reads{0};
  for (int t = 0; t < kThreads; ++t) {
    // Each thread captures its own copy of the handle, so copies on several threads are exercised.
    threads.emplace_back([&, handle = ref] {
      for (int i = 0; i < kRounds; ++i) {
        // Over i in 0..19999, i % 3 == 0 holds (kRounds + 2) / 3 = 6667 times, so four threads add
        // 26668 in all.
        if (i % 3 == 0) {
          handle.write()->get().balance += 1;
        } else if (handle.read()->get().balance < 0) {
          // No writer makes balance negative, so a read seeing one would mean it observed
          // something no write produced.
          odd_reads.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(state.balance, kThreads * ((kRounds + 2) / 3));
  EXPECT_EQ(odd_reads.load(), 0);
}

}  // namespace
}  // namespace corvane::owned_refs
