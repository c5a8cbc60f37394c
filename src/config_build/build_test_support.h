#pragma once

// Offline stand-ins of the services a configuration build reaches: blocks, pools and token records
// (offline_services.h), and protocol factories.

#include <memory>
#include <string>
#include <vector>

#include "config_build/build.h"
#include "config_build/offline_services.h"
#include "engine/engine_test_support.h"
#include "records/json.h"

namespace corvane::config_build::testing {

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
