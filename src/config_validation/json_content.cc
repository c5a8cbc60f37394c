/*
 * Turns buffered configuration content into JSON in two shapes: JsonValue and the validator's
 * nlohmann::json. One template, convert, walks the content's variant recursively for both,
 * differing only in how numbers become integers and how object members are stored. check_level
 * applies the same depth and key rules without building anything. A second to_validator_json
 * reshapes an already built JsonValue.
 */
#include "config_validation/json_content.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace corvane::config_validation {

namespace {

// Examples: 6.0 becomes unsigned 6 and -3.0 becomes signed -3. -0.0 becomes unsigned 0, since it
// fails v < 0 and passes v >= 0. 0.5, 1e20 and NaN stay floats.
nlohmann::json validator_number(double v) {
  // Both bounds are exact doubles; an integral value below 2^63 (or 2^64) converts exactly.
  if (std::isfinite(v) && v == std::trunc(v)) {
    if (v >= -9223372036854775808.0 && v < 0) return nlohmann::json(static_cast<std::int64_t>(v));
    if (v >= 0 && v < 18446744073709551616.0) return nlohmann::json(static_cast<std::uint64_t>(v));
  }
  return nlohmann::json(v);
}

// level is 1 for the root and one more per sequence or map entered. Every value takes a level, a
// scalar too, so [[1]] needs three.
template <class Json>
tl::expected<Json, ChainedError> convert(const records::Content& content, std::size_t level) {
  using Content = records::Content;
  if (level > kMaxDepth) return tl::make_unexpected(ChainedError(kTooDeep));
  return std::visit(
      [&](const auto& v) -> tl::expected<Json, ChainedError> {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<V, double>) {
          // A non-finite float becomes null before validator_number runs, so that function never
          // sees one from this path.
          if (!std::isfinite(v)) return Json(nullptr);
          if constexpr (std::is_same_v<Json, nlohmann::json>) {
            return validator_number(v);
          } else {
            return Json(v);
          }
        } else if constexpr (std::is_same_v<V, Content::Bytes>) {
          return Json(v.data);
        } else if constexpr (std::is_same_v<V, Content::Seq>) {
          Json out = Json::array();
          out.template get_ref<typename Json::array_t&>().reserve(v.size());
          for (const auto& item : v) {
            auto converted = convert<Json>(item, level + 1);
            // The first refusal found deep inside returns unchanged up every level, and the partly
            // filled container is dropped.
            if (!converted) return converted;
            out.push_back(std::move(*converted));
          }
          return out;
        } else if constexpr (std::is_same_v<V, Content::Map>) {
          Json out = Json::object();
          for (const auto& [key, item] : v) {
            const auto* text = std::get_if<std::string>(&key.value());
            if (!text) return tl::make_unexpected(ChainedError("a map key is not a text"));
            auto converted = convert<Json>(item, level + 1);
            if (!converted) return converted;
            if constexpr (std::is_same_v<Json, nlohmann::json>) {
              // The validator form's object is ordered by key bytes; insert_or_assign lets a
              // repeated key keep its last value.
              out.template get_ref<nlohmann::json::object_t&>().insert_or_assign(*text, std::move(*converted));
            } else {
              out[*text] = std::move(*converted);
            }
          }
          return out;
        } else {
          return Json(v);  // bool, unsigned, negative integer, text
        }
      },
      content.value());
}

}  // namespace

tl::expected<JsonValue, ChainedError> to_json_value(const records::Content& content) {
  return convert<JsonValue>(content, 1);
}

tl::expected<nlohmann::json, ChainedError> to_validator_json(const records::Content& content) {
  return convert<nlohmann::json>(content, 1);
}

namespace {

// Refuses what convert refuses, walking in the same order, so check_content and to_json_value
// report the same error for the same content.
tl::expected<void, ChainedError> check_level(const records::Content& content, std::size_t level) {
  using Content = records::Content;
  if (level > kMaxDepth) return tl::make_unexpected(ChainedError(kTooDeep));
  if (const auto* seq = std::get_if<Content::Seq>(&content.value())) {
    for (const auto& item : *seq)
      if (auto r = check_level(item, level + 1); !r) return r;
  } else if (const auto* map = std::get_if<Content::Map>(&content.value())) {
    for (const auto& [key, item] : *map) {
      if (!std::holds_alternative<std::string>(key.value())) {
        return tl::make_unexpected(ChainedError("a map key is not a text"));
      }
      if (auto r = check_level(item, level + 1); !r) return r;
    }
  }
  return {};
}

}  // namespace

tl::expected<void, ChainedError> check_content(const records::Content& content) { return check_level(content, 1); }

// Has no depth check of its own: callers bound the value with nesting_depth first, as
// CompiledSchema::validate does. Members are reinserted into the byte-ordered object, and integral
// floats are narrowed by validator_number, matching the content-based form.
nlohmann::json to_validator_json(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::value_t::array: {
      nlohmann::json out = nlohmann::json::array();
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(to_validator_json(item));
      return out;
    }
    case JsonValue::value_t::object: {
      nlohmann::json out = nlohmann::json::object();
      auto& members = out.get_ref<nlohmann::json::object_t&>();
      for (const auto& [key, item] : value.items()) members.insert_or_assign(key, to_validator_json(item));
      return out;
    }
    case JsonValue::value_t::number_float:
      return validator_number(value.get<double>());
    default:
      return nlohmann::json(value);  // a scalar as it is
  }
}

}  // namespace corvane::config_validation
