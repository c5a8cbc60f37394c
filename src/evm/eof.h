#pragma once

// The small EOF container decoder the builtins need: the header of EIP-3540 (types, code and data
// sections) with the container sections of EIP-7620, and the body's section ranges. Code is not
// validated here; the driver validates containers before it runs them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "evm/builtins.h"

namespace corvane::evm {

struct EofLayout {
  std::uint64_t header_size = 0;  // 13 + 2·(code sections) + (3 + 2·(container sections) if any)
  std::uint64_t types_size = 0;
  std::vector<EofSection> code_sections;       // ranges of the container's bytes
  std::vector<EofSection> container_sections;
  std::uint64_t code_total = 0;
  std::uint64_t container_total = 0;
  std::uint16_t data_size = 0;        // as the header declares it
  std::uint64_t data_offset = 0;
  std::uint64_t data_available = 0;   // at most data_size: initcode may carry less
  std::uint64_t data_size_position = 0;  // where the two big-endian bytes of data_size stand
};

// The layout of a container, or nullopt when its header is malformed or its body is shorter than the
// header's sections (the data section may be short) or longer than all of them.
std::optional<EofLayout> decode_eof(const std::uint8_t* bytes, std::size_t len);

// The C view of a decoded container over `raw`, with its sections in `sections` (code sections
// first, then container sections; it must stay alive as long as the view).
EofContainer eof_view(ByteSpan raw, const EofLayout& layout, std::vector<EofSection>* sections);

// Keccak-256(0xff ‖ sender ‖ salt ‖ Keccak-256(code))[12..32]: the address of a salted creation.
void salted_create_address(const std::uint8_t sender[20], const std::uint8_t salt[32], const std::uint8_t* code,
                           std::size_t code_len, std::uint8_t out[20]);

}  // namespace corvane::evm
