#pragma once

// Offline stand-ins of the services a configuration build reaches: blocks, pools, token records
// and protocol factories.

#include <memory>
#include <string>
#include <vector>

#include "config_build/build.h"
#include "engine/engine_test_support.h"
#include "records/json.h"

namespace corvane::config_build::testing {

// Blocks n (every number asked for) at 1'600'000'000 + 12 n seconds; by timestamp always 10 to 12.
class NumberedBlocks final : public clock::BlockSource {
 public:
  tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> blocks_by_number(
      std::uint64_t begin, std::optional<std::uint64_t> end) override {
    std::vector<clock::BlockInfo> out;
    for (std::uint64_t n = begin; n <= end.value_or(begin); ++n)
      out.push_back({n, clock::DateTime{1600000000 + 12 * static_cast<std::int64_t>(n), 0}});
    return out;
  }
  tl::expected<std::vector<clock::BlockInfo>, clock::ClockError> blocks_by_timestamp(
      clock::DateTime, std::optional<clock::DateTime>) override {
    return blocks_by_number(10, 12);
  }
};

// Every pair has a pool of decimals 18 and 6.
class AnyPool final : public spot::PoolInfoSource {
 public:
  tl::expected<spot::HistoricalPoolInfo, spot::SpotError> fetch_pool_info(const types::TokenSymbolPair& pair) override {
    spot::HistoricalPoolInfo info;
    info.tokens = pair;
    info.token_decimals = {18, 6};
    info.fee_tier = 500;
    info.tvl = 1.0;
    return info;
  }
};

// No token has a record: wallets take the decimals of the common tokens.
class NoTokenRecords final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(const types::TokenSymbol&) override {
    return std::optional<ledger::TokenInfo>{};
  }
};

inline BuildServices offline_services() {
  return {std::make_shared<NumberedBlocks>(), std::make_shared<AnyPool>(), std::make_shared<NoTokenRecords>(), {}};
}

// Notes each call as "{name}:{config}" and gives one generator named `name`.
class RecordingFactory final : public engine::ProtocolFactory {
 public:
  RecordingFactory(std::string name, std::shared_ptr<std::vector<std::string>> calls)
      : name_(std::move(name)), calls_(std::move(calls)) {}
  tl::expected<engine::ConfiguredParts, errors::ChainedError> build_from_config(const clock::SimulationTime&,
                                                                                engine::SharedStateBuilder&,
                                                                                records::Content config) override {
    calls_->push_back(name_ + ":" + records::to_json(config));
    engine::ConfiguredParts parts;
    parts.generators.push_back(std::make_shared<engine::testing::ScriptGenerator>(name_, nullptr));
    return parts;
  }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> calls_;
};

}  // namespace corvane::config_build::testing
