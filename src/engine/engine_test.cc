/*
 * Tests the simulation engine from one request up to the whole step loop. Each request runs under
 * an undo log, so a request that fails or throws leaves the address book and the protocol states
 * as they were, while a committed request keeps every change. Fee and execution-cost models wrap
 * each request, generators fill a mem-pool whose order the tests pin down, and the step loop walks
 * blocks on an observation grid and ends at the stop block, even at the top of the 64-bit range.
 * Scripted protocols and generators count their calls, and the tests check results through
 * captured log messages and the shared state. Each test builds its own simulator, so only the two
 * cached addresses are shared between tests.
 */
#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/actors.h"
#include "engine/engine_test_support.h"
#include "logging/capture.h"

namespace corvane::engine {
namespace {

using namespace testing;  // NOLINT
using logging::CaptureSink;

// The largest block number, used to check that block arithmetic saturates instead of wrapping past
// the stop block.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A function-local static is built on the first call and lives until the program ends, so callers
// may keep the returned reference.
const EthAddr& alice() {
  static const EthAddr a = AddressBook::address_of("alice");
  return a;
}
const EthAddr& bob() {
  static const EthAddr b = AddressBook::address_of("bob");
  return b;
}

// Alice holds 1000000000 unscaled USDC with 6 as its third value. The fee test shows this scaling:
// a 1.5 USDC fee leaves 998500000. Bob holds 0 USDC, so any later USDC balance of bob's comes from
// a request.
AddressBook two_wallets() {
  AddressBook book;
  (void)book.create_wallet(types::SharedStr("alice"), make_wallet("alice", {{"USDC", "1000000000", 6}}));
  (void)book.create_wallet(types::SharedStr("bob"), make_wallet("bob", {{"USDC", "0", 6}}));
  return book;
}

// Changes both wallets (a new holding inserted then updated, a balance replaced) and its own state.
void change_everything(ScriptProtocol& self, SharedStateCtx& ctx, const TxRequest&) {
  // The wallets are reached through the context's field accessor, so each write below is recorded
  // in the request's undo log.
  auto wallets = ctx.address_book.field<&AddressBook::wallets>();
  auto a = wallets.get_mut(alice());
  // Alice holds no DAI, so the first transfer inserts a holding of 5 and the second adds 2.5. One
  // committed run therefore leaves 7.5, and a second committed run would leave 15.
  transfer_to_revertible(*a, sym("DAI"), ledger::UnscaledAmount{dec("5")}, "test");
  transfer_to_revertible(*a, sym("DAI"), ledger::UnscaledAmount{dec("2.5")}, std::nullopt);
  auto b = wallets.get_mut(bob());
  // Bob's USDC goes from 0 to 7 by replacement, not by addition, so the value is 7 however many
  // requests commit.
  set_balance(*b, sym("USDC"), ledger::UnscaledAmount{dec("7")});
  // Each committed run raises the counter by one and appends 42 to the history. The tests use the
  // length of the history to count how many runs kept their changes.
  auto state = ctx.get_protocol_state_mut(self);
  auto counter = state.downcast<CounterState>();
  (*counter).field<&CounterState::counter>().set((*counter).get().counter + 1);
  (*counter).field<&CounterState::history>().push(42);
}

// Whatever observe_all_interval the caller's settings carry, it is replaced by interval. An
// interval of 0 yields no observation steps, as the schedule test shows.
Simulator make_simulator(SharedState state, std::uint64_t start, std::optional<std::uint64_t> stop,
                         std::uint64_t interval, SimulatorSettings settings = {}) {
  settings.observe_all_interval = interval;
  return Simulator(block_range(start, stop), std::move(state), std::move(settings));
}

// Dereferences the downcast without a check, so the protocol's state must be a CounterState.
const CounterState& counter_of(const SharedState& state, const Protocol& p) {
  return *state.get_protocol_state(p).downcast<CounterState>();
}

// ---- execution with undo ----

TEST(Execution, FailedRequestLeavesEverythingAsItWas) {
  // The pool runs change_everything on every request. The test expects a request whose source is
  // "fail" to end with the error text "boom: deep".
  auto pool = std::make_shared<ScriptProtocol>("pool", change_everything);
  auto sim = make_simulator(make_state({pool}, two_wallets()), 100, 200, 0);
  // A copy of the book taken before the request, so that after the undo the whole book can be
  // compared by value.
  const AddressBook before = sim.shared_state().address_book;
  const SimulationClock clock(sim.time_handle(), 100);

  // The sink collects log messages only while it lives, so it is created just before the request
  // whose messages are checked.
  CaptureSink sink;
  auto failed = sim.process_request(request("pool", "fail", 0.0, alice()), clock);
  ASSERT_FALSE(failed);
  // The expected chain is the engine's context ("Skipping transaction from <sender>@<protocol>
  // (state divergence)") joined to the protocol's own error by ": ".
  const std::string chain = "Skipping transaction from " + alice().to_checksum() + "@pool (state divergence): boom: deep";
  EXPECT_EQ(failed.error().alternate(), chain);
  EXPECT_EQ(sim.shared_state().address_book, before);
  EXPECT_EQ(counter_of(sim.shared_state(), *pool).counter, 0);
  EXPECT_TRUE(counter_of(sim.shared_state(), *pool).history.empty());
  // Exactly one message under simulator::shared_state: the failure is logged once, with the same
  // chain that the caller receives.
  EXPECT_EQ(sink.messages("simulator::shared_state"), std::vector<std::string>{"Error during transaction: " + chain});

  // The next request sees the restored state and its changes stay.
  ASSERT_TRUE(sim.process_request(request("pool", "ok", 0.0, alice()), clock));
  const Wallet* a = sim.shared_state().address_book.get_wallet(alice());
  // 7.5 is 5 + 2.5 from a single run. Had the failed run's DAI stayed, the committed run would
  // have added onto it and left 15.
  EXPECT_EQ(a->get_balance_of(sym("DAI")).inner, dec("7.5"));
  EXPECT_EQ(counter_of(sim.shared_state(), *pool).history, std::vector<std::int64_t>{42});
}

// Holdings changed through holdings_mut and through the book's handle, interleaved on one balance
// (the restored value shows the undo order: newest first across both kinds), on a token the
// wallet did not hold (absent again after the undo) and with a NaN, between changes that keep a
// holding's bits (and record nothing); a committed request keeps them all. A wallet that is not
// there has no holdings.
TEST(Execution, HoldingsAndHandleChangesAreUndoneNewestFirst) {
  auto pool = std::make_shared<ScriptProtocol>("pool", [](ScriptProtocol&, SharedStateCtx& ctx, const TxRequest&) {
    // Carol has no wallet, so holdings_mut returns an empty handle instead of creating one.
    EXPECT_FALSE(ctx.holdings_mut(AddressBook::address_of("carol")));
    auto fast = ctx.holdings_mut(alice());
    ASSERT_TRUE(fast);
    // USDC goes from 1000000000 to 7 through the holdings view, then to 9 through the book's
    // handle, then to 11 through the view again. Undoing newest first brings it back to 1000000000
    // only if both kinds of record share one order.
    set_balance(*fast, sym("USDC"), ledger::UnscaledAmount{dec("7")});
    {
      // The handle lives only inside this block, so its changes are complete before the holdings
      // view writes USDC again.
      auto handle = ctx.wallet_mut(alice());
      set_balance(*handle, sym("USDC"), ledger::UnscaledAmount{dec("9")});
      // Alice holds no WETH, so this transfer inserts it. After the undo the token must be absent
      // again, not present at 0.
      transfer_to_revertible(*handle, sym("WETH"), ledger::UnscaledAmount{dec("1")}, std::nullopt);
    }
    set_balance(*fast, sym("USDC"), ledger::UnscaledAmount{dec("11")});
    set_balance(*fast, sym("USDC"), ledger::UnscaledAmount{dec("11")});  // the same bits: no record
    transfer_to_revertible(*fast, sym("DAI"), ledger::UnscaledAmount{dec("5")}, "test");
    transfer_to_revertible(*fast, sym("DAI"), ledger::UnscaledAmount{dec("0")}, "none");  // no record either
    transfer_to_revertible(*fast, sym("DAI"), ledger::UnscaledAmount{dec("2.5")}, std::nullopt);
    // NaN is added to the WETH holding created above. The committed run checks the result with
    // is_nan, because NaN never compares equal.
    transfer_to_revertible(*fast, sym("WETH"), ledger::UnscaledAmount{decimal::Decimal::nan()}, std::nullopt);
    // Inside the request the view already sees both DAI transfers, 5 + 2.5 = 7.5, before anything
    // is committed.
    EXPECT_EQ(fast->find(sym("DAI"))->inner, dec("7.5"));
    // A token the wallet never held gives a null pointer from find.
    EXPECT_EQ(fast->find(sym("BTC")), nullptr);
  });
  auto sim = make_simulator(make_state({pool}, two_wallets()), 100, 200, 0);
  const AddressBook before = sim.shared_state().address_book;
  const SimulationClock clock(sim.time_handle(), 100);

  CaptureSink sink;
  // After this failed run the book equals the copy, including the absent WETH and DAI holdings.
  ASSERT_FALSE(sim.process_request(request("pool", "fail", 0.0, alice()), clock));
  EXPECT_EQ(sim.shared_state().address_book, before);
  // Every call logs a message, including the calls that keep the bits and record nothing, so nine
  // calls give nine messages in call order. The lookup for carol logs nothing.
  EXPECT_EQ(sink.messages("simulator::wallet"),
            (std::vector<std::string>{"Value set to 7(unscaled) for USDC to the wallet",
                                      "Value set to 9(unscaled) for USDC to the wallet",
                                      "Transfer 1(unscaled) of WETH to wallet if the token exist for No reason provided",
                                      "Value set to 11(unscaled) for USDC to the wallet",
                                      "Value set to 11(unscaled) for USDC to the wallet",
                                      "Transfer 5(unscaled) of DAI to wallet if the token exist for test",
                                      "Transfer 0(unscaled) of DAI to wallet if the token exist for none",
                                      "Transfer 2.5(unscaled) of DAI to wallet if the token exist for No reason provided",
                                      "Transfer NaN(unscaled) of WETH to wallet if the token exist for No reason provided"}));

  // The same script, committed: USDC 11, DAI 7.5 and WETH NaN stay on alice, and bob's wallet is
  // untouched.
  ASSERT_TRUE(sim.process_request(request("pool", "ok", 0.0, alice()), clock));
  const Wallet* a = sim.shared_state().address_book.get_wallet(alice());
  EXPECT_EQ(a->get_balance_of(sym("USDC")).inner, dec("11"));
  EXPECT_EQ(a->get_balance_of(sym("DAI")).inner, dec("7.5"));
  EXPECT_TRUE(a->get_balance_of(sym("WETH")).inner.is_nan());
  EXPECT_EQ(sim.shared_state().address_book.wallets.at(bob()), before.wallets.at(bob()));
}

// Changes made with a lasting token (the record refers to the caller's token instead of copying it)
// against the same changes made with a copied one: the same holdings after a committed request, and
// the book as it was after a failed one, for a held token, a token the wallet did not hold, a change
// that keeps the bits, and a token changed by both kinds in turn.
TEST(Execution, LastingTokenChangesMatchCopiedOnes) {
  // Static, so these tokens outlive each request and each undo. A lasting record refers to the
  // caller's token, and that token must still exist when the record is undone or compared.
  static const types::TokenSymbol usdc = sym("USDC");
  static const types::TokenSymbol dai = sym("DAI");
  static const types::TokenSymbol weth = sym("WETH");
  struct Step {
    const types::TokenSymbol* token;
    bool add;
    const char* amount;
    // When false, a step goes through the copying add or set even in the lasting run, so one case
    // can mix both kinds on one token.
    bool lasting;  // in the lasting run only; the copied run copies every token
  };
  // Each inner list is one request's steps on alice's holdings. Alice starts with 1000000000 USDC
  // and no DAI or WETH. The fifth case sets 1000 twice, so the second set keeps the bits. The
  // sixth mixes lasting and copied changes on USDC. The last adds 0 to tokens alice does not hold.
  const std::vector<std::vector<Step>> cases = {
      {{&usdc, false, "7", true}},
      {{&usdc, true, "2.5", true}},
      {{&dai, true, "5", true}},
      {{&dai, false, "3", true}},
      {{&usdc, false, "1000", true}, {&usdc, false, "1000", true}},
      {{&usdc, true, "1", true}, {&usdc, true, "2", false}, {&usdc, false, "4", true}, {&dai, true, "1", false}},
      {{&weth, true, "0", true}, {&dai, true, "0", true}},
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    std::vector<AddressBook> books;
    // The copied run comes first and the lasting run second, so books[0] is the copied result and
    // books[1] the lasting one.
    for (bool lasting_run : {false, true}) {
      auto pool = std::make_shared<ScriptProtocol>(
          "pool", [&, lasting_run](ScriptProtocol&, SharedStateCtx& ctx, const TxRequest&) {
            auto holdings = ctx.holdings_mut(alice());
            ASSERT_TRUE(holdings);
            for (const Step& s : cases[c]) {
              // The location is found once, before the change, and is passed to add or set along
              // with the token.
              const auto at = holdings->locate(*s.token);
              const ledger::UnscaledAmount amount{dec(s.amount)};
              if (lasting_run && s.lasting) {
                // add changes the balance by the amount and set replaces it. The same choice is
                // made in both runs, so only lasting versus copied differs.
                s.add ? holdings->add_lasting(at, *s.token, amount) : holdings->set_lasting(at, *s.token, amount);
              } else {
                s.add ? holdings->add(at, *s.token, amount) : holdings->set(at, *s.token, amount);
              }
            }
          });
      auto sim = make_simulator(make_state({pool}, two_wallets()), 100, 200, 0);
      const AddressBook before = sim.shared_state().address_book;
      const SimulationClock clock(sim.time_handle(), 100);
      // The failed request must leave the book equal to its copy, whichever kind of record the
      // steps made.
      ASSERT_FALSE(sim.process_request(request("pool", "fail", 0.0, alice()), clock));
      EXPECT_EQ(sim.shared_state().address_book, before);
      ASSERT_TRUE(sim.process_request(request("pool", "ok", 0.0, alice()), clock));
      books.push_back(sim.shared_state().address_book);
    }
    // Both kinds of change must commit to the same holdings.
    EXPECT_EQ(books[0], books[1]);
  }
}

// Both tokens located at once give what locating each gives: wallets of no, a few and many tokens
// (walked, then searched), tokens held and not held, the same token twice, tokens made apart from
// the wallet's keys.
TEST(Execution, LocatePairFindsWhatLocateFinds) {
  // Ten distinct tokens. They are added to the wallet in list order, up to held of them.
  const std::vector<std::string> all = {"AAVE", "BTC", "COMP", "DAI", "ETH", "LINK", "MKR", "UNI", "USDC", "WETH"};
  // held runs from 0 to 10, covering an empty wallet, a few holdings and all ten, so both ways of
  // locating (walking and searching) are reached.
  for (std::size_t held = 0; held <= all.size(); ++held) {
    SCOPED_TRACE(held);
    Wallet wallet;
    // Written straight into the wallet, not through the log, so the lookups are built on a wallet
    // the test fully controls.
    for (std::size_t i = 0; i < held; ++i) wallet.holdings[sym(all[i])] = ledger::UnscaledAmount{dec("1")};
    BookLog log;
    const WalletHoldings holdings(alice(), wallet, log);
    std::vector<std::string> asked = all;
    // ZRX is never held, so every wallet also gets a token it lacks.
    asked.push_back("ZRX");
    for (const auto& a : asked) {
      for (const auto& b : asked) {
        // All 121 ordered pairs of the 11 asked tokens, including a token paired with itself. The
        // sym values are built anew on each call, apart from the wallet's own keys.
        const auto [at_a, at_b] = holdings.locate_pair(sym(a), sym(b));
        EXPECT_TRUE(at_a == holdings.locate(sym(a))) << a << " " << b;
        EXPECT_TRUE(at_b == holdings.locate(sym(b))) << a << " " << b;
      }
    }
  }
}

// A protocol that changes both wallets and its state and then throws: its request fails with the
// exception's text like a returned error, everything it changed is undone, and the requests after it
// run (and fail) on the restored state, their undo touching nothing of the thrown request's.
TEST(Execution, ThrowingProtocolFailsItsRequestAndIsUndone) {
  // Changes are made first, so a throw leaves recorded changes that the engine must undo, just as
  // for a returned error.
  auto pool = std::make_shared<ScriptProtocol>("pool", [](ScriptProtocol& self, SharedStateCtx& ctx, const TxRequest& r) {
    change_everything(self, ctx, r);
    if (r.source.as_str() == "throw") throw std::runtime_error("fee growth: stored state out of range");
  });
  // The orders 0, 1, 2 and 3 make the four requests run in the order they were pushed: throw, ok,
  // fail, throw.
  auto gen = std::make_shared<ScriptGenerator>("g", [](std::uint64_t, std::vector<TxRequest>& out) {
    out.push_back(request("pool", "throw", 0.0, alice()));
    out.push_back(request("pool", "ok", 1.0, alice()));
    out.push_back(request("pool", "fail", 2.0, alice()));
    out.push_back(request("pool", "throw", 3.0, alice()));
    return tl::expected<BlockHint, EngineError>(BlockHint{});
  });
  // Start and stop are both 100 and the interval is 10, so one next() processes block 100 and
  // returns its step.
  auto sim = make_simulator(make_state({pool}, two_wallets()), 100, 100, 10, {.generators = {gen}});

  // Info level, so the per-block summary at Info is captured along with the Warn messages.
  CaptureSink sink(logging::LevelFilter::Info);
  auto step = sim.next();
  ASSERT_TRUE(step && *step);
  const std::string context = "Skipping transaction from " + alice().to_checksum() + "@pool (state divergence): ";
  // A thrown exception's text takes the place of the protocol's error in the same chain, after the
  // same context.
  const std::string thrown = context + "fee growth: stored state out of range";
  const std::string failed = context + "boom: deep";
  // Three failures are logged, in execution order. The thrown ones look exactly like the returned
  // one.
  EXPECT_EQ(sink.messages("simulator::shared_state"),
            (std::vector<std::string>{"Error during transaction: " + thrown, "Error during transaction: " + failed,
                                      "Error during transaction: " + thrown}));
  std::vector<std::pair<logging::Level, std::string>> events;
  for (const auto& c : sink.events()) {
    if (c.event.target == "simulator::simulator") events.emplace_back(c.event.level, c.event.message);
  }
  // Each skipped request warns once under simulator::simulator. Then one Info line counts all
  // three skips at the block, including the thrown ones.
  EXPECT_EQ(events, (std::vector<std::pair<logging::Level, std::string>>{
                        {logging::Level::Warn, thrown},
                        {logging::Level::Warn, failed},
                        {logging::Level::Warn, thrown},
                        {logging::Level::Info, "3 transaction(s) skipped at block 100 (state divergence)"}}));
  // Only the one successful request left its changes.
  EXPECT_EQ(pool->calls, 4);
  // Only the "ok" request committed, so the counter is 1 and the history holds a single 42.
  EXPECT_EQ(counter_of(sim.shared_state(), *pool).counter, 1);
  EXPECT_EQ(counter_of(sim.shared_state(), *pool).history, std::vector<std::int64_t>{42});
  // DAI 7.5 and bob's USDC 7 are the values of exactly one run of change_everything.
  EXPECT_EQ(sim.shared_state().address_book.get_wallet(alice())->get_balance_of(sym("DAI")).inner, dec("7.5"));
  EXPECT_EQ(sim.shared_state().address_book.get_wallet(bob())->get_balance_of(sym("USDC")).inner, dec("7"));

  // The engine goes on: the next request executes (not a nested execution) and keeps its changes.
  ASSERT_TRUE(sim.process_request(request("pool", "ok", 0.0, alice()), SimulationClock(sim.time_handle(), 100)));
  // The second committed run appends a second 42, which shows the engine left no half-open
  // execution behind the throw.
  EXPECT_EQ(counter_of(sim.shared_state(), *pool).history, (std::vector<std::int64_t>{42, 42}));
}

TEST(Execution, UnknownProtocolFailsWithItsMessage) {
  // No protocols at all, so any id is unknown.
  auto sim = make_simulator(make_state({}, two_wallets()), 0, 10, 0);
  CaptureSink sink;
  // The first argument is the protocol id and the second the source. The message names the source
  // as the creator of the request.
  auto failed = sim.process_request(request("nope", "gen", 0.0), SimulationClock(sim.time_handle(), 0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().alternate(), "Transaction created by gen requested protocol nope that doesn't exist");
  EXPECT_EQ(sink.messages("simulator::shared_state"),
            std::vector<std::string>{
                "Error during transaction: Transaction created by gen requested protocol nope that doesn't exist"});
}

// A request reaches the protocol of its id whatever the number of protocols (a few are scanned, more
// searched in the map), ids of equal length and prefixes included; an absent id fails.
TEST(Execution, RequestReachesTheProtocolOfItsId) {
  // An address-shaped id, to check that such ids are matched as plain text like any other name.
  const std::string address = "0x00000000000000000000000000000000000000aa";
  const std::vector<std::vector<std::string>> cases = {
      {"pool"},
      {"pool_a", "pool_b", address},
      {"pool_a", "pool_b", "pool", "pool_aa", "a_much_longer_pool_name_of_several_words", address},
  };
  for (const auto& ids : cases) {
    std::vector<std::shared_ptr<ScriptProtocol>> pools;
    std::vector<SharedProtocol> protocols;
    for (const auto& id : ids) {
      // A null script makes the protocol do nothing but count its calls.
      pools.push_back(std::make_shared<ScriptProtocol>(id, nullptr));
      protocols.push_back(pools.back());
    }
    auto sim = make_simulator(make_state(protocols, two_wallets()), 0, 10, 0);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ASSERT_TRUE(sim.process_request(request(ids[i], "gen", 0.0), SimulationClock(sim.time_handle(), 0))) << ids[i];
      // After request i, pools 0 to i have been called once each and the later ones not at all, so
      // no request reached another pool.
      for (std::size_t j = 0; j < ids.size(); ++j) EXPECT_EQ(pools[j]->calls, j <= i ? 1 : 0) << ids[i] << " " << ids[j];
    }
    // The absent ids are another suffix, a prefix of an existing id, an extension of one, and an
    // address that differs from the present one only in its last character.
    for (const std::string absent : {"pool_c", "poo", "pool_ab", "0x00000000000000000000000000000000000000ab"}) {
      auto failed = sim.process_request(request(absent, "gen", 0.0), SimulationClock(sim.time_handle(), 0));
      ASSERT_FALSE(failed) << absent;
      EXPECT_EQ(failed.error().alternate(),
                "Transaction created by gen requested protocol " + absent + " that doesn't exist");
    }
  }
}

TEST(Execution, ContextDebugTextElidesItsMembers) {
  // The debug text shows every member as ".." except the optional client, which shows as None or
  // Some(..).
  const std::pair<bool, std::string> cases[] = {
      {false,
       "SharedStateCtx { address_book: .., protocol_states: .., protocols: .., runtime: .., kestrix_client: None, "
       "registry: .., spot_oracle: .. }"},
      {true,
       "SharedStateCtx { address_book: .., protocol_states: .., protocols: .., runtime: .., kestrix_client: Some(..), "
       "registry: .., spot_oracle: .. }"},
  };
  for (const auto& [with_client, expected] : cases) {
    SharedState state = make_state({std::make_shared<ScriptProtocol>("pool", nullptr)}, two_wallets());
    // Any shared pointer will do, since its contents are printed as ".." and never read.
    if (with_client) state.kestrix_client = std::make_shared<const int>(1);
    std::string text;
    // The debug text is taken inside a revertible execution, where a context exists. The function
    // returns success, so the execution commits.
    ASSERT_TRUE(state.execute_revertible([&](SharedStateCtx& ctx) -> tl::expected<void, ChainedError> {
      text = ctx.debug();
      return {};
    }));
    EXPECT_EQ(text, expected);
  }
}

TEST(Execution, EmptyStateChangeRevertsToNothing) {
  ProtocolStates states;
  // EmptyState keeps a journal but has no fields to change.
  states.emplace(pid("py"), std::make_unique<EmptyState>());
  revertible::ChangeLog<revertible::ChangeOf<ProtocolStates>> log;
  {
    // Writes through root are recorded into log. The inner scope ends root and its handles before
    // the log is undone.
    revertible::RevertibleRef<ProtocolStates> root(states, log.recorder());
    auto box = *root.get_mut(pid("py"));
    auto empty = box.downcast<EmptyState>();
    ASSERT_TRUE(empty);
    // Recording an empty change still adds one entry to the log. Undoing that entry must take it
    // back out of the state's journal.
    empty->record(EmptyStateChange{});
  }
  EXPECT_EQ(log.size(), 1u);
  revertible::undo(states, log);
  // After the undo, the entry is gone from the journal.
  EXPECT_EQ(states.at(pid("py"))->downcast<EmptyState>()->journal().size(), 0u);
  // A mark tagged with CounterState's type does not match an EmptyState, and reverting with it
  // throws InternalError.
  EXPECT_THROW(states.at(pid("py"))->revert_to_mark(revertible::JournalMark{&typeid(CounterState), 0}),
               revertible::InternalError);
}

// ---- fees ----

class ListFees final : public FeeModel {
 public:
  // Returns the same fees for every request and state.
  explicit ListFees(std::vector<Fee> fees) : fees_(std::move(fees)) {}
  void compute_fees(const TxRequest&, const SharedState&, std::vector<Fee>& out) const override {
    // Appends rather than replaces, so fees already in out from other sources stay.
    out.insert(out.end(), fees_.begin(), fees_.end());
  }

