#pragma once

// The type-erased protocol state and the two views of the shared state lent to implementations
// for one call: read-only to observables and execution-cost models, revertible to a protocol
// executing a request.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/fwd.h"
#include "engine/holdings.h"
#include "ledger/address_book.h"
#include "revertible/revertible.h"
#include "runtime/runtime.h"
#include "types/identifier.h"

namespace corvane::engine {

// The state of one protocol, stored type-erased in the shared state and changed through a
// revertible handle (the state keeps and undoes its own change records, see revertible/journal.h).
class ProtocolState : public revertible::DynRevertible {
 public:
  std::unique_ptr<ProtocolState> clone_state() const {
    auto copy = clone_boxed();
    return std::unique_ptr<ProtocolState>(static_cast<ProtocolState*>(copy.release()));
  }
  virtual std::string debug() const = 0;
  // The registered type name: the tag of the written form.
  virtual std::string_view type_name() const noexcept = 0;
};

// Kept in id order, like `Protocols`.
using ProtocolStates = std::map<IdentifierOrAddr, BoxedState>;

// The process-wide market-data context, opaque to the engine (its adapters know the type).
using MarketDataHandle = std::shared_ptr<const void>;

// One-field wrapper of the shared runtime handle; debug text `StateRuntime(<runtime>)`.
struct StateRuntime {
  runtime::RuntimeHandle handle;
  std::string debug() const;
};

// Read-only view: handed to observables and to execution-cost models.
struct SharedStateRef {
  const AddressBook& address_book;
  const ProtocolStates& protocol_states;
  const Protocols& protocols;
  const StateRuntime& runtime;
  const MarketDataHandle& kestrix_client;
  const SimulatorRegistry& registry;
  const spot::SpotOracle& spot_oracle;
};

// The execution context of one request: the address book and the protocol states through
// revertible handles that record into the request's change logs, everything else read-only.
struct SharedStateCtx {
  revertible::RevertibleRef<AddressBook> address_book;
  revertible::RevertibleRef<ProtocolStates> protocol_states;
  const Protocols& protocols;
  const StateRuntime& runtime;
  const MarketDataHandle& kestrix_client;
  const SimulatorRegistry& registry;
  const spot::SpotOracle& spot_oracle;
  // The log behind `address_book`, into which holdings_mut records.
  BookLog& book_log;

  // A revertible handle on the protocol's own state (looked up under `protocol.id()`). Throws
  // std::logic_error "protocols should always exist in shared state if they exist in the
  // simulator" when the state is missing (a broken build invariant).
  revertible::RevertibleRef<BoxedState> get_protocol_state_mut(const Protocol& protocol) &;
  // A revertible handle on the wallet at `address`, or none.
  revertible::OptionalRef<revertible::RevertibleRef<Wallet>> wallet_mut(const EthAddr& address) &;
  // The holdings of the wallet at `address`, or none: the cheap way to settle amounts (one lookup
  // for any number of changes, one small record per change).
  std::optional<WalletHoldings> holdings_mut(const EthAddr& address) &;
  // The same, made in place in `out` (emptied without a wallet): a caller that keeps the holdings
  // in an optional of its own copies none back (a wide read of the narrow writes that made it stalls).
  void holdings_mut(const EthAddr& address, std::optional<WalletHoldings>& out) &;

  // SharedStateCtx { address_book: .., ..., kestrix_client: None | Some(..), registry: .., spot_oracle: .. }
  std::string debug() const;
};

// Revertible holdings operations of a wallet reached through the context (amounts in the token's
// smallest unit).
void transfer_to_revertible(revertible::RevertibleRef<Wallet>& wallet, const types::TokenSymbol& token,
                            const ledger::UnscaledAmount& amount, const std::optional<std::string_view>& reason);
void set_balance(revertible::RevertibleRef<Wallet>& wallet, const types::TokenSymbol& token,
                 const ledger::UnscaledAmount& value);
// The same operations (and debug events) on holdings found once; `at` is where the token's holding
// was located (WalletHoldings::locate), and the holding's position is returned.
void transfer_to_revertible(WalletHoldings& wallet, const types::TokenSymbol& token,
                            const ledger::UnscaledAmount& amount, const std::optional<std::string_view>& reason);
void set_balance(WalletHoldings& wallet, const types::TokenSymbol& token, const ledger::UnscaledAmount& value);
WalletHoldings::Position transfer_to_revertible(WalletHoldings& wallet, WalletHoldings::Position at,
                                                const types::TokenSymbol& token, const ledger::UnscaledAmount& amount,
                                                const std::optional<std::string_view>& reason);
WalletHoldings::Position set_balance(WalletHoldings& wallet, WalletHoldings::Position at,
                                     const types::TokenSymbol& token, const ledger::UnscaledAmount& value);

}  // namespace corvane::engine
