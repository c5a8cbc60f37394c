/*
 * Answers a repeated single-argument swap payload with the raw swap kept for it, from four slots
 * that are overwritten in turn. keep stores the argument's name, its value and the pool's settings
 * beside the converted action. find scans every slot through matches, which compares the value's
 * kind and content first and then the name and settings. Only unsigned, signed and text values are
 * kept; any other kind is refused by keep and never matches.
 */
#include "protocols/uniswap_v3/protocol/swap_payload_memo.h"

#include <utility>

namespace corvane::uniswap_v3::protocol {
namespace {

using Kind = records::Content::Kind;

// The payload's only argument (the caller checked there is one).
const std::pair<types::Identifier, records::Content>& only_argument(const ledger::GenericPayload& payload) {
  return *payload.args.begin();
}

// Equal texts; an amount's few characters are compared here, without a library call.
[[gnu::always_inline]] inline bool same_text(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  // Texts longer than 16 characters use std::string equality; shorter ones, such as "0.01", go
  // through the byte loop below.
  if (n > 16) return a == b;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

// The value first (a different amount mostly differs in its text's length), then the name and
// the settings.
[[gnu::always_inline]] inline bool SwapPayloadMemo::matches(const Entry& entry, const types::SharedStr& name,
                                                            const records::Content& value, const Settings& settings) {
  if (!entry.used || entry.kind != value.kind()) return false;
  switch (entry.kind) {
    case Kind::U64:
      if (entry.number != *value.get<std::uint64_t>()) return false;
      break;
    case Kind::I64:
      // A signed value is stored and compared by its bits, so -1 and the largest unsigned value
      // share a number; the kind check above keeps them apart.
      if (entry.number != static_cast<std::uint64_t>(*value.get<std::int64_t>())) return false;
      break;
    case Kind::String:
      if (!same_text(entry.text, *value.get<std::string>())) return false;
      break;
    default:
      return false;
  }
  return entry.name == name && entry.settings == settings;
}

const actions::RawUniswapV3Action* SwapPayloadMemo::find(const ledger::GenericPayload& payload,
                                                         const Settings& settings) const {
  const auto& [key, value] = only_argument(payload);
  for (const Entry& entry : entries_) {
    // The first matching slot in array order answers; keep never looks for an existing entry, so
    // one argument can occupy two slots.
    if (matches(entry, key.text(), value, settings)) return &*entry.action;
  }
  return nullptr;
}

const actions::RawUniswapV3Action* SwapPayloadMemo::keep(const ledger::GenericPayload& payload,
                                                         const Settings& settings,
                                                         actions::RawUniswapV3Action action) {
  const auto& [key, value] = only_argument(payload);
  const Kind kind = value.kind();
  if (kind != Kind::U64 && kind != Kind::I64 && kind != Kind::String) return nullptr;
  // The slot at next_ is overwritten whatever it held: with next_ at 3 the entry lands in slot 3
  // and next_ wraps to 0, so the fifth keep replaces the first.
  Entry& entry = entries_[next_];
  next_ = (next_ + 1) % kEntries;
  entry.used = true;
  entry.settings = settings;
  entry.name = key.text();
  entry.kind = kind;
  // Both value fields are reset so that a slot reused for another kind carries no stale number or
  // text.
  entry.number = 0;
  entry.text.clear();
  if (kind == Kind::U64) entry.number = *value.get<std::uint64_t>();
  if (kind == Kind::I64) entry.number = static_cast<std::uint64_t>(*value.get<std::int64_t>());
  if (kind == Kind::String) entry.text = *value.get<std::string>();
  entry.action = std::move(action);
  return &*entry.action;
}

void SwapPayloadMemo::clear() {
  // Resetting every Entry drops the kept actions; with next_ at 0 the next keep fills slot 0.
  for (Entry& entry : entries_) entry = Entry{};
  next_ = 0;
}

}  // namespace corvane::uniswap_v3::protocol
