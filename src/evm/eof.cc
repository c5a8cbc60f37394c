/*
 * Parses the header of an EOF container through a bounds-checked Reader, in order: the magic ef 00
 * 01, the types size, the code section sizes, optional container section sizes, the data size and
 * the terminator. decode_eof then lays the body out in that order after the header, giving each
 * code and container section its offset and length, and checks the body's length against the
 * declared data size. eof_view turns an EofLayout into the C view, whose section pointers point
 * into a vector owned by the caller. salted_create_address hashes a fixed 85-byte preimage and
 * keeps its last 20 bytes.
 */
#include "evm/eof.h"

#include <cstring>

#include "keccak/keccak.h"

namespace corvane::evm {

namespace {

constexpr std::uint8_t kKindTypes = 0x01;
constexpr std::uint8_t kKindCode = 0x02;
constexpr std::uint8_t kKindContainer = 0x03;
constexpr std::uint8_t kKindData = 0x04;
constexpr std::uint8_t kTerminator = 0x00;
// A code section count above this is rejected by sizes(); the count field itself could hold up to
// 65535.
constexpr std::size_t kMaxCodeSections = 1024;
constexpr std::size_t kMaxContainerSections = 256;

// A bounds-checked reader of the header.
struct Reader {
  const std::uint8_t* bytes;
  std::size_t len;
  std::size_t pos = 0;

  // At the end of input this returns false without moving pos.
  bool byte(std::uint8_t* out) {
    if (pos >= len) return false;
    *out = bytes[pos++];
    return true;
  }
  // Consumes a byte even on a mismatch, but every caller stops parsing on false.
  bool expect(std::uint8_t value) {
    std::uint8_t b = 0;
    return byte(&b) && b == value;
  }
  // Big-endian: the bytes 0x01 0x02 give 258. The size test comes first, but pos > len also stops
  // a wrapped len - pos.
  bool u16(std::uint16_t* out) {
    if (len - pos < 2 || pos > len) return false;
    *out = static_cast<std::uint16_t>(bytes[pos] << 8 | bytes[pos + 1]);
    pos += 2;
    return true;
  }
  // Reads a 16-bit count, then that many 16-bit sizes. It rejects a zero count, a count above max
  // and any zero size, so every section recorded is non-empty.
  bool sizes(std::size_t max, std::vector<std::uint64_t>* out) {
    std::uint16_t count = 0;
    if (!u16(&count) || count == 0 || count > max) return false;
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint16_t size = 0;
      if (!u16(&size) || size == 0) return false;
      out->push_back(size);
    }
    return true;
  }
};

}  // namespace

std::optional<EofLayout> decode_eof(const std::uint8_t* bytes, std::size_t len) {
  Reader r{bytes, len};
  if (!r.expect(0xef) || !r.expect(0x00) || !r.expect(0x01)) return std::nullopt;
  std::uint16_t types_size = 0;
  if (!r.expect(kKindTypes) || !r.u16(&types_size)) return std::nullopt;
  std::vector<std::uint64_t> code_sizes;
  if (!r.expect(kKindCode) || !r.sizes(kMaxCodeSections, &code_sizes)) return std::nullopt;
  // Four type bytes per code section, so 2 code sections need a types size of 8.
  if (types_size != 4 * code_sizes.size()) return std::nullopt;
  std::vector<std::uint64_t> container_sizes;
  std::uint8_t kind = 0;
  // After the code sizes comes either the container kind, followed by its sizes and one more kind
  // byte, or the data kind directly.
  if (!r.byte(&kind)) return std::nullopt;
  if (kind == kKindContainer) {
    if (!r.sizes(kMaxContainerSections, &container_sizes) || !r.byte(&kind)) return std::nullopt;
  }
  if (kind != kKindData) return std::nullopt;
  EofLayout layout;
  // Taken before the data size is read, so it marks the first of its two bytes.
  layout.data_size_position = r.pos;
  std::uint16_t data_size = 0;
  if (!r.u16(&data_size) || !r.expect(kTerminator)) return std::nullopt;

  // With one code section and no containers this is 3 + 3 + 5 + 3 + 1 = 15 bytes.
  layout.header_size = r.pos;
  layout.types_size = types_size;
  layout.data_size = data_size;
  // The body starts with the types section, so code sections begin after it; container sections
  // follow the code and the data comes last.
  std::uint64_t offset = layout.header_size + types_size;
  for (auto size : code_sizes) {
    layout.code_sections.push_back(EofSection{offset, size});
    offset += size;
    layout.code_total += size;
  }
  for (auto size : container_sizes) {
    layout.container_sections.push_back(EofSection{offset, size});
    offset += size;
    layout.container_total += size;
  }
  // At most 1024 · 65535 + 256 · 65535 + header bytes: no overflow.
  if (offset > len) return std::nullopt;
  // The data section starts where the last section ends, and may hold fewer bytes than declared.
  layout.data_offset = offset;
  layout.data_available = len - offset;
  // More trailing bytes than the declared data size means a malformed container; fewer is
  // accepted.
  if (layout.data_available > data_size) return std::nullopt;
  return layout;
}

// The sections vector is overwritten with the code sections followed by the container sections.
// The view points into its buffer, so resizing the vector afterwards would leave the view's
// pointers dangling.
EofContainer eof_view(ByteSpan raw, const EofLayout& layout, std::vector<EofSection>* sections) {
  sections->assign(layout.code_sections.begin(), layout.code_sections.end());
  sections->insert(sections->end(), layout.container_sections.begin(), layout.container_sections.end());
  EofContainer view{};
  view.raw = raw;
  view.code_sections = sections->data();
  view.container_sections = sections->data() + layout.code_sections.size();
  view.code_section_count = layout.code_sections.size();
  view.container_section_count = layout.container_sections.size();
  view.types_size = layout.types_size;
  view.data = EofSection{layout.data_offset, layout.data_available};
  view.data_size = layout.data_size;
  // True only when the body carries the whole declared data section.
  view.data_filled = layout.data_available == layout.data_size;
  return view;
}

void salted_create_address(const std::uint8_t sender[20], const std::uint8_t salt[32], const std::uint8_t* code,
                           std::size_t code_len, std::uint8_t out[20]) {
  // 1 + 20 + 32 + 32 = 85 bytes: 0xff at 0, the sender at 1, the salt at 21 and the code hash at
  // 53.
  std::uint8_t preimage[1 + 20 + 32 + 32];
  preimage[0] = 0xff;
  std::memcpy(preimage + 1, sender, 20);
  std::memcpy(preimage + 21, salt, 32);
  const keccak::Digest code_hash = keccak::keccak256(code, code_len);
  std::memcpy(preimage + 53, code_hash.data(), 32);
  const keccak::Digest digest = keccak::keccak256(preimage, sizeof preimage);
  // A 32-byte digest minus 12 leaves the 20 address bytes.
  std::memcpy(out, digest.data() + 12, 20);
}

}  // namespace corvane::evm
