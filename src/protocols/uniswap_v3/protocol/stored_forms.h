#pragma once

// The pool protocol and its state in the engine's stored-form families: "UniswapV3Native" in the
// family "Protocol" and "UniswapV3State" in the family "ProtocolState". The bodies are the pool's
// own JSON records (the same text as `uniswap_v3::actions::protocol_to_json` / `state_to_json` inside their
// envelopes), so a simulator written by the engine holds exactly those forms.
//
// The families take registrations only before their first use, so call `register_stored_forms`
// at start-up (module initialisation, or before a test reads or writes a shared state).

namespace corvane::uniswap_v3::protocol {

// Registers both types once per process; later calls repeat the first answer. False when a
// family was already in use before the first call (its table no longer takes registrations).
bool register_stored_forms();

}  // namespace corvane::uniswap_v3::protocol
