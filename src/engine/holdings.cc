#include "engine/holdings.h"

#include <utility>

namespace corvane::engine {

void revert_book_change(ledger::AddressBook& book, BookChange&& change) {
  if (auto* holding = std::get_if<HoldingChange>(&change)) {
    ledger::Wallet* wallet = book.get_wallet(holding->address);
    if (wallet == nullptr) {
      throw revertible::InternalError("internal error: failed to revert a holding, the wallet is absent");
    }
    if (holding->previous) {
      if (holding->lasting != nullptr) {
        wallet->holdings.insert_or_assign(*holding->lasting, std::move(*holding->previous));
      } else {
        wallet->holdings.insert_or_assign(std::move(holding->token), std::move(*holding->previous));
      }
    } else {
      wallet->holdings.erase(holding->key());
    }
    return;
  }
  revertible::revert(book, std::move(std::get<0>(change)));
}

std::pair<WalletHoldings::Position, WalletHoldings::Position> WalletHoldings::locate_pair(
    const types::TokenSymbol& a, const types::TokenSymbol& b) const {
  ledger::Holdings& holdings = wallet_->holdings;
  constexpr std::size_t kWalkUpTo = 8;
  if (holdings.size() > kWalkUpTo) return {holdings.find(a), holdings.find(b)};
  // Keys are unique: the entry equal to a token is the one find() gives, and end() without one.
  Position at_a = holdings.end();
  Position at_b = holdings.end();
  for (auto it = holdings.begin(); it != holdings.end(); ++it) {
    if (at_a == holdings.end() && it->first == a) at_a = it;
    if (at_b == holdings.end() && it->first == b) at_b = it;
  }
  return {at_a, at_b};
}

const ledger::UnscaledAmount* WalletHoldings::find(const types::TokenSymbol& token) const {
  auto it = wallet_->holdings.find(token);
  return it == wallet_->holdings.end() ? nullptr : &it->second;
}

WalletHoldings::Position WalletHoldings::prepare(Position at, const types::TokenSymbol& token, bool lasting) {
  if (!holds(at)) {
    auto [it, inserted] = wallet_->holdings.try_emplace(token);
    if (inserted) {
      if (lasting) {
        log_->emplace<HoldingChange>(address_, types::TokenSymbol(), std::nullopt, &token);
      } else {
        log_->emplace<HoldingChange>(address_, token, std::nullopt);
      }
      return it;
    }
    at = it;  // `at` was not where the holding is
  }
  if (lasting) {
    log_->emplace<HoldingChange>(address_, types::TokenSymbol(), at->second, &token);
  } else {
    log_->emplace<HoldingChange>(address_, at->first, at->second);
  }
  return at;
}

WalletHoldings::Position WalletHoldings::set(Position at, const types::TokenSymbol& token,
                                             const ledger::UnscaledAmount& value) {
  return set(at, token, value, false);
}

WalletHoldings::Position WalletHoldings::add(Position at, const types::TokenSymbol& token,
                                             const ledger::UnscaledAmount& amount) {
  return add(at, token, amount, false);
}

WalletHoldings::Position WalletHoldings::set(Position at, const types::TokenSymbol& token,
                                             const ledger::UnscaledAmount& value, bool lasting) {
  // A holding that keeps its bits needs no record: its undo would write what is already there.
  // (A settlement sets or credits the untouched token of a pair to itself on every swap.)
  if (holds(at) && at->second.inner.identical(value.inner)) return at;
  at = prepare(at, token, lasting);
  at->second = value;
  return at;
}

WalletHoldings::Position WalletHoldings::add(Position at, const types::TokenSymbol& token,
                                             const ledger::UnscaledAmount& amount, bool lasting) {
  if (holds(at)) {
    // checked_add gives NaN for a NaN operand and for an overflow: the balance never raises.
    const decimal::Decimal sum = at->second.inner.checked_add(amount.inner);
    if (sum.identical(at->second.inner)) return at;  // no record for unchanged bits, as in set()
    at = prepare(at, token, lasting);
    at->second = ledger::UnscaledAmount{sum};
    return at;
  }
  at = prepare(at, token, lasting);
  at->second = ledger::UnscaledAmount{at->second.inner.checked_add(amount.inner)};
  return at;
}

}  // namespace corvane::engine
