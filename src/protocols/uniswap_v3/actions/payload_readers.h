#pragma once

// The pool actions' payload readers in the engine's payload registry. Declared apart from the
// payloads (action_payloads.h) so that start-up code installs them without compiling the actions'
// headers.

namespace corvane::uniswap_v3::actions {

// Installs the readers of both payload kinds in the engine's payload registry; called once at
// start-up, before any request is read. False when the registry does not list a kind.
bool install_action_payload_readers();

}  // namespace corvane::uniswap_v3::actions
