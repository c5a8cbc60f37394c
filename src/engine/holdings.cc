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
      wallet->holdings.insert_or_assign(std::move(holding->token), std::move(*holding->previous));
    } else {
      wallet->holdings.erase(holding->token);
    }
    return;
  }
  revertible::revert(book, std::move(std::get<0>(change)));
}

const ledger::UnscaledAmount* WalletHoldings::find(const types::TokenSymbol& token) const {
  auto it = wallet_->holdings.find(token);
  return it == wallet_->holdings.end() ? nullptr : &it->second;
}

void WalletHoldings::set(const types::TokenSymbol& token, const ledger::UnscaledAmount& value) {
  auto& holdings = wallet_->holdings;
  auto it = holdings.lower_bound(token);
  if (it != holdings.end() && it->first == token) {
    log_->emplace<HoldingChange>(address_, token, std::exchange(it->second, value));
  } else {
    holdings.emplace_hint(it, token, value);
    log_->emplace<HoldingChange>(address_, token, std::nullopt);
  }
}

void WalletHoldings::add(const types::TokenSymbol& token, const ledger::UnscaledAmount& amount) {
  auto& holdings = wallet_->holdings;
  auto it = holdings.lower_bound(token);
  if (it != holdings.end() && it->first == token) {
    const ledger::UnscaledAmount previous = it->second;
    // checked_add gives NaN for a NaN operand and for an overflow: the balance never raises.
    it->second = ledger::UnscaledAmount{previous.inner.checked_add(amount.inner)};
    log_->emplace<HoldingChange>(address_, token, previous);
  } else {
    holdings.emplace_hint(it, token, ledger::UnscaledAmount{ledger::UnscaledAmount{}.inner.checked_add(amount.inner)});
    log_->emplace<HoldingChange>(address_, token, std::nullopt);
  }
}

}  // namespace corvane::engine
