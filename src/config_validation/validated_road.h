#pragma once

// The validated road of a configuration type T: the schema check against T's compiled schema (kept
// per thread), the read into T, then T's field checks.
//
//   validate_json<T>(value)          the schema check alone
//   deserialize_validated<T>(value)  check, read ("Invalid JSON after validation" over the
//                                    reader's error), field checks (the report as the error)
//
// T takes part through `ValidatedConfig<T>`:
//
//   template <> struct ValidatedConfig<MyConfig> {
//     static constexpr std::string_view kTypeName = "...";          // the cache key
//     static schema::RootSchema document();                         // T's schema document
//     static records::Result<MyConfig> read(const records::Content&);
//     static void check(const MyConfig&, types::ValidationReport&);  // the field checks
//   };

#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "config_validation/json_content.h"
#include "config_validation/schema_cache.h"
#include "config_validation/schema_check.h"
#include "records/content.h"
#include "types/validation.h"

namespace corvane::config_validation {

template <class T>
struct ValidatedConfig;

inline constexpr std::string_view kInvalidAfterValidation = "Invalid JSON after validation";

template <class T>
tl::expected<void, ChainedError> validate_json(const records::Content& value) {
  using Traits = ValidatedConfig<T>;
  auto compiled = thread_schema(Traits::kTypeName, &Traits::document);
  if (!compiled) return tl::make_unexpected(std::move(compiled).error());
  auto state = (*compiled)->validate(value);
  if (!state) return tl::make_unexpected(std::move(state).error());
  return collect_errors(*state);
}

template <class T>
tl::expected<T, ChainedError> deserialize_validated(const records::Content& value) {
  using Traits = ValidatedConfig<T>;
  if (auto checked = validate_json<T>(value); !checked) return tl::make_unexpected(std::move(checked).error());
  auto read = Traits::read(value);
  if (!read) {
    return tl::make_unexpected(ChainedError::from(read.error()).context(std::string(kInvalidAfterValidation)));
  }
  types::ValidationReport report;
  Traits::check(*read, report);
  if (!report.empty()) return tl::make_unexpected(ChainedError::from(report));
  return std::move(*read);
}

}  // namespace corvane::config_validation