 private:
  std::vector<Fee> fees_;
};

// Each case runs one request against a pool with a fixed fee list. The only USDC charge expected
// is in "three fees": 1000000000 − 1.5 × 10^6 = 998500000.
TEST(Fees, ChargedAfterSuccessOnly) {
  struct Case {
    std::string name;
    std::vector<Fee> fees;
    std::string source;
    EthAddr sender;
    bool succeeds;
    std::string usdc_after;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"three fees", {{sym("USDC"), 1.5}, {sym("DAI"), 0.0}, {sym("WETH"), -1.0}}, "ok", alice(), true, "998500000"},
      {"nan fee is not charged", {{sym("USDC"), nan}}, "ok", alice(), true, "1000000000"},
      {"token without metadata", {{sym("DAI"), 2.0}}, "ok", alice(), true, "1000000000"},
      {"sender without wallet", {{sym("USDC"), 2.0}}, "ok", EthAddr{}, true, "1000000000"},
      {"insufficient balance", {{sym("USDC"), 5000.0}}, "ok", alice(), true, "1000000000"},
      {"failed request", {{sym("USDC"), 1.5}}, "fail", alice(), false, "1000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorSettings settings;
    settings.fee_models.emplace(pid("pool"), std::make_shared<ListFees>(c.fees));
    auto sim = make_simulator(make_state({std::make_shared<ScriptProtocol>("pool", nullptr)}, two_wallets()), 0, 10, 0,
                              std::move(settings));
    CaptureSink sink;
    auto done = sim.process_request(request("pool", c.source, 0.0, c.sender), SimulationClock(sim.time_handle(), 0));
    EXPECT_EQ(done.has_value(), c.succeeds);
    EXPECT_EQ(sim.shared_state().address_book.get_wallet(alice())->get_balance_of(sym("USDC")).inner,
              dec(c.usdc_after));
    int withdrawals = 0;
    // Counts withdrawal messages, so a fee charged twice would show up even when the balance alone
    // could not tell.
    for (const auto& m : sink.messages("simulator::wallet")) withdrawals += m.ends_with("from wallet. for fee");
    // Only the case that ends at 998500000 withdraws, and it withdraws once.
    EXPECT_EQ(withdrawals, c.usdc_after == "998500000" ? 1 : 0);
  }
}

// ---- execution-cost models ----

class CountingEstimator final : public DeviationEstimator {
 public:
  int calls = 0;
  // Draws one number from the generator on each call, so a skipped estimate shows as an unchanged
  // generator state. The deviation is twice the input's size.
  double estimate(const EstimationInput& input, const spot::SpotOracle&, random::Pcg64& rng) override {
    ++calls;
    (void)rng.next_u64();
    return input.size * 2.0;
  }
};

class OrderTransformer final : public TxTransformer {
 public:
  std::optional<EstimationInput> prepare(const TxRequest& request, const SharedStateRef&) override {
    // A request with source "skip" gets no estimate, and the estimator is never called for it.
    if (request.source.as_str() == "skip") return std::nullopt;
    // The request's order is used as the size. An order of 3 then gives a deviation of 2 × 3 = 6,
    // and an order of 1 gives 2.
    return EstimationInput{1, request.order, 0};
  }
  TxRequest transform(TxRequest request, const SimulationClock&, const SharedStateRef&, double deviation) override {
    // The rewritten source decides the outcome. A deviation of 6 gives "fail", anything else gives
    // "ok".
    request.source = types::SharedStr(deviation == 6.0 ? "fail" : "ok");
    return request;
  }
};

TEST(ExecutionCost, RewritesBeforeFeesAndExecution) {
  auto estimator = std::make_shared<CountingEstimator>();
  SimulatorSettings settings;
  settings.execution_cost_models.emplace(pid("pool"), ExecutionCostModel{estimator, std::make_shared<OrderTransformer>()});
  auto sim = make_simulator(make_state({std::make_shared<ScriptProtocol>("pool", nullptr)}, two_wallets()), 0, 10, 0,
                            std::move(settings));
  const SimulationClock clock(sim.time_handle(), 0);
  const auto rng_before = sim.rng();
  EXPECT_TRUE(sim.process_request(request("pool", "skip", 3.0), clock));
  EXPECT_EQ(estimator->calls, 0);
  // The generator's state is unchanged after a skipped request, so it drew nothing.
  EXPECT_EQ(sim.rng(), rng_before);
  // The rewritten request (source "fail" for a deviation of 6) is what executes.
  EXPECT_FALSE(sim.process_request(request("pool", "x", 3.0), clock));
  // Order 1 gives a deviation of 2, so the request becomes "ok" and succeeds. The two non-skipped
  // requests made the two estimator calls.
  EXPECT_TRUE(sim.process_request(request("pool", "x", 1.0), clock));
  EXPECT_EQ(estimator->calls, 2);
}

// ---- mem-pool ----

ScriptGenerator::Next emit(std::vector<std::pair<std::string, double>> planned, BlockHint hint = {}) {
  // Pushes the planned requests to the protocol "pool" in list order, with the given orders, and
  // returns the same hint on every call.
  return [planned, hint](std::uint64_t, std::vector<TxRequest>& out) -> tl::expected<BlockHint, EngineError> {
    for (const auto& [name, order] : planned) out.push_back(request("pool", name, order));
    return hint;
  };
}

// The sources of the mem-pool's requests, in mem-pool order, which is what the tests compare.
std::vector<std::string> sources(const std::vector<TxRequest>& pool) {
  std::vector<std::string> out;
  for (const auto& r : pool) out.emplace_back(r.source.as_str());
  return out;
}

TEST(MemPool, OrdersByTotalOrderThenPositionThenGeneratorId) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, double>>>> generators;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"example", {{"b", {{"b0", 1.0}, {"b1", 0.5}}}, {"a", {{"a0", 1.0}, {"a1", 1.0}}}}, {"b1", "a0", "b0", "a1"}},
      {"signed zeros", {{"g", {{"plus", 0.0}, {"minus", -0.0}}}}, {"minus", "plus"}},
      {"nans at the ends",
       {{"g", {{"+nan", nan}, {"+inf", inf}, {"-inf", -inf}, {"-nan", -nan}, {"one", 1.0}}}},
       {"-nan", "-inf", "one", "+inf", "+nan"}},
      {"byte order of ids", {{"pool2", {{"second", 1.0}}}, {"pool", {{"first", 1.0}}}}, {"first", "second"}},
      {"equal ids keep list order", {{"x", {{"one", 1.0}}}, {"x", {{"two", 1.0}}}}, {"one", "two"}},
      {"no generators", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatorSettings settings;
    for (const auto& [id, planned] : c.generators) {
      settings.generators.push_back(std::make_shared<ScriptGenerator>(id, emit(planned)));
    }
    auto sim = make_simulator(make_state({}), 0, 10, 0, std::move(settings));
    auto hint = sim.generate_transactions(SimulationClock(sim.time_handle(), 0), ObserverOutputs{});
    ASSERT_TRUE(hint);
    // The hint holds no block, because no generator asked for one.
    EXPECT_FALSE(hint->has_value());
    EXPECT_EQ(sources(sim.mem_pool()), c.expected);
  }
}

