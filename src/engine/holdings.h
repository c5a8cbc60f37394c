#pragma once

// The request's log of the address book, and a wallet's holdings changed through it with one small
// record per change.
//
// Settlement (a pool paying or crediting a wallet) changes holdings several times per request.
// Through the generic handles each change would travel up as a record nested five levels deep
// (book, wallets map, wallet, holdings map, amount), each level a variant moved into the next;
// here it is one `HoldingChange`, appended in place to the same log, so undo still follows the
// recording order of every change of the book.

#include <optional>
#include <string_view>
#include <variant>

#include "ledger/address_book.h"
#include "revertible/revertible.h"

namespace corvane::engine {

// A holding before one change: none when the token was absent (the change inserted it). The token
// is `token`, or `*lasting` when the change was made with a token that outlives the request's log
// (see WalletHoldings::add_lasting): no copy of it is then made, a copy of a shared text being an
// atomic update of its count when made and another when the log drops it.
struct HoldingChange {
  ledger::EthAddr address;
  types::TokenSymbol token;
  std::optional<ledger::UnscaledAmount> previous;
  const types::TokenSymbol* lasting = nullptr;

  const types::TokenSymbol& key() const noexcept { return lasting != nullptr ? *lasting : token; }
};

// A record of the address book's log: a change through the book's revertible handle, or of one holding.
using BookChange = std::variant<revertible::ChangeOf<ledger::AddressBook>, HoldingChange>;
using BookLog = revertible::ChangeLog<BookChange>;

// Reverts one record onto the book. A holding change of a wallet that is not there is a broken
// invariant: revertible::InternalError.
void revert_book_change(ledger::AddressBook& book, BookChange&& change);

// The holdings of one wallet, found once, changed with one HoldingChange per change into the
// request's log; a change that leaves a holding's bits as they were records nothing. Lent for one
// request, like the context it comes from.
class WalletHoldings {
 public:
  WalletHoldings(const ledger::EthAddr& address, ledger::Wallet& wallet, BookLog& log) noexcept
      : address_(address), wallet_(&wallet), log_(&log) {}

  // Where a token's holding is, or end() when the wallet holds none: like any map iterator, valid
  // until that holding is removed. A caller that changes one holding several times locates it once.
  using Position = ledger::Holdings::iterator;

  const ledger::EthAddr& address() const noexcept { return address_; }
  const ledger::Wallet& wallet() const noexcept { return *wallet_; }
  Position locate(const types::TokenSymbol& token) const { return wallet_->holdings.find(token); }
  // locate() of two tokens at once: a wallet holds a few tokens, whose list is walked once with the
  // tokens' equality (a few word compares) instead of two ordered searches; many are searched.
  std::pair<Position, Position> locate_pair(const types::TokenSymbol& a, const types::TokenSymbol& b) const;
  bool holds(Position at) const noexcept { return at != wallet_->holdings.end(); }
  // The holding of `token`, or nullptr.
  const ledger::UnscaledAmount* find(const types::TokenSymbol& token) const;

  // Replaces (or inserts) the holding; `at` is locate(token) (end() is always safe). Returns the
  // holding's position.
  Position set(Position at, const types::TokenSymbol& token, const ledger::UnscaledAmount& value);
  // Adds to the holding (an absent token starts at 0); NaN for a NaN operand or an overflow.
  Position add(Position at, const types::TokenSymbol& token, const ledger::UnscaledAmount& amount);
  void set(const types::TokenSymbol& token, const ledger::UnscaledAmount& value) { set(locate(token), token, value); }
  void add(const types::TokenSymbol& token, const ledger::UnscaledAmount& amount) { add(locate(token), token, amount); }

  // As set and add, for a token that lives at least as long as the request's log (until it is
  // cleared or undone: a protocol's own token values do, as the protocol outlives its request): the
  // change record refers to `token` instead of holding a copy of it. The holdings change alike.
  Position set_lasting(Position at, const types::TokenSymbol& token, const ledger::UnscaledAmount& value) {
    return set(at, token, value, true);
  }
  Position add_lasting(Position at, const types::TokenSymbol& token, const ledger::UnscaledAmount& amount) {
    return add(at, token, amount, true);
  }

 private:
  Position set(Position at, const types::TokenSymbol& token, const ledger::UnscaledAmount& value, bool lasting);
  Position add(Position at, const types::TokenSymbol& token, const ledger::UnscaledAmount& amount, bool lasting);
  // The holding at `at` (end(): found, or inserted at 0) after its change record: the value before,
  // or none for an inserted holding. With `lasting`, the record refers to `token`.
  Position prepare(Position at, const types::TokenSymbol& token, bool lasting);

  ledger::EthAddr address_;
  ledger::Wallet* wallet_;
  BookLog* log_;
};

}  // namespace corvane::engine
