/*
 * Implements the engine's shared simulation state: a transaction context that hands out recording
 * references into the address book and protocol states, helpers that change wallet balances, the
 * execution-cost step of a request, and construction through a builder. Changes made through the
 * context go into logs that SharedState owns. On a failed transaction, fail_transaction undoes the
 * address book's changes newest first and then the protocol states'. The builder must first take
 * the process-wide runtime in make; build then turns the spot-oracle builder into an oracle and
 * moves every part into the SharedState.
 */
#include "engine/shared_state.h"

#include <stdexcept>

#include <fmt/format.h>

#include "engine/cost_models.h"
#include "engine/engine_error.h"
#include "engine/observable.h"
#include "engine/protocol.h"
#include "logging/subscriber.h"

namespace corvane::engine {

namespace {
// Shared text of the logic_error thrown by both protocol-state lookups when a protocol has no
// state entry.
constexpr std::string_view kMissingState = "protocols should always exist in shared state if they exist in the simulator";
}  // namespace

// An empty metric value prints as NaN instead of failing.
std::string metric_value_text(const MetricValue& value) { return value ? value->to_string() : std::string("NaN"); }

// The doubled braces are literal braces for fmt; without a handle the text is StateRuntime(None).
std::string StateRuntime::debug() const {
  return handle ? fmt::format("StateRuntime(Runtime {{ threads: {} }})", handle->thread_count())
                : std::string("StateRuntime(None)");
}

// ---- execution context ----

revertible::RevertibleRef<BoxedState> SharedStateCtx::get_protocol_state_mut(const Protocol& protocol) & {
  // A protocol with no entry is treated as a broken invariant: this throws instead of returning an
  // empty reference.
  auto found = protocol_states.get_mut(protocol.id());
  if (!found) throw std::logic_error(std::string(kMissingState));
  return *std::move(found);
}

// Empty when no wallet is found under the address.
revertible::OptionalRef<revertible::RevertibleRef<Wallet>> SharedStateCtx::wallet_mut(const EthAddr& address) & {
  return address_book.get_mut_in<&AddressBook::wallets>(address);
}

std::string SharedStateCtx::debug() const {
  // Every member elided: the text stays one short line whatever the size of the run (the address
  // book alone lists every wallet); only whether there is a market-data context shows.
  return fmt::format(
      "SharedStateCtx {{ address_book: .., protocol_states: .., protocols: .., runtime: .., kestrix_client: {}, "
      "registry: .., spot_oracle: .. }}",
      kestrix_client ? "Some(..)" : "None");
}

std::optional<WalletHoldings> SharedStateCtx::holdings_mut(const EthAddr& address) & {
  // Unrecorded access: WalletHoldings records each change itself, into the log behind the handle.
  Wallet* wallet = address_book.unrecorded().get_wallet(address);
  if (wallet == nullptr) return std::nullopt;
  // Made in place: a copy of a temporary would read its last word back across the address's end.
  return std::optional<WalletHoldings>(std::in_place, address, *wallet, book_log);
}

// Same lookup as the overload above, but it reuses the caller's optional: emplace rebuilds it in
// place, and reset clears it when the wallet is absent, so no earlier holdings view survives.
void SharedStateCtx::holdings_mut(const EthAddr& address, std::optional<WalletHoldings>& out) & {
  Wallet* wallet = address_book.unrecorded().get_wallet(address);
  if (wallet == nullptr) {
    out.reset();
    return;
  }
  out.emplace(address, *wallet, book_log);
}

namespace {
// Both helpers only write the debug line; the caller makes the balance change right after.
void log_transfer(const types::TokenSymbol& token, const ledger::UnscaledAmount& amount,
                  const std::optional<std::string_view>& reason) {
  CORVANE_DEBUG(Wallet::kLogTarget, fmt::format("Transfer {} of {} to wallet if the token exist for {}",
                                                decimal::to_string(amount), token.as_str(),
                                                reason ? *reason : std::string_view("No reason provided")));
}
void log_set_balance(const types::TokenSymbol& token, const ledger::UnscaledAmount& value) {
  CORVANE_DEBUG(Wallet::kLogTarget,
                fmt::format("Value set to {} for {} to the wallet", decimal::to_string(value), token.as_str()));
}
}  // namespace

// The position overloads take a location inside the holdings and return what add or set returns,
// which lets a caller chain changes without locating the token again.
WalletHoldings::Position transfer_to_revertible(WalletHoldings& wallet, WalletHoldings::Position at,
                                                const types::TokenSymbol& token, const ledger::UnscaledAmount& amount,
                                                const std::optional<std::string_view>& reason) {
  log_transfer(token, amount, reason);
  return wallet.add(at, token, amount);
}

WalletHoldings::Position set_balance(WalletHoldings& wallet, WalletHoldings::Position at,
                                     const types::TokenSymbol& token, const ledger::UnscaledAmount& value) {
  log_set_balance(token, value);
  return wallet.set(at, token, value);
}

// Locates the token first and discards the returned position.
void transfer_to_revertible(WalletHoldings& wallet, const types::TokenSymbol& token,
                            const ledger::UnscaledAmount& amount, const std::optional<std::string_view>& reason) {
  transfer_to_revertible(wallet, wallet.locate(token), token, amount, reason);
}

void set_balance(WalletHoldings& wallet, const types::TokenSymbol& token, const ledger::UnscaledAmount& value) {
  set_balance(wallet, wallet.locate(token), token, value);
}

// This overload writes through the wallet's recording reference instead of a WalletHoldings view.
void transfer_to_revertible(revertible::RevertibleRef<Wallet>& wallet, const types::TokenSymbol& token,
                            const ledger::UnscaledAmount& amount, const std::optional<std::string_view>& reason) {
  log_transfer(token, amount, reason);
  auto holdings = wallet.field<&Wallet::holdings>();
  // A token the wallet does not hold is inserted with a default-constructed amount, so the
  // addition always has an entry to read.
  auto entry = holdings.get_or_insert(token, ledger::UnscaledAmount{});
  const decimal::Decimal current = entry.get().inner;
  // checked_add gives NaN for a NaN operand and for an overflow: the balance never raises.
  entry.set(ledger::UnscaledAmount{current.checked_add(amount.inner)});
}

void set_balance(revertible::RevertibleRef<Wallet>& wallet, const types::TokenSymbol& token,
                 const ledger::UnscaledAmount& value) {
  log_set_balance(token, value);
  // Unlike the transfer, this replaces or inserts the balance without reading the old one.
  wallet.field<&Wallet::holdings>().insert(token, value);
}

TxRequest ExecutionCostModel::apply(TxRequest request, const SimulationClock& clock, const SharedStateRef& state,
                                    random::Pcg64& rng) const {
  auto input = transformer->prepare(request, state);
  // When prepare yields nothing, the request passes through unchanged and no random draw is taken
  // from rng.
  if (!input) return request;
  // The estimated deviation, drawn with the caller's rng against the spot oracle, is the only
  // input that transform gets from the estimator.
  const double deviation = estimator->estimate(*input, state.spot_oracle, rng);
  return transformer->transform(std::move(request), clock, state, deviation);
}

// ---- shared state ----

SharedState::SharedState(AddressBook address_book_, ProtocolStates protocol_states_, Protocols protocols_,
                         StateRuntime runtime_, MarketDataHandle kestrix_client_, SimulatorRegistry registry_,
                         spot::SpotOracle spot_oracle_)
    : address_book(std::move(address_book_)),
      protocol_states(std::move(protocol_states_)),
      protocols(std::move(protocols_)),
      runtime(std::move(runtime_)),
      kestrix_client(std::move(kestrix_client_)),
      registry(std::move(registry_)),
      spot_oracle(std::move(spot_oracle_)) {}

const ProtocolState& SharedState::get_protocol_state(const Protocol& protocol) const {
  auto it = protocol_states.find(protocol.id());
  // Throws both when the id is absent and when its entry holds no state.
  if (it == protocol_states.end() || !it->second) throw std::logic_error(std::string(kMissingState));
  return *it->second;
}

tl::expected<void, EngineError> SharedState::ensure_loaded_for_block(const clock::SimulationTime& time,
                                                                     std::uint64_t block) {
  auto loaded = spot_oracle.ensure_loaded_for_block(time, block);
  // A spot-oracle failure is wrapped as an EngineError; success carries no value.
  if (!loaded) return tl::make_unexpected(EngineError::from_spot(loaded.error()));
  return {};
}

std::string SharedState::current_exception_text() {
  try {
    // This is only meaningful inside a catch handler: a bare throw with no active exception ends
    // the program. Exceptions not derived from std::exception get a fixed text.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void SharedState::fail_transaction(const ChainedError& error) {
  CORVANE_ERROR(kLogTarget, "Error during transaction: " + error.alternate());
  // The address book is undone before the protocol states, each newest first. Both logs must be
  // left empty for execute_revertible's next call.
  logs_->address_book.drain_newest_first(
      [this](BookChange&& change) { revert_book_change(address_book, std::move(change)); });
  revertible::undo_and_clear(protocol_states, logs_->protocol_states);
}

tl::expected<SharedStateBuilder, ChainedError> SharedStateBuilder::make(spot::SpotOracleBuilder spot_oracle_builder,
                                                                        MarketDataHandle kestrix_client) {
  // Failing to get the global runtime fails the builder before anything is moved into it.
  auto runtime = runtime::global_runtime();
  if (!runtime) return tl::make_unexpected(ChainedError(runtime.error()));
  SharedStateBuilder builder(std::move(spot_oracle_builder));
  builder.runtime = StateRuntime{std::move(*runtime)};
  builder.kestrix_client = std::move(kestrix_client);
  return builder;
}

tl::expected<SharedState, ChainedError> SharedStateBuilder::build(SimulatorRegistry registry) && {
  // The builder is rvalue-qualified and used up. If computing the paths fails, the error returns
  // before the other members are moved out.
  auto oracle = spot::SpotOracle::compute_paths(std::move(spot_oracle_builder));
  if (!oracle) return tl::make_unexpected(ChainedError::from(oracle.error()));
  return SharedState(std::move(address_book), std::move(protocol_states), std::move(protocols), std::move(runtime),
                     std::move(kestrix_client), std::move(registry), std::move(*oracle));
}

}  // namespace corvane::engine