TEST(MemPool, RequestsCarryTheIdOfTheGeneratorThatMadeThem) {
  // A generator cannot claim another's identity: whatever origin it writes is replaced.
  auto honest = std::make_shared<ScriptGenerator>("honest", emit({{"h", 1.0}}));
  auto forger = std::make_shared<ScriptGenerator>("forger", [](std::uint64_t, std::vector<TxRequest>& out) {
    out.push_back(request("pool", "f", 0.0));
    // The forger writes another generator's id as the origin. The engine replaces it with the
    // forger's own id.
    out.back().origin = types::SharedStr("honest");
    return tl::expected<BlockHint, EngineError>(BlockHint{});
  });
  auto sim = make_simulator(make_state({}), 0, 10, 0, {.generators = {honest, forger}});
  ASSERT_TRUE(sim.generate_transactions(SimulationClock(sim.time_handle(), 0), ObserverOutputs{}));
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& r : sim.mem_pool()) seen.emplace_back(r.source.as_str(), r.origin.as_str());
  // f comes first because its order, 0, is lower than h's 1.
  const std::vector<std::pair<std::string, std::string>> expected = {{"f", "forger"}, {"h", "honest"}};
  EXPECT_EQ(seen, expected);
}

TEST(MemPool, FailingGeneratorDoesNotStopTheOthers) {
  auto failing = std::make_shared<ScriptGenerator>("a", [](std::uint64_t, std::vector<TxRequest>& out) {
    out.push_back(request("pool", "partial", 0.0));
    // Pushes a request and then fails. The generation as a whole fails.
    return tl::expected<BlockHint, EngineError>(tl::unexpect, EngineError::generic("bad"));
  });
  auto other = std::make_shared<ScriptGenerator>("b", emit({{"b0", 1.0}}, 7));
  auto sim = make_simulator(make_state({}), 0, 10, 0, {.generators = {failing, other}});
  auto result = sim.generate_transactions(SimulationClock(sim.time_handle(), 0), ObserverOutputs{});
  ASSERT_FALSE(result);
  // The error lists each generator failure under the generic kind.
  EXPECT_EQ(result.error().display(), "Generic errors: [Generic(\"bad\")]");
  // The other generator is still called once, after the failed one.
  EXPECT_EQ(other->calls, 1);
}

