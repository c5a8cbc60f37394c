#pragma once

// The record form of the address book (inside the simulator's serialised form): "actor_addrs"
// maps actor names to lower-case address texts, "wallets" maps address texts to wallets.

#include <string>
#include <string_view>

#include "records/compiled_codec.h"
#include "records/record.h"
#include "ledger/address_book.h"
#include "ledger/wallet_forms.h"

namespace corvane::ledger::codecs {

struct ActorAddrsCodec {
  template <class W>
  static void write(W& w, const AddressBook::ActorAddrs& m) {
    w.begin_map(m.size());
    for (const auto& [name, address] : m) {
      w.key(name.as_str());
      records::write_value(w, address);
    }
    w.end_map();
  }
  template <class R>
  static Status read(R& r, Token& t, AddressBook::ActorAddrs& out) {
    out.clear();
    return read_map(r, t, [&](Token& map) -> Status {
      auto k = r.next_key(map);
      if (!k) return fail(std::move(k.error()));
      types::SharedStr name;
      if (auto st = LenientText<types::SharedStr>::read(r, *k, name); !st) return st;
      EthAddr address;
      if (auto st = records::read_value(r, address); !st) return st;
      out.insert_or_assign(std::move(name), address);
      return {};
    });
  }
};

struct WalletsCodec {
  template <class W>
  static void write(W& w, const AddressBook::Wallets& m) {
    w.begin_map(m.size());
    for (const auto& [address, wallet] : m) {
      char text[EthAddr::kTextLength];
      address.write_hex(text);
      w.key(std::string_view(text, sizeof text));
      records::write_value(w, wallet);
    }
    w.end_map();
  }
  template <class R>
  static Status read(R& r, Token& t, AddressBook::Wallets& out) {
    out.clear();
    return read_map(r, t, [&](Token& map) -> Status {
      auto k = r.next_key(map);
      if (!k) return fail(std::move(k.error()));
      EthAddr address;
      if (auto st = records::Codec<EthAddr>::read(r, *k, address); !st) return st;
      Wallet wallet;
      if (auto st = records::read_value(r, wallet); !st) return st;
      out.insert_or_assign(address, std::move(wallet));
      return {};
    });
  }
};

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
