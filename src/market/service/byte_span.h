#pragma once

// The bytes of a protobuf bytes field (held as a string) seen as unsigned bytes.

#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::market::service {

inline std::span<const std::uint8_t> byte_span(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace corvane::market::service
