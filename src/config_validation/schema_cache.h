#pragma once

// The compiled schemas of this thread, keyed by the full name of the configuration type they
// describe. A type is generated and compiled the first time a thread validates it; every later
// validation on that thread only looks the key up. A failed compilation caches nothing (the next
// call compiles again). The cache, and every compiled schema in it, is released when its thread
// ends, so memory stays bounded by threads × configuration types.

#include <functional>
#include <string_view>

#include <tl/expected.hpp>

#include "config_validation/schema_check.h"
#include "schema/generator.h"

namespace corvane::config_validation {

// The compiled schema of `type_name` on this thread, made with `make_document` on first use.
// "Schema compilation error: {text}" when it does not compile. The schema stays valid for the life
// of the thread.
tl::expected<const CompiledSchema*, ChainedError> thread_schema(
    std::string_view type_name, const std::function<schema::RootSchema()>& make_document);

}  // namespace corvane::config_validation
