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
#include "records/msgpack.h"
#include "records/record.h"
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

// Reads the entries of a map; `entry(r)` reads one key and its value. Anything but a map fails
// with the expectation "a map".
template <class R, class Entry>
Status read_map(R& r, Token& t, Entry&& entry) {
  if (t.kind != Tok::Map) return fail(r.invalid_type(t, "a map", Want::Other));
  for (;;) {
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    if (auto st = entry(t); !st) return st;
  }
}

// ---- maps of the wallet -------------------------------------------------------------------------

template <class Map, class ValueCodec>
struct SymbolMapCodec {
  template <class W>
  static void write(W& w, const Map& m) {
    w.begin_map(m.size());
    for (const auto& [key, value] : m) {
      w.key(key.as_str());
      ValueCodec::write(w, value);
    }
    w.end_map();
  }
  template <class R>
  static Status read(R& r, Token& t, Map& out) {
    out.clear();
    return read_map(r, t, [&](Token& map) -> Status {
      auto k = r.next_key(map);
      if (!k) return fail(std::move(k.error()));
      TokenSymbol key = TokenMetadata::placeholder_symbol();
      if (auto st = LenientText<TokenSymbol>::read(r, *k, key); !st) return st;
      auto v = r.next();
      if (!v) return fail(std::move(v.error()));
      typename Map::mapped_type value{};
      if (auto st = ValueCodec::read(r, *v, value); !st) return st;
      out.insert_or_assign(std::move(key), std::move(value));  // a repeated key replaces
      return {};
    });
  }
};

template <class T>
struct PlainCodec {
  template <class W>
  static void write(W& w, const T& v) { records::Codec<T>::write(w, v); }
  template <class R>
  static Status read(R& r, Token& t, T& out) { return records::Codec<T>::read(r, t, out); }
};

using HoldingsCodec = SymbolMapCodec<Holdings, PlainCodec<UnscaledAmount>>;
using TokensMetadataCodec = SymbolMapCodec<TokensMetadata, PlainCodec<TokenMetadata>>;

inline constexpr std::string_view kTupleExpecting = "a tuple of size 2";

// The (token id, pool name) key: a list of exactly two texts.
template <class R>
Status read_token_id_key(R& r, Token& t, std::pair<std::string, std::string>& out) {
  if (t.kind != Tok::Seq) return fail(r.invalid_type(t, kTupleExpecting, Want::Other));
  std::string* parts[2] = {&out.first, &out.second};
  for (std::size_t i = 0; i < 2; ++i) {
    auto more = r.seq_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(r.error(Error::invalid_length(i, kTupleExpecting)));
    if (auto st = records::read_value(r, *parts[i]); !st) return st;
  }
  return r.end_record_seq(t, 2);
}

template <class W>
void write_token_id_key(W& w, const std::pair<std::string, std::string>& key) {
  w.begin_seq(2);
  w.str(key.first);
  w.str(key.second);
  w.end_seq();
}

// The issued position-token ids. MessagePack: a map whose keys are two-text lists. JSON member
// names can only be texts, so in JSON a non-empty mapping is written as a list of
// [[token id, pool name], [ids...]] entries, which the JSON reader takes beside the (empty)
// object form.
struct MappingTokenIdsCodec {
  template <class W>
  static void write(W& w, const MappingTokenIds& m) {
    if constexpr (std::is_same_v<W, records::JsonWriter>) {
      if (m.empty()) {
        w.begin_map(0);
        w.end_map();
        return;
      }
      w.begin_seq(m.size());
      for (const auto& [key, ids] : m) {
        w.begin_seq(2);
        write_token_id_key(w, key);
        records::write_value(w, ids);
        w.end_seq();
      }
      w.end_seq();
    } else {
      w.begin_map(m.size());
      for (const auto& [key, ids] : m) {
        write_token_id_key(w, key);
        records::write_value(w, ids);
      }
      w.end_map();
    }
  }

  template <class R>
  static Status read(R& r, Token& t, MappingTokenIds& out) {
    out.clear();
    if constexpr (std::is_same_v<R, records::JsonReader>) {
      if (t.kind == Tok::Seq) return read_entry_list(r, t, out);
    }
    return read_map(r, t, [&](Token& map) -> Status {
      auto k = r.next_key(map);
      if (!k) return fail(std::move(k.error()));
      std::pair<std::string, std::string> key;
      if (auto st = read_token_id_key(r, *k, key); !st) return st;
      std::vector<std::string> ids;
      if (auto st = records::read_value(r, ids); !st) return st;
      out.insert_or_assign(std::move(key), std::move(ids));
      return {};
    });
  }

  template <class R>
  static Status read_entry_list(R& r, Token& t, MappingTokenIds& out) {
    static constexpr std::string_view kEntry = "a token id entry [[token id, pool name], [ids]]";
    for (;;) {
      auto more = r.seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) return {};
      auto e = r.next();
      if (!e) return fail(std::move(e.error()));
      if (e->kind != Tok::Seq) return fail(r.invalid_type(*e, kEntry, Want::Other));
      std::pair<std::string, std::string> key;
      std::vector<std::string> ids;
      auto has_key = r.seq_next(*e);
      if (!has_key) return fail(std::move(has_key.error()));
      if (!*has_key) return fail(r.error(Error::invalid_length(0, kEntry)));
      auto kt = r.next();
      if (!kt) return fail(std::move(kt.error()));
      if (auto st = read_token_id_key(r, *kt, key); !st) return st;
      auto has_ids = r.seq_next(*e);
      if (!has_ids) return fail(std::move(has_ids.error()));
      if (!*has_ids) return fail(r.error(Error::invalid_length(1, kEntry)));
      if (auto st = records::read_value(r, ids); !st) return st;
      if (auto st = r.end_record_seq(*e, 2); !st) return st;
      out.insert_or_assign(std::move(key), std::move(ids));
    }
  }
};

// Opaque user bytes: written as a list with one integer per byte (never a bin value); read from
// such a list or from a bin value taken as it is.
struct UserMetadataStoreCodec {
  template <class W>
  static void write(W& w, const UserMetadataStore& m) {
    w.begin_map(m.size());
    for (const auto& [key, bytes] : m) {
      w.key(key);
      w.begin_seq(bytes.size());
      for (std::uint8_t b : bytes) w.u64(b);
      w.end_seq();
    }
    w.end_map();
  }
  template <class R>
  static Status read(R& r, Token& t, UserMetadataStore& out) {
    out.clear();
    return read_map(r, t, [&](Token& map) -> Status {
      auto k = r.next_key(map);
      if (!k) return fail(std::move(k.error()));
      std::string key;
      if (auto st = records::Codec<std::string>::read(r, *k, key); !st) return st;
      std::vector<std::uint8_t> bytes;
      if (auto st = records::read_value(r, bytes); !st) return st;
      out.insert_or_assign(std::move(key), std::move(bytes));
      return {};
    });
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
                     field_with<c::UserMetadataStoreCodec>("user_metadata_store", &T::user_metadata_store));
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
