#pragma once

// What the simulator builder hands to the construction of the run's field registry.

#include <string>
#include <vector>

#include "spot/oracle.h"

namespace corvane::engine {

// The run's tokens as the spot-oracle builder names them: the numeraire, then the base and the
// quote of every price process in process order. Repetitions stay; the registry drops them.
std::vector<std::string> registry_token_list(const spot::SpotOracleBuilder& builder);

}  // namespace corvane::engine
