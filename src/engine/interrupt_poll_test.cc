#include <gtest/gtest.h>

#include "engine/engine_test_support.h"

namespace corvane::engine {
namespace {

using namespace testing;  // the script generator and its requests

// A host's poll: answers `stop`, and notes the block the run was at when asked.
struct Host {
  bool stop = false;
  std::vector<std::uint64_t> asked_at;
  const Simulator* sim = nullptr;
  static bool poll(void* self) {
    auto* host = static_cast<Host*>(self);
    host->asked_at.push_back(host->sim->current_block());
    return host->stop;
  }
};

// One request per block to a counting protocol; the request of block `failing` fails.
std::shared_ptr<ScriptGenerator> every_block(std::uint64_t failing = ~std::uint64_t{0}) {
  return std::make_shared<ScriptGenerator>("g", [failing](std::uint64_t block, std::vector<TxRequest>& out) {
    out.push_back(request("pool", block == failing ? "fail" : "ok", 0.0));
    out.push_back(request("pool", "ok", 1.0));
    return tl::expected<BlockHint, EngineError>(BlockHint{block + 1});
  });
}

Simulator counting_run(std::shared_ptr<ScriptGenerator> gen, std::shared_ptr<ScriptProtocol> pool, std::uint64_t stop,
                       std::uint64_t interval) {
  SimulatorSettings settings{.observe_all_interval = interval, .generators = {std::move(gen)}};
  return Simulator(block_range(0, stop), make_state({std::move(pool)}), std::move(settings));
}

void expect_interrupted(const Simulator::Step& step) {
  ASSERT_TRUE(step.has_value());
  ASSERT_FALSE(step->has_value());
  EXPECT_EQ(step->error().plain(), "Run interrupted");
}

// Polled at the first block and every 4,096 blocks after; an interrupt stops the run between two
// blocks, and the run then goes on from the next one: every block runs exactly once.
TEST(InterruptPoll, StopsBetweenBlocksEvery4096BlocksAndTheRunGoesOn) {
  auto gen = every_block();
  auto pool = std::make_shared<ScriptProtocol>("pool", nullptr);
  auto sim = counting_run(gen, pool, 20'000, 0);
  Host host;
  host.sim = &sim;
  auto stop_at_third = [](void* self) {
    auto* h = static_cast<Host*>(self);
    h->stop = h->asked_at.size() == 2;
    return Host::poll(self);
  };
  sim.set_interrupt_poll({+stop_at_third, &host});
  expect_interrupted(sim.next());
  EXPECT_EQ(host.asked_at, (std::vector<std::uint64_t>{0, 4096, 8192}));
  EXPECT_EQ(sim.current_block(), 8192U);
  EXPECT_EQ(gen->blocks.size(), 8192U);
  EXPECT_EQ(pool->calls, 2 * 8192);
  sim.set_interrupt_poll({});
  EXPECT_FALSE(sim.next().has_value());  // to the end, without an observation
  ASSERT_EQ(gen->blocks.size(), 20'001U);
  for (std::uint64_t b = 0; b <= 20'000; ++b) ASSERT_EQ(gen->blocks[b], b);
  EXPECT_EQ(pool->calls, 2 * 20'001);
}

// After an observation and after a block in which a request failed, the next block asks first.
TEST(InterruptPoll, AskedAfterAnObservationAndAfterAFailedRequest) {
  auto gen = every_block(25);
  auto pool = std::make_shared<ScriptProtocol>("pool", nullptr);
  auto sim = counting_run(gen, pool, 100, 10);
  Host host;
  host.sim = &sim;
  sim.set_interrupt_poll({&Host::poll, &host});
  for (std::uint64_t observed : {0, 10, 20}) {
    auto step = sim.next();
    ASSERT_TRUE(step && *step);
    EXPECT_EQ((*step)->block, observed);
  }
  host.stop = true;  // as a host does when its user's code was interrupted inside block 25
  auto stop_after_failure = [](void* self) {
    auto* h = static_cast<Host*>(self);
    return Host::poll(self) && h->sim->current_block() == 26;
  };
  sim.set_interrupt_poll({+stop_after_failure, &host});
  host.asked_at.clear();
  expect_interrupted(sim.next());
  EXPECT_EQ(host.asked_at, (std::vector<std::uint64_t>{21, 26}));  // after the observation of 20, after 25
  EXPECT_EQ(pool->calls, 2 * 26);                                  // block 25 finished: its second request ran
  EXPECT_EQ(gen->blocks.back(), 25U);
  sim.set_interrupt_poll({});
  auto step = sim.next();
  ASSERT_TRUE(step && *step);
  EXPECT_EQ((*step)->block, 30U);
  EXPECT_EQ(gen->blocks.size(), 31U);
}

}  // namespace
}  // namespace corvane::engine
