#pragma once

#include <cstddef>
#include <string_view>

#include "records/codec.h"
#include "records/content.h"
#include "records/content_reader.h"

namespace corvane::records {

struct YamlLimits {
  size_t max_depth = 128;        // nested sequences and maps
  size_t max_alias_nodes = 100000;  // values copied by alias expansion (no alias bombs)
};

// Parses the first YAML document into buffered content with YAML 1.2 core-schema scalars
// (null, booleans, decimal/octal/hex integers, floats with .inf/.nan; quoted scalars are
// text). Map entries keep their order, duplicate keys included; every value carries its
// position. Errors carry " at line L column C".
Result<Content> parse_yaml(std::string_view text, YamlLimits limits = {});

template <class T>
Result<T> from_yaml(std::string_view text, ReadOptions options = {}, YamlLimits limits = {}) {
  auto content = parse_yaml(text, limits);
  if (!content) return fail(std::move(content.error()));
  return from_content<T>(*content, options);
}

}  // namespace corvane::records
