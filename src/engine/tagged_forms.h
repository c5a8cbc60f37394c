#pragma once

// Stored forms of the engine's type-erased objects: protocol states, protocols and transaction
// generators are written as a map with one entry, the registered type name to the implementation's
// own record, and read back through the process-wide table of their family:
//
//   family "ProtocolState": EmptyState (+ UniswapV3State)       {"EmptyState":null}
//   family "Protocol":      (ProtocolBinding, UniswapV3Native)
//   family "TxGenerator":   (Actor, CoreObservables, EventBasedTxGenerator, KestrixHistoricalGenerator,
//                            TxGeneratorBinding, UniswapV3Arbitrager)
//
// The components that own an implementation register it with `register_*_type` at start-up,
// before the first read or write of that family (later registrations are refused). A tag that is
// not registered in the expected family fails the read.

#include <memory>

#include "engine/interfaces.h"
#include "records/codec.h"
#include "records/tagged_registry.h"

namespace corvane::engine {

using ProtocolStateFamily = records::TaggedFamily<BoxedState, ProtocolState>;
using ProtocolFamily = records::TaggedFamily<SharedProtocol, Protocol>;
using TxGeneratorFamily = records::TaggedFamily<SharedGenerator, TxGenerator>;

ProtocolStateFamily& protocol_state_family();
ProtocolFamily& protocol_family();
TxGeneratorFamily& tx_generator_family();

bool register_protocol_state_type(const ProtocolStateFamily::Type& type);
bool register_protocol_type(const ProtocolFamily::Type& type);
bool register_tx_generator_type(const TxGeneratorFamily::Type& type);

}  // namespace corvane::engine

namespace corvane::records {

template <>
struct Codec<engine::BoxedState> {
  template <class W>
  static void write(W& w, const engine::BoxedState& state) {
    if (!state) throw std::logic_error("an absent protocol state cannot be written");
    engine::protocol_state_family().write(w, *state);
  }
  template <class R>
  static Status read(R& r, Token& t, engine::BoxedState& out) {
    return engine::protocol_state_family().read(r, t, out);
  }
};

template <>
struct Codec<engine::SharedProtocol> {
  template <class W>
  static void write(W& w, const engine::SharedProtocol& protocol) {
    if (!protocol) throw std::logic_error("an absent protocol cannot be written");
    engine::protocol_family().write(w, *protocol);
  }
  template <class R>
  static Status read(R& r, Token& t, engine::SharedProtocol& out) {
    return engine::protocol_family().read(r, t, out);
  }
};

template <>
struct Codec<engine::SharedGenerator> {
  template <class W>
  static void write(W& w, const engine::SharedGenerator& generator) {
    if (!generator) throw std::logic_error("an absent transaction generator cannot be written");
    engine::tx_generator_family().write(w, *generator);
  }
  template <class R>
  static Status read(R& r, Token& t, engine::SharedGenerator& out) {
    return engine::tx_generator_family().read(r, t, out);
  }
};

}  // namespace corvane::records
