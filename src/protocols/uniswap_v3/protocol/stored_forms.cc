#include "protocols/uniswap_v3/protocol/stored_forms.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tagged_forms.h"
#include "records/tagged_registry.h"
#include "protocols/uniswap_v3/actions/pool_state_serde.h"
#include "protocols/uniswap_v3/protocol/protocol.h"

namespace corvane::uniswap_v3::protocol {

// The stored protocol: the pool's record, and after its seven fields the ids of the generators
// that replay into it ("replay_generators"), written only when there are any. A back-test read
// back thus keeps its replay generators' right to act for the accounts they replay, and every
// other pool is written exactly as the pool's own record.
struct NativeForm : uniswap_v3::actions::state_serde::ProtocolForm {
  std::vector<std::string> replay_generators;
};

// What is written: the live pool and its list, nothing copied.
struct NativeView {
  const UniswapV3* pool;
  const std::vector<std::string>* replay_generators;
};

}  // namespace corvane::uniswap_v3::protocol

namespace corvane::records {

template <>
struct Describe<uniswap_v3::protocol::NativeForm> {
  static constexpr auto describe() {
    using namespace uniswap_v3::actions::state_serde;
    return describe_protocol<uniswap_v3::protocol::NativeForm, IdText, TokenSymbolText>(
        field("replay_generators", &uniswap_v3::protocol::NativeForm::replay_generators).defaulted());
  }
};
template <>
struct Codec<uniswap_v3::protocol::NativeForm, void> : ValidatedFormCodec<uniswap_v3::protocol::NativeForm> {};

template <>
struct Codec<uniswap_v3::protocol::NativeView, void> {
  template <class W>
  static void write(W& w, const uniswap_v3::protocol::NativeView& v) {
    using Pool = Codec<uniswap_v3::UniswapV3>;
    const bool replayed = !v.replay_generators->empty();
    w.begin_record("UniswapV3", Pool::count_written(*v.pool) + (replayed ? 1 : 0));
    Pool::write_fields<W, false>(w, *v.pool);
    if (replayed) {
      w.field("replay_generators", Pool::kPositional);
      write_value(w, *v.replay_generators);
    }
    w.end_record();
  }
};

}  // namespace corvane::records

namespace corvane::uniswap_v3::protocol {

namespace {

// Written from the live records, read through the forms of the pool's serde (the token symbols
// have no empty value to read into); both describe the same record.
struct ProtocolAdapter {
  static constexpr std::string_view tag = uniswap_v3::actions::kProtocolTypeName;
  using Concrete = UniswapV3Native;
  using Body = NativeForm;
  static engine::SharedProtocol make(Body&& body) {
    std::vector<std::string> replay = std::move(body.replay_generators);
    auto protocol = std::make_shared<UniswapV3Native>(std::move(body).build());
    protocol->replay_generators = std::move(replay);
    return protocol;
  }
  static NativeView body(const UniswapV3Native& protocol) {
    return NativeView{&protocol.pool(), &protocol.replay_generators};
  }
};

struct StateAdapter {
  static constexpr std::string_view tag = uniswap_v3::actions::kStateTypeName;
  using Concrete = PoolProtocolState;
  using Body = uniswap_v3::actions::state_serde::StateForm;
  static engine::BoxedState make(Body&& body) { return std::make_unique<PoolProtocolState>(std::move(body).build()); }
  static const UniswapV3State& body(const PoolProtocolState& state) { return state.state(); }
};

}  // namespace

bool register_stored_forms() {
  static const bool registered = [] {
    const bool protocol = engine::register_protocol_type(
        records::tagged_type<engine::SharedProtocol, engine::Protocol, ProtocolAdapter>());
    const bool state = engine::register_protocol_state_type(
        records::tagged_type<engine::BoxedState, engine::ProtocolState, StateAdapter>());
    return protocol && state;
  }();
  return registered;
}

}  // namespace corvane::uniswap_v3::protocol
