/*
 * Parses composed identifiers and mappings of two identifiers joined by "->". An identifier is an
 * optional '@', dot-separated components, and an optional ":{...}" block of positional and
 * key=value options. A component is an identifier word, a "0x" address of 40 hex digits, or
 * optionally a star. One Parser walks the text by offsets, and each rule returns its end offset or
 * kFail. Structural rules record the furthest offset where one failed, with the names of what was
 * expected there, and that becomes a syntax error with line, column and offset. Parsed pieces are
 * string_views into the input, so the text must outlive the result. Rendering back to text and
 * debug/display strings complete the file.
 */
#include "composed_identifier/composed_identifier.h"

#include <algorithm>
#include <optional>

#include "types/debug_text.h"

namespace corvane::composed_identifier {

namespace {

constexpr std::string_view kComposedIdentifier = "composed identifier";
constexpr std::string_view kMapping = "composed identifier mapping";
constexpr std::string_view kOptionsOpen = "\":{\"";
constexpr std::string_view kArrow = "\"->\"";
constexpr std::string_view kMetricOptions = "metric options";
constexpr std::string_view kMetricOption = "metric option";
constexpr std::string_view kSeparator = "option separator ','";
constexpr std::string_view kEndOfOption = "end of option '}'";
constexpr std::string_view kEof = "EOF";

// No real end offset can equal npos, since offsets never exceed the text size.
constexpr std::size_t kFail = std::string_view::npos;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Hand-written recursive descent over the grammar. The lexical rules (identifier, address, value,
// numbers, whitespace) are quiet: they record nothing of what failed inside them, and their callers
// record the rule's own failure name at its start. Only the structural rules record failures.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // A parse succeeds only when it consumes the whole text. A shorter successful parse reports that
  // EOF was expected where it stopped.
  tl::expected<ComposedIdentifier, ComposedIdentifierError> whole(bool star) {
    ComposedIdentifier out;
    const std::size_t end = composed(0, star, out);
    if (end != kFail && end == text_.size()) return out;
    if (end != kFail) mark(end, kEof);
    return tl::unexpected(error());
  }

  tl::expected<std::pair<ComposedIdentifier, ComposedIdentifier>, ComposedIdentifierError> mapping() {
    std::pair<ComposedIdentifier, ComposedIdentifier> out;
    const std::size_t end = mapping_rule(0, out);
    if (end != kFail && end == text_.size()) return out;
    if (end != kFail) mark(end, kEof);
    return tl::unexpected(error());
  }

 private:
  // A read past the end gives '\0', which no rule accepts, so lookahead like at(p + 1) needs no
  // bounds check.
  char at(std::size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
  bool has(std::size_t p) const { return p < text_.size(); }

  // Only the furthest failure offset is kept. A later offset discards the names gathered earlier,
  // an earlier offset is ignored, and a name already listed at the same offset is not added again.
  void mark(std::size_t pos, std::string_view name) {
    if (!recorded_ || pos > furthest_) {
      furthest_ = pos;
      expected_.clear();
      recorded_ = true;
    }
    if (pos == furthest_ && std::find(expected_.begin(), expected_.end(), name) == expected_.end()) {
      expected_.push_back(name);
    }
  }

  ComposedIdentifierError error() const {
    ComposedIdentifierError::Syntax syntax{1, 1, 0, expected_};
    if (recorded_) {
      syntax.offset = furthest_;
      std::size_t line_start = 0;
      for (std::size_t i = 0; i < furthest_; ++i) {
        if (text_[i] == '\n') {
          ++syntax.line;
          line_start = i + 1;
        }
      }
      for (std::size_t i = line_start; i < furthest_; ++i) {
        // UTF-8 continuation bytes are skipped, so a two-byte character advances the column by
        // one.
        if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++syntax.column;  // count characters
      }
    }
    // Sorting makes the expected list independent of the order in which rules failed.
    std::sort(syntax.expected.begin(), syntax.expected.end());
    return ComposedIdentifierError(std::move(syntax));
  }

  // ---- quiet lexical rules: return the end position or kFail ----

  std::size_t whitespace(std::size_t p) const {
    while (has(p) && (text_[p] == ' ' || text_[p] == '\t' || text_[p] == '\n')) ++p;
    return p;
  }
  std::size_t identifier(std::size_t p) const {
    if (!has(p) || !(is_letter(text_[p]) || text_[p] == '_')) return kFail;
    ++p;
    while (has(p) && (is_letter(text_[p]) || is_digit(text_[p]) || text_[p] == '_')) ++p;
    return p;
  }
  std::size_t address(std::size_t p) const {
    // Requires a lowercase "0x" and exactly 40 hex digits. Any further hex characters are left for
    // the following rules to reject.
    if (at(p) != '0' || at(p + 1) != 'x') return kFail;
    for (std::size_t i = 0; i < 40; ++i) {
      if (!is_hex(at(p + 2 + i))) return kFail;
    }
    return p + 42;
  }
  std::size_t component(std::size_t p, bool star) const {
    if (const auto e = identifier(p); e != kFail) return e;
    if (const auto e = address(p); e != kFail) return e;
    if (star && at(p) == '*') return p + 1;
    return kFail;
  }
  std::size_t integer(std::size_t p) const {
    // A leading '0' ends the integer at once, so "012" reads as "0" and leaves "12" unconsumed.
    if (at(p) == '0') return p + 1;
    if (!has(p) || text_[p] < '1' || text_[p] > '9') return kFail;
    ++p;
    while (has(p) && is_digit(text_[p])) ++p;
    return p;
  }
  std::size_t relative_integer(std::size_t p) const {
    if (at(p) == '+' || at(p) == '-') ++p;
    return integer(p);
  }
  std::size_t number(std::size_t p) const {
    p = relative_integer(p);
    if (p == kFail) return kFail;
    // The fraction digits may be empty, so "1." is a number. An exponent is taken only when a
    // valid signed integer follows, so "2e" ends after the 2.
    if (at(p) == '.') {
      ++p;
      while (has(p) && is_digit(text_[p])) ++p;
    }
    if (at(p) == 'e' || at(p) == 'E') {
      if (const auto e = relative_integer(p + 1); e != kFail) p = e;
    }
    return p;
  }
  // A quoted text (the value without its quotes), an identifier-shaped word, or a number.
  std::size_t value(std::size_t p, std::string_view& out) const {
    if (at(p) == '"') {
      // The value ends at the next quote, with no escapes. An unclosed quote fails, because
      // neither identifier nor number accepts '"'.
      const auto close = text_.find('"', p + 1);
      if (close != std::string_view::npos) {
        out = text_.substr(p + 1, close - p - 1);
        return close + 1;
      }
    }
    // The identifier is tried first, so a word such as "true" is taken as an identifier-shaped
    // value.
    std::size_t e = identifier(p);
    if (e == kFail) e = number(p);
    if (e == kFail) return kFail;
    out = text_.substr(p, e - p);
    return e;
  }
  // key = value, or failing that a positional value.
  std::size_t metric_option(std::size_t p, ComposedIdentifier& out) const {
    // Whitespace may surround '='. If there is no '=', or the value after it fails, parsing
    // restarts at p and the key itself is read as a positional value.
    if (const auto key_end = identifier(p); key_end != kFail) {
      const auto eq = whitespace(key_end);
      if (at(eq) == '=') {
        std::string_view v;
        if (const auto e = value(whitespace(eq + 1), v); e != kFail) {
          out.named.emplace_back(text_.substr(p, key_end - p), v);
          return e;
        }
      }
    }
    std::string_view v;
    const auto e = value(p, v);
    if (e != kFail) out.positional.push_back(v);
    return e;
  }

  // ---- structural rules: record their failures ----

  std::size_t metric_options(std::size_t start, ComposedIdentifier& out) {
    // Every failure of the block also names the block itself at its start, beside the inner cause.
    const auto fail = [&] {
      mark(start, kMetricOptions);
      return kFail;
    };
    if (at(start) != ':' || at(start + 1) != '{') {
      mark(start, kOptionsOpen);
      return fail();
    }
    std::size_t p = whitespace(start + 2);
    // A failed first option is only recorded, not fatal, so ":{}" and ":{ }" parse as an empty
    // options block.
    if (const auto first = metric_option(p, out); first == kFail) {
      mark(p, kMetricOption);
    } else {
      p = first;
      while (true) {
        const auto sep = whitespace(p);
        if (at(sep) != ',') {
          // This is recorded even when the block succeeds, so an error at this spot can list ','
          // beside '}'.
          mark(sep, kSeparator);
          break;
        }
        const auto next_start = whitespace(sep + 1);
        const auto next = metric_option(next_start, out);
        if (next == kFail) {
          mark(next_start, kMetricOption);
          break;
        }
        p = next;
      }
    }
    p = whitespace(p);
    if (at(p) != '}') {
      mark(p, kEndOfOption);
      return fail();
    }
    return p + 1;
  }

  std::size_t composed(std::size_t start, bool star, ComposedIdentifier& out) {
    std::size_t p = start;
    // The '@' is optional and is not stored in any component.
    if (at(p) == '@') ++p;
    const auto first = component(p, star);
    if (first == kFail) {
      // With a leading '@', the two marks fall at different offsets and only the furthest
      // survives.
      mark(p, kComposedIdentifier);
      mark(start, kComposedIdentifier);
      return kFail;
    }
    out.components.push_back(text_.substr(p, first - p));
    p = first;
    while (at(p) == '.') {
      const auto next = component(p + 1, star);
      // A '.' that no component follows ends the list and stays unconsumed, so the parse fails
      // later with EOF or an arrow expected there.
      if (next == kFail) break;
      out.components.push_back(text_.substr(p + 1, next - p - 1));
      p = next;
    }
    // Options are optional: a failed attempt leaves no options (and only its recorded failures).
    ComposedIdentifier options;
    // A missing ":{" still records failures at p. For "a.b!" the error is at 1:4, expecting one of
    // "\":{\"", EOF and metric options.
    if (const auto e = metric_options(p, options); e != kFail) {
      out.positional = std::move(options.positional);
      out.named = std::move(options.named);
      p = e;
    }
    return p;
  }

  std::size_t mapping_rule(std::size_t start, std::pair<ComposedIdentifier, ComposedIdentifier>& out) {
    const auto fail = [&] {
      mark(start, kMapping);
      return kFail;
    };
    // Stars are accepted on both sides of a mapping.
    auto p = composed(start, true, out.first);
    if (p == kFail) return fail();
    p = whitespace(p);
    // Whitespace is allowed on both sides of the arrow.
    if (at(p) != '-' || at(p + 1) != '>') {
      mark(p, kArrow);
      return fail();
    }
    p = composed(whitespace(p + 2), true, out.second);
    if (p == kFail) return fail();
    return p;
  }

  std::string_view text_;
  bool recorded_ = false;
  std::size_t furthest_ = 0;
  std::vector<std::string_view> expected_;
};

void append_list(std::string& out, const std::vector<std::string_view>& items) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += ", ";
    types::append_debug_quoted(out, items[i]);
  }
  out.push_back(']');
}

}  // namespace

