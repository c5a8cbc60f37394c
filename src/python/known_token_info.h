#pragma once

// Token metadata for the wallets of actors added from Python: the decimals of the known-tokens
// table carried inside the module (no network). A token it does not list falls back to the
// engine's defaults for the common tokens.

#include "simulator/token_info.h"

namespace corvane::python {

class KnownTokenInfo final : public simulator::TokenInfoSource {
 public:
  tl::expected<std::optional<simulator::TokenInfo>, errors::ChainedError> load_token_info(
      const simulator::TokenSymbol& symbol) override;
};

}  // namespace corvane::python
