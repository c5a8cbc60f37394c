#pragma once

// The pool's actions on its state and on the acting wallets: the position change shared by mint
// and burn, the mint with its payment, the burn into tokens owed, the collect of owed tokens and
// the swap. Every state change goes through the state handle and is recorded; wallet changes are
// recorded by the wallet port. An action that fails leaves its recorded changes for the caller to
// undo (newest first), which restores pool and wallets completely.

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "types/token_symbol.h"
#include "clock/simulation_time.h"
#include "types/shared_str.h"
#include "protocols/uniswap_v3/pool/types.h"
#include "protocols/uniswap_v3/pool/metrics.h"
#include "protocols/uniswap_v3/pool/pool.h"
#include "protocols/uniswap_v3/pool/pool_state.h"
#include "protocols/uniswap_v3/pool/swap.h"

namespace corvane::uniswap_v3 {

// The wallets of the address book as the pool sees them. Balances are in the token's smallest
// unit. An implementation records every change it makes so that a failing request is undone.
class PoolWallets {
 public:
  // A balance that is a whole number of smallest units below 2^96 (the decimal mantissa), or not
  // exact (fractional, NaN or too large): a payment from an inexact balance fails.
  struct Balance {
    bool exact = true;
    U128 amount;
  };
  virtual bool has_wallet(const Owner& owner) const = 0;
  // The holding of a token; an absent token counts as an exact 0. Only asked for owners with a wallet.
  virtual Balance balance(const Owner& owner, const types::TokenSymbol& token) const = 0;
  virtual void set_balance(const Owner& owner, const types::TokenSymbol& token, const U128& amount) = 0;
  // Credits an amount below 2^96 with the action text "UniswapV3 collect wallet".
  virtual void credit(const Owner& owner, const types::TokenSymbol& token, const U128& amount) = 0;
  // Told of each payment out of the pool (both tokens) before its credits; for logging.
  virtual void on_collect(const Owner& owner, const Pair<U128>& amounts) {
    (void)owner;
    (void)amounts;
  }
  // The settlement of a swap in one step: `out_amount` of `out_token` paid to the owner, then
  // `in_amount` of `in_token` paid by it (the pool's two tokens; both amounts above 0 and below
  // 2^96). An implementation takes it only where it gives exactly what the general settlement
  // gives (`credit` of both tokens, the input token's 0, then `balance` and `set_balance` of both,
  // the output token paying 0), change records included, and nothing of that settlement is seen
  // apart from its result (no event is taken); it answers false, having changed nothing, to leave
  // the swap to the general settlement. Asked only of an implementation made with
  // `settles_in_one_step`.
  virtual bool settle_swap(const Owner& owner, const types::TokenSymbol& in_token, const U128& in_amount,
                           const types::TokenSymbol& out_token, const U128& out_amount) {
    (void)owner;
    (void)in_token;
    (void)in_amount;
    (void)out_token;
    (void)out_amount;
    return false;
  }

  // Whether the implementation has a one-step settlement: asked before a swap's amounts are
  // prepared for it, so that the others pay nothing for it.
  bool settles_in_one_step() const { return settles_in_one_step_; }

 protected:
  PoolWallets() = default;
  explicit PoolWallets(bool settles_in_one_step) : settles_in_one_step_(settles_in_one_step) {}
  ~PoolWallets() = default;

