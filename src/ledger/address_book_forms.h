#pragma once

// The record form of the address book (inside the simulator's serialised form): "actor_addrs"
// maps actor names to lower-case address texts, "wallets" maps address texts to wallets.

#include <string>
#include <string_view>

#include "records/compiled_codec.h"
#include "records/keyed_map.h"
#include "records/record.h"
#include "ledger/address_book.h"
#include "ledger/wallet_forms.h"

namespace corvane::ledger::codecs {

// Addresses as map keys: "0x" and 40 lower-case digits.
struct EthAddrKey : records::Codec<EthAddr> {
  template <class W>
  static void write_key(W& w, const EthAddr& address) {
    char text[EthAddr::kTextLength];
    address.write_hex(text);
    w.key(std::string_view(text, sizeof text));
  }
};

using ActorAddrsCodec = records::KeyedMapCodec<AddressBook::ActorAddrs, LenientText<types::SharedStr>>;
using WalletsCodec = records::KeyedMapCodec<AddressBook::Wallets, EthAddrKey>;

}  // namespace corvane::ledger::codecs

namespace corvane::records {

template <>
struct Describe<ledger::AddressBook> {
  static constexpr auto describe() {
    using T = ledger::AddressBook;
    namespace c = ledger::codecs;
    return record<T>("AddressBook", field_with<c::ActorAddrsCodec>("actor_addrs", &T::actor_addrs),
                     field_with<c::WalletsCodec>("wallets", &T::wallets));
  }
};
// Compiled once, in wallet_forms.cc with the wallet's.
template <>
struct Codec<ledger::AddressBook, void> : CompiledCodec<ledger::AddressBook> {};

}  // namespace corvane::records
