#pragma once

// The event generator's stored form, inside a simulator's generator list under the tag
// "EventBasedTxGenerator":
//
//   {"EventBasedTxGenerator":{"name":"alice","wallet":"0x<40 lower-case digits>","events":[
//     {"name":"ev","execute_at":100,"repeat":10,"actions":[
//       {"name":"swap","has_condition":true,"condition":"1 > 0","request":{...}}],
//      "expected_data":[...]}]}}
//
// Read back, a generator continues with the same pending events, blocks, intervals, observed
// fields and conditions (their text, initialised again on first use); nothing is sorted or
// initialised on reading. Maps skip unknown keys; every member is required except `repeat` (none:
// fires once; 0 is refused), `has_condition` (false) and `condition`. A form written without
// `condition` whose `has_condition` is true is read without a condition, with a warning.

#include <memory>
#include <string>
#include <string_view>

#include "event_generator/generator.h"
#include "event_generator/registration.h"
#include "records/error.h"

namespace corvane::event_generator {

inline constexpr std::string_view kStoredFormLogTarget = "simulator_config::event_tx_generator";

// The generator's own record (without the tag) and its reader; compact JSON.
std::string generator_to_json(const EventBasedTxGenerator& generator);
records::Result<std::unique_ptr<EventBasedTxGenerator>> generator_from_json(std::string_view text);
records::Result<ActorEvent> actor_event_from_json(std::string_view text);
records::Result<ActorAction> actor_action_from_json(std::string_view text);

}  // namespace corvane::event_generator
