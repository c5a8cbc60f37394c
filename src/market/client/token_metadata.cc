/*
 * Finds a token's record by trying the cached `token_info` query first and, only when no data
 * context can be made, the table built into the module. Records are reduced to the wallet's symbol
 * and decimals. `token_info_record` runs the query without that fallback. `ModuleTokenInfo`
 * applies it and passes a failed query's error on unchanged, so the caller's defaults are used,
 * not the table.
 */
#include "market/client/token_metadata.h"

#include "market/tables/known_tokens.h"
#include "market/queries/queries.h"

namespace corvane::market::client {

namespace {

// An absent record stays absent, and only the symbol and decimals are carried into the wallet's
// form.
std::optional<ledger::TokenInfo> wallet_form(const std::optional<market::data::TokenInfo>& record) {
  if (!record) return std::nullopt;
  return ledger::TokenInfo{record->symbol, record->decimals};
}

tl::expected<std::optional<market::data::TokenInfo>, errors::ChainedError> query_record(
    const market::cache::KestrixContext& context, const market::data::TokenDescriptor& descriptor) {
  auto record = market::queries::token_info(context, market::data::Blockchain::Ethereum, descriptor);
  // The query's error is wrapped into a `ChainedError` so that every road returns one error type.
  if (!record) return tl::make_unexpected(errors::ChainedError(std::move(record.error())));
  return std::move(*record);
}

}  // namespace

tl::expected<std::optional<market::data::TokenInfo>, errors::ChainedError> token_info_record(
    const ContextSource& context, const market::data::TokenDescriptor& descriptor) {
  auto made = context();
  // The context's own failure text is returned and no query is made.
  if (!made) return tl::make_unexpected(errors::ChainedError(std::move(made.error())));
  return query_record(**made, descriptor);
}

tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> embedded_token_info(
    const types::TokenSymbol& symbol) {
  auto found = market::tables::known_tokens::find_by_symbol(symbol.as_str());
  // A failed table lookup becomes an error, while a symbol the table lacks is an absent record.
  if (!found) return tl::make_unexpected(errors::ChainedError(std::move(found).error()));
  return wallet_form(*found);
}

tl::expected<std::optional<ledger::TokenInfo>, errors::ChainedError> ModuleTokenInfo::load_token_info(
    const types::TokenSymbol& symbol) {
  // The context is asked for first: without one, the table inside the module stands in for the
  // query (which needs a context), never after a query that failed.
  auto made = context_();
  if (!made) return embedded_token_info(symbol);
  auto record = query_record(**made, market::data::TokenDescriptor::symbol(symbol));
  // A failed query is passed on as is, never retried against the table.
  if (!record) return tl::make_unexpected(std::move(record.error()));
  return wallet_form(*record);
}

}  // namespace corvane::market::client
