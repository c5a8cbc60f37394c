#include "types/identifier.h"

// GCC 12 with AddressSanitizer reports moves of the error variants as maybe-uninitialized (a false
// positive of its inliner); the errors are always fully constructed.
#if !defined(__clang__)  // clang has no such warning and warns about the unknown name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace corvane::types {

namespace {
bool is_word_start(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_word_char(char c) noexcept { return is_word_start(c) || (c >= '0' && c <= '9'); }
}  // namespace

bool is_identifier_text(std::string_view text) noexcept {
  if (text.empty() || !is_word_start(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (!is_word_char(text[i])) return false;
  }
  return true;
}

void validate(const Identifier& value, const ValidationPath& path, ValidationReport& report) {
  if (!is_identifier_text(value.as_str())) report.add(path.index(0), pattern_mismatch_message(Identifier::kPattern));
}

tl::expected<Identifier, ValidationReport> Identifier::make(SharedStr text) {
  if (!is_identifier_text(text.as_str())) {
    ValidationReport report;
    report.add(ValidationPath().index(0), pattern_mismatch_message(kPattern));
    return tl::unexpected(std::move(report));
  }
  return Identifier(std::move(text));
}

tl::expected<Identifier, ValidationReport> Identifier::make(std::string_view text) {
  if (!is_identifier_text(text)) return make(SharedStr());  // reports without copying the text
  return Identifier(SharedStr(text));
}

std::string Identifier::debug() const { return "Identifier(" + text_.debug() + ")"; }

tl::expected<IdentifierOrAddr, IdentifierOrAddrParseError> IdentifierOrAddr::from_str(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
    auto address = EthAddress::from_str(text);
    if (!address) return tl::unexpected(IdentifierOrAddrParseError(std::move(address.error())));
    return IdentifierOrAddr(std::move(*address));
  }
  auto identifier = Identifier::make(text);
  if (!identifier) return tl::unexpected(IdentifierOrAddrParseError(std::move(identifier.error())));
  return IdentifierOrAddr(std::move(*identifier));
}

std::uint64_t IdentifierOrAddr::hash() const noexcept {
  // The content's own hash (addresses: of their bytes, cached), with the variant folded in.
  if (const auto* a = address()) return a->hash();
  return identifier()->hash() ^ 0x9e3779b97f4a7c15ULL;
}

std::string IdentifierOrAddr::debug() const {
  if (const auto* a = address()) return "Address(" + a->debug() + ")";
  return "Identifier(" + identifier()->debug() + ")";
}

void validate(const IdentifierOrAddr& value, const ValidationPath& path, ValidationReport& report) {
  if (const auto* a = value.address()) {
    validate(*a, path.index(0), report);
  } else {
    validate(*value.identifier(), path.index(0), report);
  }
}

}  // namespace corvane::types