tl::expected<ComposedIdentifier, ComposedIdentifierError> ComposedIdentifier::parse(std::string_view text) {
  return Parser(text).whole(false);
}

tl::expected<ComposedIdentifier, ComposedIdentifierError> ComposedIdentifier::parse_with_star(std::string_view text) {
  return Parser(text).whole(true);
}

tl::expected<std::pair<ComposedIdentifier, ComposedIdentifier>, ComposedIdentifierError>
ComposedIdentifier::parse_mapping(std::string_view text) {
  return Parser(text).mapping();
}

// The '@' is not written back. Positional values come before named ones whatever the input order,
// and every value is quoted, so an unquoted 1.5 comes back as "1.5".
std::string ComposedIdentifier::to_text() const {
  std::string out;
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i != 0) out.push_back('.');
    out += components[i];
  }
  if (positional.empty() && named.empty()) return out;
  out += ":{";
  bool first = true;
  const auto separator = [&] {
    if (!first) out += ", ";
    first = false;
  };
  for (const auto& v : positional) {
    separator();
    out.push_back('"');
    out += v;
    out.push_back('"');
  }
  // The stable sort orders named options by key, on a copy so the object is unchanged. Repeated
  // keys keep their input order.
  auto sorted = named;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, v] : sorted) {
    separator();
    out += key;
    out += "=\"";
    out += v;
    out.push_back('"');
  }
  out.push_back('}');
  return out;
}

