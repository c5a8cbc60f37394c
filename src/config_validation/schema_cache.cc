/*
 * Keeps one compiled schema per configuration type name per thread, compiling and counting on each
 * miss.
 */
#include "config_validation/schema_cache.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvane::config_validation {

namespace {

// Transparent hashing with std::equal_to<> lets find take the string_view directly, so a hit
// builds no key string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

using Cache = std::unordered_map<std::string, std::unique_ptr<const CompiledSchema>, TextHash, std::equal_to<>>;

// Dropped at thread exit with everything it holds.
thread_local Cache t_compiled_schemas;

}  // namespace

tl::expected<const CompiledSchema*, ChainedError> thread_schema(
    std::string_view type_name, const std::function<schema::RootSchema()>& make_document) {
  if (auto found = t_compiled_schemas.find(type_name); found != t_compiled_schemas.end()) return found->second.get();
  // Counted before compiling, so a compilation that fails is counted too.
  count_compilation();
  auto compiled = compile_schema(make_document().to_json());
  if (!compiled) return tl::make_unexpected(ChainedError("Schema compilation error: " + compiled.error()));
  auto stored = std::make_unique<const CompiledSchema>(std::move(*compiled));
  const CompiledSchema* out = stored.get();
  // The unique_ptr keeps the schema at a fixed address when the map rehashes, so the returned
  // pointer stays valid.
  t_compiled_schemas.emplace(std::string(type_name), std::move(stored));
  return out;
}

}  // namespace corvane::config_validation
