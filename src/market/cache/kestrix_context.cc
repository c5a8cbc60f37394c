/*
 * Builds the process's KestrixContext on demand through one static OnceContext cell. Both getters
 * pass a loader to get_or_create, which hands the cell a closure that runs the loader, reads
 * settings from the environment and stores the loaded data source.
 */
#include "market/cache/kestrix_context.h"

#include "records/content.h"
#include "runtime/once.h"

namespace corvane::market::cache {
namespace {

runtime::OnceContext<SharedContext>& cell() {
  static runtime::OnceContext<SharedContext> instance;
  return instance;
}

template <class Load>
ContextResult get_or_create(Load&& load) {
  return cell().get_or_init([&]() -> tl::expected<SharedContext, std::string> {
    auto source = load();
    // A load failure is passed on as its plain text, not as the loader's error type.
    if (!source) return tl::make_unexpected(source.error().plain());
    auto context = std::make_shared<KestrixContext>();
    context->cache_settings = Settings::from_env();
    context->data_source = std::move(*source);
    return SharedContext(std::move(context));
  });
}

}  // namespace

ContextResult shared_kestrix_client_with_config(const std::string& path) {
  return get_or_create([&] { return market::service::DataSource::load_from_path(path); });
}

ContextResult shared_kestrix_client() {
  return get_or_create([] { return market::service::DataSource::load_from_env(); });
}

records::Content context_written_form(const SharedContext& context) {
  if (!context) return records::Content();
  return records::Content(std::string("KestrixDataSource"));
}

// Any string reads as the process context, whatever its text; a failure to create the context
// comes back as an error text.
tl::expected<SharedContext, std::string> read_context_written_form(const records::Content& value) {
  switch (value.kind()) {
    case records::Content::Kind::Null: return SharedContext();
    case records::Content::Kind::String: return shared_kestrix_client();
    default: return tl::make_unexpected(std::string("invalid type: expected a string or null"));
  }
}

}  // namespace corvane::market::cache
