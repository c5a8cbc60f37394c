#pragma once

// The field checks of a read configuration, run before it is built. Every failure is collected
// at its path below the root `[0]` (`[0].common.common.numeraire[0]`, `[0].spot.spot_list[1].gbm.vol`),
// in this order: actors, common, environment, spot.

#include "config/config_file.h"
#include "types/validation.h"

namespace corvane::config {

types::ValidationReport validate_entry(const ConfigVersion& config);

}  // namespace corvane::config
