#pragma once

// For protocols that read a typed action out of a generic payload: a failure to read it carries
// the payload's value as compact JSON ("value: {...}") on top of the reader's own message.

#include <utility>

#include <tl/expected.hpp>

#include "errors/chained_error.h"
#include "records/content.h"
#include "records/json.h"

namespace corvane::engine {

template <class T>
tl::expected<T, errors::ChainedError> with_value_context(tl::expected<T, errors::ChainedError> result,
                                                         const records::Content& value) {
  if (result) return result;
  return tl::make_unexpected(std::move(result.error()).context("value: " + records::to_json(value)));
}

}  // namespace corvane::engine
