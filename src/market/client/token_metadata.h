#pragma once

// Token metadata of the running module: the record of a token as the market data has it, through
// the cached `token_info` query (Ethereum, the descriptor as given), for wallets and the pool
// factory alike.
//
//   auto tokens = market::client::module_token_info();          // one source for the process
//   auto meta = ledger::fetch_token_metadata(symbol, *tokens);  // record, else defaults, else error
//
// The order in which a token's record is looked for is kept here, once:
//   1. the query's record (present or absent, cached like any query result);
//   2. when no data context can be made (no usable KESTRIX_CONFIG), the known-tokens table carried
//      inside the module, read directly, so that a script without a data-source file still knows
//      the listed tokens;
//   3. then `ledger::fetch_token_metadata`'s defaults of the common tokens;
//   4. then its "Unknown token symbol X".
// A query that fails (a missing cache file under `Read`, a failing service) is no reason to trust
// another source more than the configured one: it goes straight to step 3.

#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "ledger/token_info.h"
#include "market/data/values.h"
#include "market/queries/service_client.h"

namespace corvane::market::client {

using ContextSource = market::queries::ServiceClient::ContextSource;

// One `token_info` query over the context the source gives: the optional record, or the text of
// the context's failure (no query is made then) or of the query's failure.
tl::expected<std::optional<market::data::TokenInfo>, errors::ChainedError> token_info_record(
    const ContextSource& context, const market::data::TokenDescriptor& descriptor);

// The known-tokens table carried inside the module: the record of a symbol, or none.
tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> embedded_token_info(
    const types::TokenSymbol& symbol);

// Steps 1 and 2 above for a wallet's token, named by its symbol.
class ModuleTokenInfo final : public ledger::TokenInfoSource {
 public:
  explicit ModuleTokenInfo(ContextSource context) : context_(std::move(context)) {}
  tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> load_token_info(
      const types::TokenSymbol& symbol) override;

 private:
  ContextSource context_;
};

}  // namespace corvane::market::client
