/*
 * Thin entry points that tie Wallet, LPTokenUniv3 and TokenMetadata to the record framework's
 * MessagePack and JSON readers and writers, each forwarding to one generic records call. The heavy
 * work happens in the explicit instantiations at the end: Codec<Wallet> derives from
 * CompiledCodec, and the writer and reader for Wallet and AddressBook are compiled here, in this
 * one unit.
 */
#include "ledger/wallet_forms.h"

#include "records/compiled_codec_impl.h"
#include "ledger/address_book_forms.h"

namespace corvane::ledger {

// The bytes are appended to out, which is never cleared, so a caller can write several values into
// one buffer.
void serialize_msgpack(const Wallet& wallet, MsgpackLayout layout, std::vector<std::uint8_t>& out) {
  records::append_msgpack(out, wallet, layout);
}
void serialize_msgpack(const LPTokenUniv3& token, MsgpackLayout layout, std::vector<std::uint8_t>& out) {
  records::append_msgpack(out, token, layout);
}
void serialize_msgpack(const TokenMetadata& meta, MsgpackLayout layout, std::vector<std::uint8_t>& out) {
  records::append_msgpack(out, meta, layout);
}

// Takes the layout from the bytes themselves, so one reader serves both the named and the
// positional form.
records::Result<Wallet> wallet_from_msgpack(std::string_view bytes) { return records::from_msgpack<Wallet>(bytes); }
records::Result<LPTokenUniv3> lp_token_from_msgpack(std::string_view bytes) {
  return records::from_msgpack<LPTokenUniv3>(bytes);
}
records::Result<TokenMetadata> token_metadata_from_msgpack(std::string_view bytes) {
  return records::from_msgpack<TokenMetadata>(bytes);
}

// Appends to out like serialize_msgpack, while wallet_to_json below returns a new string.
void append_json(const Wallet& wallet, std::string& out) { records::append_json(out, wallet); }
std::string wallet_to_json(const Wallet& wallet) { return records::to_json(wallet); }
records::Result<Wallet> wallet_from_json(std::string_view text, records::ReadOptions options) {
  return records::from_json<Wallet>(text, options);
}
records::Result<LPTokenUniv3> lp_token_from_json(std::string_view text, records::ReadOptions options) {
  return records::from_json<LPTokenUniv3>(text, options);
}
records::Result<TokenMetadata> token_metadata_from_json(std::string_view text, records::ReadOptions options) {
  return records::from_json<TokenMetadata>(text, options);
}

}  // namespace corvane::ledger

namespace corvane::records {

// These instantiations give the header's Codec<Wallet, void> its compiled writer and reader in
// this unit alone; removing a line leaves that codec's callers without a definition.
template struct CompiledWriter<ledger::Wallet>;
template struct CompiledReader<ledger::Wallet>;
template struct CompiledWriter<ledger::AddressBook>;
template struct CompiledReader<ledger::AddressBook>;

}  // namespace corvane::records
