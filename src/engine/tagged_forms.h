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

#include "engine/generator.h"
#include "engine/protocol.h"
#include "records/codec.h"
#include "records/compiled_codec.h"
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

namespace corvane::engine {

// The codecs that read and write through the families; defined and compiled once, in
// tagged_forms.cc.
struct BoxedStateCodec;
struct SharedProtocolCodec;
struct SharedGeneratorCodec;

}  // namespace corvane::engine

namespace corvane::records {

template <>
struct Codec<engine::BoxedState> : CompiledCodec<engine::BoxedState, engine::BoxedStateCodec> {};
template <>
struct Codec<engine::SharedProtocol> : CompiledCodec<engine::SharedProtocol, engine::SharedProtocolCodec> {};
template <>
struct Codec<engine::SharedGenerator> : CompiledCodec<engine::SharedGenerator, engine::SharedGeneratorCodec> {};

}  // namespace corvane::records
