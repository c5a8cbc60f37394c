#pragma once

// JSON helpers of the JSON-RPC transport cache: values with their object members in the order
// of the text, the canonical params text that keys a request, and the raw text of the members of
// an object (a node's `result` is stored byte for byte as it was sent).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/content.h"

namespace corvane::market::cache {

// One JSON value followed by nothing but white space; members keep their order.
std::optional<records::Content> parse_json(std::string_view text);
// Compact JSON of a value (members in their order).
std::string compact_json(const records::Content& value);
// Compact JSON with the members of every object sorted by name (byte order); "null" when the
// value cannot be written.
std::string canonical_params_text(const records::Content& params);

struct RawMember {
  std::string key;
  std::string_view raw;  // the member's value exactly as written
};
// The members of the object that `text` holds (one JSON value and white space), in order, with
// repeated names kept; nothing when the text is not a JSON object.
std::optional<std::vector<RawMember>> raw_members(std::string_view text);
// The elements of the array that `text` holds, as raw texts; nothing when it is not an array.
std::optional<std::vector<std::string_view>> raw_elements(std::string_view text);

}  // namespace corvane::market::cache
