#pragma once

// Token metadata for the wallets of actors added from Python: the decimals of the known-tokens
// table carried inside the module (no network). A token it does not list falls back to the
// engine's defaults for the common tokens.

#include "ledger/token_info.h"

namespace corvane::python {

class KnownTokenInfo final : public ledger::TokenInfoSource {
 public:
  tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(
      const ledger::TokenSymbol& symbol) override;
};

}  // namespace corvane::python
