#pragma once

// The market data of the running module, installed in one place:
//
//   market::client::install_module_client();       // at import: reads nothing
//   market::data::shared_client();                  // the cached-query client from then on
//   market::client::module_token_info();            // the token metadata of wallets and pools
//
// The client is the cached-query client over the process data context; the context (and with it
// KESTRIX_CONFIG and the cache variables) is read at the first query, never at import. The same
// client serves the pool factory's token decimals, through the token metadata's fallback order
// (`token_metadata.h`).

#include <memory>

#include "ledger/token_info.h"
#include "market/queries/service_client.h"
#include "protocols/uniswap_v3/actions/factory.h"

namespace corvane::market::client {

class ModuleClient final : public market::queries::ServiceClient, public uniswap_v3::actions::FactoryMarketData {
 public:
  ModuleClient(ContextSource context, std::shared_ptr<ledger::TokenInfoSource> tokens);

  // A real pool's state at a block: the pool table, the slot0 read from the node and the pool's
  // positions, each through its cache (`uniswap_v3::pool_data::load_pool_data`).
  tl::expected<uniswap_v3::actions::UniswapV3PoolData, uniswap_v3::GenericError> pool_data(
      const types::AddressBytes& pool, std::uint64_t block) override;
  // The decimals of the token's metadata as a wallet would get them.
  tl::expected<std::uint8_t, uniswap_v3::GenericError> token_decimals(const types::TokenSymbol& symbol) override;

 private:
  std::shared_ptr<ledger::TokenInfoSource> tokens_;
};

// The token metadata of the process: over the process data context.
std::shared_ptr<ledger::TokenInfoSource> module_token_info();

// Installs a `ModuleClient` over the process data context as the process's shared market-data
// client. Reads no configuration; calling it again installs a fresh client over the same context.
void install_module_client();

}  // namespace corvane::market::client
