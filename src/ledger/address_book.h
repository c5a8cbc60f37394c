#pragma once

// AddressBook: which address each named actor has, and which wallet is held at each address. An
// actor's address is derived from its name, so the same name gets the same address in every run.

#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ledger/eth_addr.h"
#include "ledger/wallet.h"
#include "types/shared_str.h"

namespace corvane::ledger {

// The failure of registering an actor: its derived address is already held by another name.
struct AddressBookError {
  types::SharedStr name;
  EthAddr address;
  types::SharedStr owner;

  // "Address {address} derived for actor {name} already belongs to actor {owner}"
  std::string display() const;
  std::string debug() const;
};

class AddressBook {
 public:
  static constexpr std::string_view kLogTarget = "simulator::address_book";

  // In key order (names by bytes, addresses by their 20 bytes), so that a book read back iterates
  // and writes its actors and wallets as the book it was saved from.
  using ActorAddrs = std::map<types::SharedStr, EthAddr>;
  using Wallets = std::map<EthAddr, Wallet>;

  ActorAddrs actor_addrs;
  Wallets wallets;

  // The address of an actor name: Xoshiro256++ seeded with the first 32 bytes of the name (zero
  // padded; the empty name takes the SplitMix64 expansion of 0), byte i being bits 32..39 of the
  // i-th output.
  static EthAddr address_of(std::string_view name);

  // Registers the name if it is new and stores the wallet at its address, replacing a wallet
  // stored there. Two names can derive one address (names that share their first 32 bytes); the
  // second is refused instead of taking over the first one's wallet.
  tl::expected<EthAddr, AddressBookError> create_wallet(const types::SharedStr& name, Wallet wallet);

  const Wallet* get_wallet(const EthAddr& address) const;
  Wallet* get_wallet(const EthAddr& address);

  // Revertible record of its two maps (see Wallet::revertible_fields).
  static constexpr auto revertible_fields() {
    return std::make_tuple(&AddressBook::actor_addrs, &AddressBook::wallets);
  }

  std::string debug() const;
  friend bool operator==(const AddressBook&, const AddressBook&) = default;
};

}  // namespace corvane::ledger