TEST(MemPool, RequestsTakenFromQueuesSurviveAFailedGeneration) {
  auto pool = std::make_shared<ScriptProtocol>("pool", nullptr);
  auto queue = std::make_shared<QueueGenerator>("actors");
  queue->queue.push_back(request("pool", "q0", 0.0));
  queue->queue.push_back(request("pool", "q1", 0.0));
  // Captured by reference, so the test can make the same generator succeed on the next step.
  bool fail = true;
  auto flaky = std::make_shared<ScriptGenerator>("zz", [&fail](std::uint64_t, std::vector<TxRequest>&) {
    if (fail) return tl::expected<BlockHint, EngineError>(tl::unexpect, EngineError::generic("later"));
    return tl::expected<BlockHint, EngineError>(BlockHint{});
  });
  auto sim = make_simulator(make_state({pool}), 100, 100, 10, {.generators = {queue, flaky}});
  auto first = sim.next();
  // The step returns an error value, not the end of the run.
  ASSERT_TRUE(first && !*first);
  // The failed step does not move the block on.
  EXPECT_EQ(sim.current_block(), 100U);
  // The queue holds both requests again after the failed generation, so they are not lost.
  EXPECT_EQ(queue->queue.size(), 2U);
  fail = false;
  auto second = sim.next();
  ASSERT_TRUE(second && *second);
  // On the successful step both queued requests reach the pool, once each.
  EXPECT_EQ(pool->calls, 2);
}

