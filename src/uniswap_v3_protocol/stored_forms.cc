/*
 * Registers how the pool protocol and its state are stored under type tags. Each adapter gives the
 * generic tagged registry a tag, the concrete type, the form to read a body into, a way to build
 * the live object from that form, and the live record to write from. The registration runs only
 * once per process, however many times the function is called.
 */
#include "uniswap_v3_protocol/stored_forms.h"

#include <memory>
#include <string_view>

#include "engine/tagged_forms.h"
#include "records/tagged_registry.h"
#include "uniswap_v3_actions/pool_state_serde.h"
#include "uniswap_v3_protocol/protocol.h"

namespace corvane::uniswap_v3_protocol {

namespace {

// Written from the live records, read through the forms of the pool's serde (the token symbols
// have no empty value to read into); both describe the same record.
struct ProtocolAdapter {
  // The tag under which stored protocol records are written and looked up.
  static constexpr std::string_view tag = uniswap_v3::kProtocolTypeName;
  using Concrete = UniswapV3Native;
  using Body = uniswap_v3::state_serde::ProtocolForm;
  // The form is consumed to build the pool, which is then wrapped as a shared protocol.
  static engine::SharedProtocol make(Body&& body) { return std::make_shared<UniswapV3Native>(std::move(body).build()); }
  static const UniswapV3& body(const UniswapV3Native& protocol) { return protocol.pool(); }
};

struct StateAdapter {
  static constexpr std::string_view tag = uniswap_v3::kStateTypeName;
  using Concrete = PoolProtocolState;
  using Body = uniswap_v3::state_serde::StateForm;
  // Builds the boxed pool state from the form that was read.
  static engine::BoxedState make(Body&& body) { return std::make_unique<PoolProtocolState>(std::move(body).build()); }
  static const UniswapV3State& body(const PoolProtocolState& state) { return state.state(); }
};

}  // namespace

bool register_stored_forms() {
  // The lambda runs only at the first call; later calls return its result without registering
  // again.
  static const bool registered = [] {
    const bool protocol = engine::register_protocol_type(
        records::tagged_type<engine::SharedProtocol, engine::Protocol, ProtocolAdapter>());
    const bool state = engine::register_protocol_state_type(
        records::tagged_type<engine::BoxedState, engine::ProtocolState, StateAdapter>());
    // Both registrations are attempted before the results are combined, so a failure of the first
    // does not skip the second.
    return protocol && state;
  }();
  return registered;
}

}  // namespace corvane::uniswap_v3_protocol
