#pragma once

// The lending protocol's metric catalogue ("CompoundV2", singleton id `compound_v2`): its market
// metrics and its actors' metrics; its one component is the whitelist of lent tokens.

#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "fields/protocol_config.h"
#include "protocols/compound_v2/metrics/catalogue_registration.h"

namespace corvane::compound_v2::metrics {

// The catalogue's configuration text (YAML).
std::string_view catalogue_text() noexcept;

// Adds the protocol's entry under its singleton id with the whitelist `tokens`.
tl::expected<void, corvane::fields::ErrorReport> add_lending_protocol(corvane::fields::ObservableRegistration& registration,
                                                                      std::span<const std::string> tokens);

}  // namespace corvane::compound_v2::metrics