// A fee model that throws once: a broken invariant that ends the step (the exception goes to the
// caller) in the middle of a block. The next step starts clean: the requests the broken block
// had not run do not come back as the mem-pool.
class ThrowOnceFees final : public FeeModel {
 public:
  // mutable, because compute_fees is const but must remember that it has already thrown.
  mutable bool thrown = false;
  void compute_fees(const TxRequest&, const SharedState&, std::vector<Fee>&) const override {
    if (thrown) return;
    thrown = true;
    throw std::logic_error("fee model broke");
  }
};

TEST(StepLoop, AnExceptionMidBlockLeavesNoStaleMemPool) {
  auto pool = std::make_shared<ScriptProtocol>("pool", nullptr);
  SimulatorSettings settings;
  settings.fee_models.emplace(pid("pool"), std::make_shared<ThrowOnceFees>());
  auto gen = std::make_shared<ScriptGenerator>("g", [](std::uint64_t, std::vector<TxRequest>& out) {
    out.push_back(request("pool", "ok", 0.0, alice()));
    out.push_back(request("pool", "ok", 1.0, alice()));
    return tl::expected<BlockHint, EngineError>(BlockHint{});
  });
  settings.generators.push_back(gen);
  auto sim = make_simulator(make_state({pool}, two_wallets()), 100, 110, 10, std::move(settings));
  // The exception leaves next() and reaches the caller. It is not turned into an error value.
  EXPECT_THROW((void)sim.next(), std::logic_error);
  auto step = sim.next();
  ASSERT_TRUE(step && *step);
  // The next step starts block 100 again, from fresh generation.
  EXPECT_EQ((**step).block, 100U);
  // After the step, nothing is left in the mem-pool, neither from the broken block nor from this
  // one.
  EXPECT_TRUE(sim.mem_pool().empty());
  // Two calls means the second step ran its two new requests once each and no leftover request
  // from the thrown step.
  EXPECT_EQ(pool->calls, 2);
}

