#pragma once

// The serialised forms of Wallet, LPTokenUniv3 and TokenMetadata through the record framework:
// JSON (inside the simulator's JSON text) and MessagePack in the named and positional layouts
// (the pickled forms of the Python layer). The field lists below fix the order, the names and the
// positions of the fields in every format.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "records/codec.h"
#include "records/compiled_codec.h"
#include "records/json.h"
#include "records/keyed_map.h"
#include "records/msgpack.h"
#include "records/record.h"
#include "records/tuple_codec.h"
#include "decimal/record_forms.h"
#include "ledger/value_codecs.h"
#include "ledger/wallet.h"

namespace corvane::ledger::codecs {

using records::Error;
using records::fail;
using records::Status;
using records::Tok;
using records::Token;
using records::Want;

// ---- maps of the wallet -------------------------------------------------------------------------

// Token symbols as map keys: read leniently, into a valid placeholder first.
struct SymbolKey : LenientText<TokenSymbol> {
  static TokenSymbol initial_key() { return TokenMetadata::placeholder_symbol(); }
};

using HoldingsCodec = records::KeyedMapCodec<Holdings, SymbolKey>;
using TokensMetadataCodec = records::KeyedMapCodec<TokensMetadata, SymbolKey>;

// The (token id, pool name) key: a list of exactly two texts; a text that is not UTF-8 where the
// list belongs is a wrong type.
struct TokenIdKeyFaults {
  static constexpr records::TupleFaults faults{"a tuple of size 2", "a tuple of size 2", records::SeqSurplus::AsRecord,
                                               false};
};
using TokenIdKeyParts = records::PairCodec<TokenIdKeyFaults>;
struct TokenIdKey {
  template <class W>
  static void write_key(W& w, const std::pair<std::string, std::string>& key) {
    TokenIdKeyParts::write(w, key);
  }
  template <class R>
  static Status read(R& r, Token& t, std::pair<std::string, std::string>& out) {
    return TokenIdKeyParts::read(r, t, out);
  }
};

// The issued position-token ids. MessagePack: a map whose keys are two-text lists. JSON member
// names can only be texts, so in JSON a non-empty mapping is written as a list of
// [[token id, pool name], [ids...]] entries, which the JSON reader takes beside the (empty)
// object form.
struct MappingTokenIdsCodec {
  using AsMap = records::KeyedMapCodec<MappingTokenIds, TokenIdKey>;
  struct EntryFaults {
    static constexpr records::TupleFaults faults{"a token id entry [[token id, pool name], [ids]]",
                                                 "a token id entry [[token id, pool name], [ids]]",
                                                 records::SeqSurplus::AsRecord, false};
  };

  template <class W>
  static void write(W& w, const MappingTokenIds& m) {
    if constexpr (std::is_same_v<W, records::JsonWriter>) {
      if (!m.empty()) {
        w.begin_seq(m.size());
        for (const auto& entry : m) records::PairCodec<EntryFaults, EntryPart>::write(w, entry);
        w.end_seq();
        return;
      }
    }
    AsMap::write(w, m);
  }

  template <class R>
  static Status read(R& r, Token& t, MappingTokenIds& out) {
    if constexpr (std::is_same_v<R, records::JsonReader>) {
      if (t.kind == Tok::Seq) return read_entry_list(r, t, out);
    }
    return AsMap::read(r, t, out);
  }

 private:
  // The halves of a list entry: the key, then the ids.
  struct EntryPart {
    template <class W>
    static void write(W& w, const std::pair<std::string, std::string>& key) {
      TokenIdKeyParts::write(w, key);
    }
    template <class W>
    static void write(W& w, const std::vector<std::string>& ids) {
      records::write_value(w, ids);
    }
    template <class R>
    static Status read(R& r, Token& t, std::pair<std::string, std::string>& key) {
      return TokenIdKey::read(r, t, key);
    }
    template <class R>
    static Status read(R& r, Token& t, std::vector<std::string>& ids) {
      return records::Codec<std::vector<std::string>>::read(r, t, ids);
    }
  };

  template <class R>
  static Status read_entry_list(R& r, Token& t, MappingTokenIds& out) {
    out.clear();
    for (;;) {
      auto more = r.seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      auto e = r.next();
      if (!e) return fail(std::move(e.error()));
      std::pair<std::pair<std::string, std::string>, std::vector<std::string>> entry;
      if (auto st = records::PairCodec<EntryFaults, EntryPart>::read(r, *e, entry); !st) return st;
      out.insert_or_assign(std::move(entry.first), std::move(entry.second));
    }
  }
};

}  // namespace corvane::ledger::codecs

