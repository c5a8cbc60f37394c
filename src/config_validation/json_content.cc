#include "config_validation/json_content.h"

#include <cmath>
#include <type_traits>
#include <variant>

namespace corvane::config_validation {

namespace {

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
          return std::isfinite(v) ? Json(v) : Json(nullptr);
        } else if constexpr (std::is_same_v<V, Content::Bytes>) {
          return Json(v.data);
        } else if constexpr (std::is_same_v<V, Content::Seq>) {
          Json out = Json::array();
          out.template get_ref<typename Json::array_t&>().reserve(v.size());
          for (const auto& item : v) {
            auto converted = convert<Json>(item, level + 1);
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

}  // namespace corvane::config_validation