// ---- step loop ----

std::vector<std::uint64_t> run_blocks(Simulator& sim, int limit = 100) {
  // Collects the block of each successful step until next() returns no value, which marks the end
  // of the run. An error step, or more than limit steps, fails the test and returns what was
  // collected so far.
  std::vector<std::uint64_t> blocks;
  for (int i = 0; i < limit; ++i) {
    auto step = sim.next();
    if (!step) return blocks;
    if (!*step) {
      ADD_FAILURE() << (*step).error().alternate();
      return blocks;
    }
    blocks.push_back((**step).block);
  }
  ADD_FAILURE() << "no end";
  return blocks;
}

TEST(StepLoop, ObservationSchedule) {
  struct Case {
    std::string name;
    std::uint64_t start;
    std::optional<std::uint64_t> stop;
    std::uint64_t interval;
    std::vector<std::uint64_t> steps;
    std::vector<std::uint64_t> processed;
  };
  // steps are the blocks that return observation steps; processed are the blocks the generator was
  // called at. An interval of 0 returns no steps but still processes the start block. A start of 7
  // with interval 5 puts the grid at 7, 12, 17, counted from the start and not from zero. The last
  // case processes kMax − 1 and kMax without wrapping.
  const std::vector<Case> cases = {
      {"interval 0", 100, 125, 0, {}, {100}},
      {"interval 10", 100, 125, 10, {100, 110, 120}, {100, 110, 120}},
      {"start off the grid of zero", 7, 20, 5, {7, 12, 17}, {7, 12, 17}},
      {"no stop, no interval", 5, std::nullopt, 0, {}, {5}},
      {"stop at the largest block", kMax - 1, kMax, 0, {}, {kMax - 1, kMax}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gen = std::make_shared<ScriptGenerator>("g", nullptr);
    auto sim = make_simulator(make_state({}), c.start, c.stop, c.interval, {.generators = {gen}});
    EXPECT_EQ(run_blocks(sim), c.steps);
    EXPECT_EQ(gen->blocks, c.processed);
    // Once the run has ended, next() keeps returning no value.
    EXPECT_FALSE(sim.next().has_value());  // the end stays the end
  }
}

// At the largest block number the next observation block and an actor's "next block" saturate
// onto the block itself; the run still ends there. A guard generator fails from its 11th call on,
// so that a loop that would never end fails the test instead of hanging it.
TEST(StepLoop, EndsAtTheLargestBlockWhateverTheIntervalAndTheActorsSay) {
  struct Case {
    std::string name;
    std::uint64_t interval;
    bool actor;
    std::vector<std::uint64_t> steps;
  };
  // With interval 1 both top blocks are observed. With interval 100, the next grid block after
  // kMax − 1 would pass kMax, so it saturates onto kMax; kMax is processed but not observed as a
  // step. An actor's next block saturates the same way and changes nothing.
  const std::vector<Case> cases = {
      {"interval 0", 0, false, {}},
      {"interval 1", 1, false, {kMax - 1, kMax}},
      {"interval 100", 100, false, {kMax - 1}},
      {"interval 0 with an actor", 0, true, {}},
      {"interval 1 with an actor", 1, true, {kMax - 1, kMax}},
      {"interval 100 with an actor", 100, true, {kMax - 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Blocks of a market-data provider, so that observations have a date-time up there.
    const clock::SimulationTime time(
        kMax - 1, kMax,
        clock::BlockProvider(clock::KestrixBlockProvider(
            {{kMax - 1, clock::DateTime{1438269973, 0}}, {kMax, clock::DateTime{1438269985, 0}}})));
    SimulatorSettings settings{.observe_all_interval = c.interval};
    int calls = 0;
    auto guard = std::make_shared<ScriptGenerator>("guard", [&calls](std::uint64_t, std::vector<TxRequest>&) {
      // After ten calls every call fails, so a loop that keeps repeating a block ends in an error
      // step instead of running forever.
      if (++calls > 10) return tl::expected<BlockHint, EngineError>(tl::unexpect, EngineError::UnderRangeBlockRetrieve{});
      return tl::expected<BlockHint, EngineError>(BlockHint{});
    });
    settings.generators.push_back(guard);
    if (c.actor) {
      settings.generators.push_back(std::make_shared<CoreObservables>(
          std::vector<Actor>{Actor::make(types::SharedStr("alice"), alice(), {})}));
    }
    Simulator sim(time, make_state({}), std::move(settings));
    EXPECT_EQ(run_blocks(sim), c.steps);
    // The guard is called exactly once at each of the two top blocks. Saturation never processes a
    // block twice.
    EXPECT_EQ(guard->blocks, (std::vector<std::uint64_t>{kMax - 1, kMax}));
    EXPECT_FALSE(sim.next().has_value());  // the end stays the end
  }
}

TEST(StepLoop, HintAtTheCurrentBlockProcessesItAgain) {
  int n = 0;
  auto gen = std::make_shared<ScriptGenerator>("g", [&n](std::uint64_t block, std::vector<TxRequest>&) {
    // Only the first call asks for the block it is at, so block 100 is processed twice and the
    // grid then goes on as usual.
    return tl::expected<BlockHint, EngineError>(n++ == 0 ? BlockHint{block} : BlockHint{});
  });
  auto sim = make_simulator(make_state({}), 100, 120, 10, {.generators = {gen}});
  EXPECT_EQ(run_blocks(sim), (std::vector<std::uint64_t>{100, 100, 110, 120}));
}

TEST(StepLoop, HintBelowTheStartStillObservesTheStartBlock) {
  auto gen = std::make_shared<ScriptGenerator>("g", nullptr);
  auto sim = make_simulator(make_state({}), 100, 120, 10, {.generators = {gen}});
  // The generator is called at 93, but 93 is before the start, so no step is returned for it. The
  // start block 100 is still observed.
  sim.set_current_block(93);
  EXPECT_EQ(run_blocks(sim), (std::vector<std::uint64_t>{100, 110, 120}));
  EXPECT_EQ(gen->blocks, (std::vector<std::uint64_t>{93, 100, 110, 120}));
}

TEST(NextObservationBlock, Table) {
  struct Case {
    std::uint64_t block, start, interval, next;
    bool observation;
  };
  // Start 100 and interval 10: 105 and 93 lead to 100 or 110 and are not on the grid. 90 is on the
  // grid but before the start, so its next block is 100. With start 100 and interval 7 the grid is
  // the numbers equal to 100 mod 7 = 2, so from 0 the next is 2. From kMax − 3 (ending in 2), the
  // next multiple of 10 would pass kMax (ending in 5), so it saturates to kMax.
  const std::vector<Case> cases = {
      {100, 100, 10, 110, true}, {105, 100, 10, 110, false}, {93, 100, 10, 100, false},
      {96, 100, 10, 100, false}, {90, 100, 10, 100, true},   {0, 100, 7, 2, false},
      {kMax - 3, 0, 10, kMax, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(next_observation_block(c.block, c.start, c.interval), c.next);
    EXPECT_EQ(is_observation_block(c.block, c.start, c.interval), c.observation);
  }
}

TEST(StepLoop, FailingRequestIsLoggedCountedAndTheStepSucceeds) {
  auto pool = std::make_shared<ScriptProtocol>("pool", change_everything);
  auto gen = std::make_shared<ScriptGenerator>("g", [](std::uint64_t, std::vector<TxRequest>& out) {
    out.push_back(request("pool", "fail", 0.0, alice()));
    out.push_back(request("pool", "ok", 1.0, alice()));
    return tl::expected<BlockHint, EngineError>(BlockHint{});
  });
  // A single block, 100, with one request that fails and one that succeeds.
  auto sim = make_simulator(make_state({pool}, two_wallets()), 100, 100, 10, {.generators = {gen}});
  CaptureSink sink(logging::LevelFilter::Info);
  auto step = sim.next();
  ASSERT_TRUE(step && *step);
  const std::string chain = "Skipping transaction from " + alice().to_checksum() + "@pool (state divergence): boom: deep";
  std::vector<std::pair<logging::Level, std::string>> events;
  for (const auto& c : sink.events()) {
    if (c.event.target == "simulator::simulator") events.emplace_back(c.event.level, c.event.message);
  }
  // One Warn for the skipped request, then the Info count for the block.
  EXPECT_EQ(events, (std::vector<std::pair<logging::Level, std::string>>{
                        {logging::Level::Warn, chain},
                        {logging::Level::Info, "1 transaction(s) skipped at block 100 (state divergence)"}}));
  // Only the "ok" request's 42 remains.
  EXPECT_EQ(counter_of(sim.shared_state(), *pool).history, std::vector<std::int64_t>{42});
}

TEST(StepLoop, IdleBlocksAreSkipped) {
  auto gen = std::make_shared<ScriptGenerator>("g", [](std::uint64_t block, std::vector<TxRequest>& out) {
    out.push_back(request("pool", "ok", 0.0));
    // Every call asks for the block 1,000,000 ahead, so the blocks in between are never visited.
    return tl::expected<BlockHint, EngineError>(BlockHint{block + 1'000'000});
  });
  auto sim = make_simulator(make_state({std::make_shared<ScriptProtocol>("pool", nullptr)}), 0, 1'000'000'000, 0, {.generators = {gen}});
  // With interval 0 no step is returned, and the first next() already runs through to the end.
  EXPECT_FALSE(sim.next().has_value());
  // Blocks 0, 1,000,000, … up to 1,000,000,000 make 1,000,000,000 / 1,000,000 + 1 = 1001 calls,
  // the last one at the stop block.
  EXPECT_EQ(gen->calls, 1001);
  EXPECT_EQ(gen->blocks.back(), 1'000'000'000U);
}

class FlakySource final : public spot::HistoricalSpotSource {
 public:
  // A single ETH/USDC source. failures points to a count, shared with the test, of loads that must
  // still fail.
  explicit FlakySource(int* failures) : pair_(*types::TokenSymbolPair::make(sym("ETH"), sym("USDC"))), failures_(failures) {}
  const types::TokenSymbolPair& tokens() const override { return pair_; }
  tl::expected<double, spot::SpotError> rate_at(std::uint64_t) const override { return 1.0; }
  tl::expected<void, spot::SpotError> ensure_loaded(const clock::SimulationTime&, std::uint64_t) override {
    // Each failing load uses up one failure, so with a count of 1 the second load succeeds.
    if (*failures_ > 0) {
      --*failures_;
      return tl::make_unexpected(spot::SpotError::generic("chunk not loaded"));
    }
    return {};
  }
  records::Content to_content() const override { return {}; }

 private:
  types::TokenSymbolPair pair_;
  int* failures_;
};

TEST(StepLoop, DataLoadFailureEndsTheStepAndTheBlockIsProcessedAgain) {
  // One failure, so only the first step's load fails.
  int failures = 1;
  spot::SpotOracleBuilder builder(sym("USDC"));
  builder.add_source(std::unique_ptr<spot::HistoricalSpotSource>(std::make_unique<FlakySource>(&failures)));
  auto oracle = spot::SpotOracle::compute_paths(std::move(builder));
  ASSERT_TRUE(oracle) << oracle.error().display();
  auto gen = std::make_shared<ScriptGenerator>("g", nullptr);
  Simulator sim(block_range(100, 100),
                SharedState(AddressBook{}, {}, {}, StateRuntime{}, MarketDataHandle{}, SimulatorRegistry::make_default(),
                            std::move(*oracle)),
                {.observe_all_interval = 10, .generators = {gen}});
  auto failed = sim.next();
  // The failed load becomes the step's error value and does not end the run.
  ASSERT_TRUE(failed && !*failed);
  EXPECT_EQ((*failed).error().alternate(), "Generic error: chunk not loaded");
  EXPECT_EQ(sim.current_block(), 100U);
  // The generator is not called when the load fails, so the data load comes before generation.
  EXPECT_EQ(gen->calls, 0);
  // The same block 100 is processed again and succeeds.
  EXPECT_EQ(run_blocks(sim), std::vector<std::uint64_t>{100});
}

TEST(SharedStateBuilder, SpotValidationFailureBecomesAGeneralError) {
  spot::SpotOracleBuilder spot_builder(sym("USDC"));
  // Two sources for the same ETH/USDC pair are added to one builder.
  for (int i = 0; i < 2; ++i) {
    spot_builder.add_source(std::unique_ptr<spot::HistoricalSpotSource>(std::make_unique<FlakySource>(nullptr)));
  }
  auto builder = SharedStateBuilder::make(std::move(spot_builder));
  ASSERT_TRUE(builder);
  // Making the builder already sets up the runtime handle. The spot sources are only checked at
  // build.
  EXPECT_NE(builder->runtime.handle, nullptr);
  auto built = std::move(*builder).build(SimulatorRegistry::make_default());
  ASSERT_FALSE(built);
  // The spot validation failure is reported as a general error that names the duplicated pair.
  EXPECT_EQ(built.error().alternate(),
            "Duplicate processes: [" + types::TokenSymbolPair::make(sym("ETH"), sym("USDC"))->debug() + "]");
}

// ---- observation ----

Observations values(std::vector<std::pair<SimulationField, MetricValue>> rows) {
  Observations out;
  // insert_or_assign, so a later row for the same field replaces an earlier one.
  for (auto& [f, v] : rows) out.insert_or_assign(f, v);
  return out;
}

TEST(Observation, CollectAllMergesAndAggregates) {
  using K = fields::GlobalField::Kind;
  const auto a = pool_field("pool", K::CurrentTime);
  const auto b = pool_field("pool", K::LastUpdate);
  const auto target = current_time();
  struct Case {
    std::string name;
    Observations first, second;
    std::string expected;  // the target's value, or the error
  };
  // The target is the sum of a and b over both generators' outputs. Equal duplicates are accepted:
  // 1 + 2 = 3. An absent term makes the sum NaN. A duplicate with different values is an error,
  // and so are two absent ones ("NaN and NaN"), so absent values never count as equal. A term no
  // one reports gives its own error.
  const std::vector<Case> cases = {
      {"exact sum", values({{a, dec("1.5")}}), values({{b, dec("2.25")}}), "3.75"},
      {"equal duplicates", values({{a, dec("1")}, {b, dec("2")}}), values({{a, dec("1")}}), "3"},
      {"absent term", values({{a, dec("1")}}), values({{b, std::nullopt}}), "NaN"},
      {"different duplicate", values({{a, dec("1")}, {b, dec("0")}}), values({{a, dec("2")}}),
       "metric " + a.debug() + " is defined twice with values 1 and 2"},
      {"absent duplicate", values({{a, std::nullopt}, {b, dec("0")}}), values({{a, std::nullopt}}),
       "metric " + a.debug() + " is defined twice with values NaN and NaN"},
      {"missing term", values({{a, dec("1")}}), values({}), "expected metric " + b.debug() + " which does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto g1 = std::make_shared<ScriptGenerator>("g1", nullptr);
    g1->observe_fn = [&](std::uint64_t) { return c.first; };
    auto g2 = std::make_shared<ScriptGenerator>("g2", nullptr);
    g2->observe_fn = [&](std::uint64_t) { return c.second; };
    SimulatorSettings settings{.generators = {g1, g2}};
    settings.aggregations.emplace(target, std::vector<SimulationField>{a, b});
    auto sim = make_simulator(make_state({}), 100, 100, 10, std::move(settings));
    auto step = sim.next();
    ASSERT_TRUE(step.has_value());
    const std::string got =
        *step ? metric_value_text((**step).observables.at(target)) : (*step).error().alternate();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Observation, RequiredTargetPullsItsTermsOneLevel) {
  using K = fields::GlobalField::Kind;
  const auto a = pool_field("pool", K::CurrentTime);
  const auto b = pool_field("pool", K::LastUpdate);
  const auto inner = pool_field("other", K::CurrentTime);  // a term that is itself a target
  const auto inner_term = pool_field("other", K::LastUpdate);
  const auto target = current_time();
  auto observer = std::make_shared<ScriptGenerator>("obs", nullptr);
  observer->observe_fn = [&](std::uint64_t) {
    return values({{a, dec("1")}, {b, dec("2")}, {inner, dec("10")}, {inner_term, dec("100")}});
  };
  auto consumer = std::make_shared<ScriptGenerator>("consumer", nullptr);
  // The consumer asks for the target only. With collect_all_observables off, only what is required
  // is observed.
  consumer->require_fn = [&](std::uint64_t) { return RequiredObservables{FieldSet{target}, std::nullopt}; };
  SimulatorSettings settings{.collect_all_observables = false, .generators = {observer, consumer}};
  settings.observable_mapping[pid("pool")] = {ObservableRef::of_generator(0)};
  settings.observable_mapping[pid("other")] = {ObservableRef::of_generator(0)};
  // inner is both a term of the target and a target of its own, with the term inner_term.
  settings.aggregations.emplace(target, std::vector<SimulationField>{a, b, inner});
  settings.aggregations.emplace(inner, std::vector<SimulationField>{inner_term});
  auto sim = make_simulator(make_state({}), 100, 100, 10, std::move(settings));
  auto step = sim.next();
  ASSERT_TRUE(step && *step) << (*step).error().alternate();
  // The target pulls its own terms, not the terms of a term that is itself a target.
  ASSERT_EQ(observer->filters.size(), 4U);  // two groups, at the consumer pass and at the observation
  FieldSet asked;
  for (const auto& f : observer->filters) asked.insert(f.begin(), f.end());
  // inner_term is never asked for, so a required target pulls only its own terms, one level deep.
  EXPECT_EQ(asked, (FieldSet{a, b, inner}));  // the base-field target has no observable
  EXPECT_TRUE((**step).observables.contains(target));
  // The consumers' values reach the generators for the previous block.
  ASSERT_EQ(consumer->seen_metrics.size(), 1U);
  const auto* series = consumer->seen_metrics[0].series(target);
  ASSERT_NE(series, nullptr);
  // At block 100 the consumer sees the series from the previous block, 99.
  EXPECT_EQ(series->front().first, 99U);
}

TEST(Observation, MissingAddedFieldAndNonObservables) {
  auto consumer = std::make_shared<ScriptGenerator>("consumer", nullptr);
  consumer->require_fn = [](std::uint64_t) { return RequiredObservables{FieldSet{last_update()}, std::nullopt}; };
  SimulatorSettings settings{.collect_all_observables = false, .generators = {consumer}};
  settings.aggregations.emplace(last_update(), std::vector<SimulationField>{current_time()});
  auto sim = make_simulator(make_state({std::make_shared<ScriptProtocol>("pool", nullptr)}), 100, 100, 10,
                            std::move(settings));
  auto step = sim.next();
  // last_update is required and aggregates current_time, which no observable provides, so the step
  // returns an error.
  ASSERT_TRUE(step && !*step);
  EXPECT_EQ((*step).error().alternate(), "expected metric current_time which does not exist");

  const SimulationClock clock(sim.time_handle(), 100);
  EXPECT_EQ(sim.observe_one(ObservableRef::of_protocol(pid("pool")), nullptr, clock).error().alternate(),
            "Protocol pool is not an observable");
  EXPECT_EQ(sim.observe_one(ObservableRef::of_generator(0), nullptr, clock).error().alternate(),
            "Generator consumer is not an observable");
  // Index 5 is past the single generator, which gives a separate error from a generator that is
  // not an observable.
  EXPECT_EQ(sim.observe_one(ObservableRef::of_generator(5), nullptr, clock).error().alternate(),
            "Generator went unexpectedly missing during runtime");
}

TEST(ObserverOutputs, MergeKeepsSeriesSortedAndReportsDuplicates) {
  const auto f = current_time();
  const auto g = last_update();
  ObserverOutputs acc;
  // Merged out of block order. The series still comes out sorted: 10, 20, 30.
  for (std::uint64_t block : {30, 10, 20}) {
    acc.merge(ObserverOutputs::from_step(SingleStepObservables{values({{f, decimal::Decimal::from_u64(block)}}), block, {}}));
  }
  EXPECT_TRUE(acc.duplicates().empty());
  // A second value for f at block 20 replaces 20 with 7 and is recorded as the duplicate (f, 20).
  // g is new, so it starts its own series with one entry.
  acc.merge(ObserverOutputs::from_step(SingleStepObservables{values({{f, dec("7")}, {g, dec("1")}}), 20, {}}));
  std::vector<std::pair<std::uint64_t, std::string>> got;
  for (const auto& [block, value] : *acc.series(f)) got.emplace_back(block, metric_value_text(value));
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::string>>{{10, "10"}, {20, "7"}, {30, "30"}}));
  EXPECT_EQ(acc.duplicates(), (std::vector<ObserverOutputs::Duplicate>{{f, 20}}));
  EXPECT_EQ(acc.series(g)->size(), 1U);

  const auto registry = SimulatorRegistry::make_default();
  // Block 15 lies between stored blocks, and the error cites the last stored block, 30.
  EXPECT_EQ(acc.value_at(f, 15, registry).error().alternate(),
            "No metric current_time available in block 15, last available in block 30");
  // With no outputs at all, the metric is reported as not existing, not as missing at a block.
  EXPECT_EQ(ObserverOutputs{}.value_at(f, 15, registry).error().alternate(),
            "Metric name current_time does not exist in simulation");
}

TEST(EngineErrors, SpotAndClockErrorsBecomeEngineErrors) {
  // Each clock and spot error converts to an engine error with its own text. A cause is appended
  // after ": ".
  EXPECT_EQ(EngineError::from_clock(clock::ClockError::under_range()).display(),
            "Cannot retrieve block info before first known block");
  EXPECT_EQ(EngineError::from_clock(clock::ClockError::kestrix("down")).display(), "Kestrix error: down");
  EXPECT_EQ(EngineError::from_spot(spot::SpotError::generic("load failed")).alternate(), "Generic error: load failed");
  EXPECT_EQ(EngineError::from_spot(spot::SpotError::generic("outer").caused_by(spot::SpotError::generic("inner")))
                .alternate(),
            "Generic error: outer: Generic error: inner");
}

}  // namespace
}  // namespace corvane::engine
