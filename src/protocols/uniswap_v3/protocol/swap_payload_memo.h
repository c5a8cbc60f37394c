#pragma once

// SwapPayloadMemo: the raw swaps a pool converted from the common swap payload
// ({"name": "swap", "args": {"amount0_in": "0.01"}}), kept by argument. A generator or an actor
// sends the same few amounts again and again; reading the amount text and scaling it to the token's
// units gives the same raw swap each time (the conversion reads nothing but the argument and the
// pool's decimals and tick spacing), so a repeated argument takes the kept one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ledger/tx_request.h"
#include "protocols/uniswap_v3/actions/raw_action.h"
#include "records/content.h"
#include "types/shared_str.h"

namespace corvane::uniswap_v3::protocol {

class SwapPayloadMemo {
 public:
  // The pool's conversion settings: an entry kept under other settings is never answered.
  struct Settings {
    std::uint8_t decimals0 = 0;
    std::uint8_t decimals1 = 0;
    std::int32_t tick_spacing = 0;
    friend bool operator==(const Settings&, const Settings&) = default;
  };

  SwapPayloadMemo() = default;
  // A copy (of the protocol) starts empty.
  SwapPayloadMemo(const SwapPayloadMemo&) {}
  SwapPayloadMemo& operator=(const SwapPayloadMemo&) {
    clear();
    return *this;
  }

  // The raw swap kept for the payload's only argument (its name and value) under `settings`, or
  // nullptr. The payload is one that `simple_user_swap` reads: named "swap", with one argument.
  const actions::RawUniswapV3Action* find(const ledger::GenericPayload& payload, const Settings& settings) const;
  // Keeps `action`, the conversion of the payload's only argument under `settings` (replacing the
  // oldest entry when full) and returns it as kept. An argument whose value is neither a text nor
  // an integer is not kept: the returned pointer is then null.
  const actions::RawUniswapV3Action* keep(const ledger::GenericPayload& payload, const Settings& settings,
                                          actions::RawUniswapV3Action action);
  void clear();

 private:
  static constexpr std::size_t kEntries = 4;
  struct Entry {
    bool used = false;
    Settings settings;
    types::SharedStr name;
    records::Content::Kind kind = records::Content::Kind::Null;
    std::uint64_t number = 0;  // an integer value's bits
    std::string text;          // a text value
    std::optional<actions::RawUniswapV3Action> action;
  };
  static bool matches(const Entry& entry, const types::SharedStr& name, const records::Content& value,
                      const Settings& settings);

  std::array<Entry, kEntries> entries_;
  std::size_t next_ = 0;
};

}  // namespace corvane::uniswap_v3::protocol
