#pragma once

// Forward declarations of the engine's own types and of the outside types its interfaces name
// only by reference, with the short names the engine uses. An extension header includes this
// instead of the headers that define them, so that a protocol, a generator or a Python binding
// pays only for what it implements.

#include <map>
#include <memory>

namespace corvane::clock {
struct DateTime;
class SimulationClock;
}  // namespace corvane::clock
namespace corvane::errors {
class ChainedError;
}
namespace corvane::fields {
class SimulationField;
class SimulatorRegistry;
struct ObservableRegistration;
}  // namespace corvane::fields
namespace corvane::ledger {
class AddressBook;
class EthAddr;
class Wallet;
struct TxRequest;
}  // namespace corvane::ledger
namespace corvane::random {
class Pcg64;
}
namespace corvane::spot {
class SpotOracle;
}
namespace corvane::types {
class Identifier;
class IdentifierOrAddr;
class TokenSymbol;
}  // namespace corvane::types

namespace corvane::engine {

using clock::SimulationClock;
using errors::ChainedError;
using fields::SimulationField;
using fields::SimulatorRegistry;
using ledger::AddressBook;
using ledger::EthAddr;
using ledger::TxRequest;
using ledger::Wallet;
using types::IdentifierOrAddr;

class EngineError;
class Observable;
class ObservableConsumer;
class ObserverOutputs;
class Protocol;
class ProtocolState;
class SharedState;
class TxGenerator;
struct SharedStateCtx;
struct SharedStateRef;

// The protocols are kept in id order (addresses before identifiers, each by its bytes):
// observation visits them in that order, and a simulator read back visits them exactly as the
// run it was saved from (a hash map's order depends on its insertion history).
using BoxedState = std::unique_ptr<ProtocolState>;
using SharedProtocol = std::shared_ptr<Protocol>;
using Protocols = std::map<IdentifierOrAddr, SharedProtocol>;
using SharedGenerator = std::shared_ptr<TxGenerator>;

}  // namespace corvane::engine
