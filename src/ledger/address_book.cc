/*
 * Implements the address book: deriving an actor's address from its name, registering a name while
 * refusing one whose address is already held, and looking up wallets by address. create_wallet
 * fills both maps together, so each registered name's address is the key of its wallet.
 */
#include "ledger/address_book.h"

#include <array>
#include <cstring>

#include <fmt/format.h>

#include "logging/subscriber.h"
#include "random/xoshiro.h"
#include "types/debug_text.h"

namespace corvane::ledger {

std::string AddressBookError::display() const {
  return fmt::format("Address {} derived for actor {} already belongs to actor {}", address.to_checksum(),
                     name.as_str(), owner.as_str());
}

std::string AddressBookError::debug() const {
  return fmt::format("AddressBookError {{ name: {}, address: {}, owner: {} }}", name.debug(), address.debug(),
                     owner.debug());
}

EthAddr AddressBook::address_of(std::string_view name) {
  std::array<std::uint8_t, 32> seed{};
  // Longer names are cut at 32 bytes and shorter ones are zero padded, so names that share their
  // first 32 bytes derive the same address.
  std::memcpy(seed.data(), name.data(), std::min(name.size(), seed.size()));
  auto rng = random::Xoshiro256PlusPlus::from_seed_bytes(seed);
  AddressBytes bytes{};
  // The cast keeps bits 32..39: an output of 0x123456789abcdef0 gives 0x78.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(rng.next_u64() >> 32);
  return EthAddr(bytes);
}

tl::expected<EthAddr, AddressBookError> AddressBook::create_wallet(const types::SharedStr& name, Wallet wallet) {
  EthAddr address;
  // A known name keeps its stored address and is neither derived nor checked again.
  if (const auto it = actor_addrs.find(name); it != actor_addrs.end()) {
    address = it->second;
  } else {
    address = address_of(name);
    // Linear scan over every registered address; on a clash nothing is stored, and the error names
    // the name that already holds the address.
    for (const auto& [other, other_address] : actor_addrs) {
      if (other_address == address) return tl::make_unexpected(AddressBookError{name, address, other});
    }
    actor_addrs.emplace(name, address);
  }
  // Replaces any wallet already stored at the address.
  wallets.insert_or_assign(address, std::move(wallet));
  CORVANE_INFO(kLogTarget, fmt::format("create wallet: actor:{} address:{}", name.as_str(), address.to_checksum()));
  return address;
}

const Wallet* AddressBook::get_wallet(const EthAddr& address) const {
  const auto it = wallets.find(address);
  return it == wallets.end() ? nullptr : &it->second;
}

Wallet* AddressBook::get_wallet(const EthAddr& address) {
  const auto it = wallets.find(address);
  return it == wallets.end() ? nullptr : &it->second;
}

// Both maps print in key order, with addresses as lower-case hex.
std::string AddressBook::debug() const {
  std::string out = "AddressBook { actor_addrs: {";
  bool first = true;
  for (const auto& [name, address] : actor_addrs) {
    out += first ? "" : ", ";
    first = false;
    out += name.debug() + ": " + address.to_hex();
  }
  out += "}, wallets: {";
  first = true;
  for (const auto& [address, wallet] : wallets) {
    out += first ? "" : ", ";
    first = false;
    out += address.to_hex() + ": " + wallet.debug();
  }
  out += "} }";
  return out;
}

}  // namespace corvane::ledger
