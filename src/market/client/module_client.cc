/*
 * Adapts the cached-query service client to the pool factory's market-data interface, and builds
 * the process-wide client and token source. `process_context` only asks for the shared context
 * when it is called, so building or installing the client reads no configuration. `pool_data` and
 * `token_decimals` turn every failure into `uniswap_v3::GenericError` text.
 */
#include "market/client/module_client.h"

#include "protocols/uniswap_v3/pool_data/load.h"

#include <utility>

#include "market/client/token_metadata.h"
#include "protocols/uniswap_v3/factory/factory.h"
#include "market/cache/kestrix_context.h"

namespace corvane::market::client {

ModuleClient::ModuleClient(ContextSource context, std::shared_ptr<ledger::TokenInfoSource> tokens)
    : ServiceClient(std::move(context)), tokens_(std::move(tokens)) {}

tl::expected<uniswap_v3::actions::UniswapV3PoolData, uniswap_v3::GenericError> ModuleClient::pool_data(
    const types::AddressBytes& pool, std::uint64_t block) {
  auto context = this->context();
  // A context that cannot be made fails the call before the pool data is loaded.
  if (!context) return tl::make_unexpected(uniswap_v3::GenericError(context.error()));
  auto data = uniswap_v3::pool_data::load_pool_data(**context, pool, block);
  if (!data) return tl::make_unexpected(uniswap_v3::GenericError(data.error().display()));
  return uniswap_v3::pool_data::to_factory_pool_data(*data);
}

tl::expected<std::uint8_t, uniswap_v3::GenericError> ModuleClient::token_decimals(const types::TokenSymbol& symbol) {
  // Goes through `fetch_token_metadata` with the shared token source, so decimals follow the same
  // fallback order that wallets get.
  auto meta = ledger::fetch_token_metadata(symbol, *tokens_);
  if (!meta) return tl::make_unexpected(uniswap_v3::GenericError(meta.error().alternate()));
  return meta->decimals;
}

namespace {

market::cache::ContextResult process_context() { return market::cache::shared_kestrix_client(); }

}  // namespace

std::shared_ptr<ledger::TokenInfoSource> module_token_info() {
  // A function-local static, so it is built once and every later call returns the same source.
  static const auto tokens = std::make_shared<ModuleTokenInfo>(process_context);
  return tokens;
}

void install_module_client() {
  // Each call builds a new client, but every client shares the one token source from
  // `module_token_info`.
  market::data::install_shared_client(std::make_shared<ModuleClient>(process_context, module_token_info()));
}

}  // namespace corvane::market::client
