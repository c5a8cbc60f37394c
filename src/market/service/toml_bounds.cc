#include "market/service/toml_bounds.h"

#include <fmt/format.h>

namespace corvane::market::service {

namespace {

bool is_bare_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<std::string> run() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '#') {
        while (i_ < text_.size() && text_[i_] != '\n') advance();
        end_chain();
      } else if (c == '"' || c == '\'') {
        const Position at = position_;
        skip_string(c);
        if (token(at)) return fault_;
      } else if (is_bare_key_char(c)) {
        const Position at = position_;
        while (i_ < text_.size() && is_bare_key_char(text_[i_])) advance();
        if (token(at)) return fault_;
      } else if (c == '.') {
        // A dot joins the next token to the key; a dot that follows no token starts nothing.
        if (in_chain_ && !after_dot_) after_dot_ = true;
        else end_chain();
        advance();
      } else if (c == ' ' || c == '\t') {
        advance();
      } else if (c == '[' || c == '{') {
        end_chain();
        if (++depth_ > kMaxTomlNesting) {
          return fmt::format("arrays, tables and inline tables nested more than {} deep at line {} column {}",
                             kMaxTomlNesting, position_.line, position_.column);
        }
        advance();
      } else {
        if ((c == ']' || c == '}') && depth_ > 0) --depth_;
        end_chain();
        advance();
      }
    }
    return std::nullopt;
  }

 private:
  struct Position {
    std::size_t line = 1;
    std::size_t column = 1;
  };

  void advance() {
    const char c = text_[i_++];
    if (c == '\n') {
      ++position_.line;
      position_.column = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++position_.column;  // columns count characters, not the continuation bytes of UTF-8
    }
  }

  bool at(std::string_view s) const { return text_.substr(i_, s.size()) == s; }

  // Past a basic ("...", """...""") or literal ('...', '''...''') string; an unterminated one
  // runs to the end of its line (single) or of the text (multi-line), where the parser fails.
  void skip_string(char quote) {
    const std::string triple(3, quote);
    const bool multi = at(triple);
    for (std::size_t k = 0; k < (multi ? 3 : 1); ++k) advance();
    while (i_ < text_.size()) {
      if (multi && at(triple)) {
        for (int k = 0; k < 3; ++k) advance();
        return;
      }
      const char c = text_[i_];
      if (!multi && c == '\n') return;
      advance();
      if (c == quote && !multi) return;
      if (c == '\\' && quote == '"' && i_ < text_.size()) advance();
    }
  }

  // A bare or quoted token: the next part of the current key after a dot, else a new key.
  bool token(Position at) {
    if (in_chain_ && after_dot_) {
      ++parts_;
    } else {
      parts_ = 1;
      chain_start_ = at;
    }
    in_chain_ = true;
    after_dot_ = false;
    if (parts_ <= kMaxTomlKeyParts) return false;
    fault_ = fmt::format("key of more than {} parts at line {} column {}", kMaxTomlKeyParts, chain_start_.line,
                         chain_start_.column);
    return true;
  }

  void end_chain() {
    in_chain_ = false;
    after_dot_ = false;
  }

  std::string_view text_;
  std::size_t i_ = 0;
  Position position_;
  std::size_t depth_ = 0;
  bool in_chain_ = false;
  bool after_dot_ = false;
  std::size_t parts_ = 0;
  Position chain_start_;
  std::string fault_;
};

}  // namespace

std::optional<std::string> toml_bounds_fault(std::string_view text) { return Scanner(text).run(); }

}  // namespace corvane::market::service