 private:
  bool settles_in_one_step_ = false;
};

// What an action knows about the request that carries it.
struct ActionContext {
  const UniswapV3& pool;
  StateHandle state;
  PoolWallets& wallets;
  Owner sender;
  std::int64_t now_seconds;  // the block's date-time as seconds since 1970-01-01T00:00:00 UTC
  // A request of the historical replay generator replays other accounts' calls: its actions may
  // name any `from` and act for addresses without a wallet. Any other request may only act for
  // its own sender, and only with a wallet.
  bool replay;
  // The request's block on the simulation's time line, by which the metrics collector dates its
  // records and integrates the loss versus rebalancing.
  const clock::SimulationTime& time;
  std::uint64_t block;
  // The numeraire price of token1 at the block (the shared state's spot oracle), asked only when a
  // position of an owner changes.
  NumerairePrice numeraire;
};

struct MintArgs {
  std::optional<Owner> from;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  U128 amount;
  std::optional<types::SharedStr> token_id;  // the label of the position in the metrics
};
struct BurnArgs {
  std::optional<Owner> from;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  U128 amount;
};
struct CollectArgs {
  std::optional<Owner> from;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  U128 amount_0_requested;
  U128 amount_1_requested;
};
struct SwapArgs {
  std::optional<Owner> from;
  bool zero_for_one = false;
  I256 amount_specified;
  std::optional<U160> sqrt_price_limit_x96;
};

struct BurnOutcome {
  TickRange range;
  U128 amount;
  U256 amount0;
  U256 amount1;
  std::optional<Owner> owner;
  const Position* position = nullptr;  // the owner's position after the burn; none without an owner
  FeeCredit credit;  // what the position's update credited, when there is a position
};

struct SwapOutcome {
  I256 amount0;
  I256 amount1;
  U256 fee_total;  // sum of the steps' fee amounts (protocol share included), input token units
  friend bool operator==(const SwapOutcome&, const SwapOutcome&) = default;
};

inline constexpr const char* kCannotConvertU128ToI128 = "Cannot convert u128 to i128";
inline constexpr const char* kFromIsNotSender = "the action's `from` differs from the request's sender";
std::string no_wallet_message(const Owner& owner);
std::string depleted_message(const Owner& payer, const types::TokenSymbol& token, const std::string& shortfall);
// An amount paid to or from a wallet that its 96-bit amounts cannot hold (2^96 and more):
// "Wallet 0x… (USDC): amount 79228162514264337593543950336 exceeds the wallet's range".
std::string out_of_range_message(const Owner& owner, const types::TokenSymbol& token, const U256& amount);

// The published pool's position change; amounts positive for a mint, negative or zero for a burn.
// `position_out`, when given, gets the owner's position after the change, and `credit_out` what its
// update credited (both left alone without an owner), saving the caller a second lookup of the
// position and its booking a second computation of the fees.
tl::expected<Pair<I256>, GenericError> modify_position(const UniswapV3& pool, const StateHandle& h,
                                                       const std::optional<Owner>& owner_key,
                                                       std::int32_t tick_lower, std::int32_t tick_upper,
                                                       const I128& liquidity_delta, std::uint32_t time,
                                                       Position** position_out = nullptr,
                                                       FeeCredit* credit_out = nullptr);

tl::expected<BurnOutcome, GenericError> burn(const UniswapV3& pool, const StateHandle& h,
                                             const std::optional<Owner>& owner_key, std::int32_t tick_lower,
                                             std::int32_t tick_upper, const U128& amount, std::uint32_t time);

// Debits both amounts from the payer's wallet, or nothing without a wallet; the depleted message
// (or, for an amount of 2^96 or more, the out-of-range message) names the first token that falls
// short, and nothing changes then.
tl::expected<void, GenericError> transfer_with_wallet(const UniswapV3& pool, PoolWallets& wallets,
                                                      const Owner& payer, const U128& amount0, const U128& amount1);
// Credits both amounts to the address's wallet, or nothing without a wallet; an amount of 2^96 or
// more fails with the out-of-range message.
tl::expected<void, GenericError> collect_to_wallet(const UniswapV3& pool, PoolWallets& wallets,
                                                   const Owner& owner, const Pair<U128>& amounts);

tl::expected<void, GenericError> execute_mint(const ActionContext& ctx, const MintArgs& args);
tl::expected<void, GenericError> execute_burn(const ActionContext& ctx, const BurnArgs& args);
tl::expected<void, GenericError> execute_collect(const ActionContext& ctx, const CollectArgs& args);
tl::expected<SwapOutcome, GenericError> execute_swap(const ActionContext& ctx, const SwapArgs& args);

}  // namespace corvane::uniswap_v3