namespace corvane::records {

// Unsigned integers of any size: their 32-bit limbs, least significant first.
template <>
struct Codec<ledger::BigUint> {
  static constexpr std::string_view expecting = "a sequence of unsigned 32-bit numbers";
  template <class W>
  static void write(W& w, const ledger::BigUint& v) {
    w.begin_seq(v.limbs().size());
    for (std::uint32_t limb : v.limbs()) w.u64(limb);
    w.end_seq();
  }
  template <class R>
  static Status read(R& r, Token& t, ledger::BigUint& out) {
    if (t.kind != Tok::Seq && t.kind != Tok::Bytes) return fail(r.invalid_type(t, expecting, Want::Other));
    std::vector<std::uint32_t> limbs;
    if (auto st = Codec<std::vector<std::uint32_t>>::read(r, t, limbs); !st) return st;
    out = ledger::BigUint::from_limbs(std::move(limbs));
    return {};
  }
};

template <>
struct Describe<ledger::TokenMetadata> {
  static constexpr auto describe() {
    using T = ledger::TokenMetadata;
    namespace c = ledger::codecs;
    return record<T>("TokenMetadata", field_with<c::LenientText<types::SharedStr>>("name", &T::name),
                     field_with<c::LenientText<types::TokenSymbol>>("symbol", &T::symbol),
                     field("decimals", &T::decimals));
  }
};

template <>
struct Describe<ledger::LPTokenUniv3> {
  static constexpr auto describe() {
    using T = ledger::LPTokenUniv3;
    return record<T>("LPTokenUniv3", field("token_id", &T::token_id), field("tick_lower", &T::tick_lower),
                     field("tick_upper", &T::tick_upper), field("liquidity", &T::liquidity),
                     field("pool_name", &T::pool_name),
                     field("fee_growth_inside_0_last_x128", &T::fee_growth_inside_0_last_x128),
                     field("fee_growth_inside_1_last_x128", &T::fee_growth_inside_1_last_x128),
                     field("tokens_owed_0", &T::tokens_owed_0), field("tokens_owed_1", &T::tokens_owed_1));
  }
};

template <>
struct Describe<ledger::Wallet> {
  static constexpr auto describe() {
    using T = ledger::Wallet;
    namespace c = ledger::codecs;
    return record<T>("Wallet", field_with<c::HoldingsCodec>("holdings", &T::holdings),
                     field_with<c::TokensMetadataCodec>("tokens_metadata", &T::tokens_metadata),
                     field("erc721_tokens", &T::erc721_tokens), field_with<c::LenientText<types::Identifier>>("actor_name", &T::actor_name),
                     field_with<c::MappingTokenIdsCodec>("mapping_token_ids", &T::mapping_token_ids),
                     // Opaque user bytes: a list with one integer per byte (never a bin value);
                     // read from such a list or from a bin value taken as it is.
                     field("user_metadata_store", &T::user_metadata_store));
  }
};
// Compiled once, in wallet_forms.cc.
template <>
struct Codec<ledger::Wallet, void> : CompiledCodec<ledger::Wallet> {};

}  // namespace corvane::records

namespace corvane::ledger {

using records::MsgpackLayout;

// Appends the MessagePack bytes of a value in the given layout (writing into memory never fails).
void serialize_msgpack(const Wallet& wallet, MsgpackLayout layout, std::vector<std::uint8_t>& out);
void serialize_msgpack(const LPTokenUniv3& token, MsgpackLayout layout, std::vector<std::uint8_t>& out);
void serialize_msgpack(const TokenMetadata& meta, MsgpackLayout layout, std::vector<std::uint8_t>& out);

// Reads one value from the start of the bytes, in either layout, with the nesting budget of 1024;
// bytes after the value are left unread.
records::Result<Wallet> wallet_from_msgpack(std::string_view bytes);
records::Result<LPTokenUniv3> lp_token_from_msgpack(std::string_view bytes);
records::Result<TokenMetadata> token_metadata_from_msgpack(std::string_view bytes);

// Compact JSON.
std::string wallet_to_json(const Wallet& wallet);
void append_json(const Wallet& wallet, std::string& out);
records::Result<Wallet> wallet_from_json(std::string_view text, records::ReadOptions options = {});
records::Result<LPTokenUniv3> lp_token_from_json(std::string_view text, records::ReadOptions options = {});
records::Result<TokenMetadata> token_metadata_from_json(std::string_view text, records::ReadOptions options = {});

}  // namespace corvane::ledger
