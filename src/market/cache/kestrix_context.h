#pragma once

// The process-wide data context: the data-source configuration and the cache settings, made once
// per process on first demand. Every later demand gets the same context, or the text of the first
// failure; a later path, a changed KESTRIX_CONFIG or a changed cache variable has no effect.

#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "market/service/data_source.h"
#include "market/cache/cached_call.h"
#include "market/cache/settings.h"

namespace corvane::records {
class Content;
}

namespace corvane::market::cache {

struct KestrixContext {
  Settings cache_settings;
  market::service::DataSource::Shared data_source;

  // "KestrixDataSource\n": shows none of its fields.
  std::string debug_text() const { return "KestrixDataSource\n"; }
};

using SharedContext = std::shared_ptr<const KestrixContext>;
using ContextResult = tl::expected<SharedContext, std::string>;

// The context of the process; when this call creates it, the configuration comes from `path`.
ContextResult shared_kestrix_client_with_config(const std::string& path);
// The context of the process; when this call creates it, the configuration comes from KESTRIX_CONFIG.
ContextResult shared_kestrix_client();

// Written form of a reference to the context held by another record: "KestrixDataSource", or
// null when absent. Reading: null gives no context, any string the process context, anything else
// (or a failure to make the context) an error text.
records::Content context_written_form(const SharedContext& context);
tl::expected<SharedContext, std::string> read_context_written_form(const records::Content& value);

// The cached call with the context's settings; the body receives its data-source configuration.
template <class T, class Body>
CallResult<T> cache_result(const KestrixContext& context, std::string_view name, std::string_view args,
                           Body&& body) {
  return cache_result<T>(context.cache_settings, name, args,
                         [&]() -> CallResult<T> { return std::forward<Body>(body)(*context.data_source); });
}

}  // namespace corvane::market::cache