std::string ComposedIdentifier::debug() const {
  std::string out = "ComposedIdentifier { components: ";
  append_list(out, components);
  out += ", positional: ";
  append_list(out, positional);
  out += ", named: [";
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i != 0) out += ", ";
    out.push_back('(');
    types::append_debug_quoted(out, named[i].first);
    out += ", ";
    types::append_debug_quoted(out, named[i].second);
    out.push_back(')');
  }
  out += "] }";
  return out;
}

std::string ComposedIdentifierError::display_of(const Syntax& s) {
  std::string expected;
  // An empty list happens only when no failure was recorded.
  if (s.expected.empty()) {
    expected = "<unreported>";
  } else if (s.expected.size() == 1) {
    expected = s.expected[0];
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < s.expected.size(); ++i) {
      if (i != 0) expected += ", ";
      expected += s.expected[i];
    }
  }
  return fmt::format("Syntax Error: error at {}:{}: expected {}", s.line, s.column, expected);
}

std::string ComposedIdentifierError::debug_of(const Parse& p) { return "Parse(" + types::debug_quoted(p.message) + ")"; }

std::string ComposedIdentifierError::debug_of(const Syntax& s) {
  // The doubled braces are fmt's escape for literal braces.
  std::string out = fmt::format("Syntax {{ line: {}, column: {}, offset: {}, expected: ", s.line, s.column, s.offset);
  append_list(out, s.expected);
  out += " }";
  return out;
}

}  // namespace corvane::composed_identifier
