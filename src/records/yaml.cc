#include "records/yaml.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

namespace corvane::records {

namespace {

Position to_position(const YAML::Mark& m) {
  return Position{static_cast<uint32_t>(m.line + 1), static_cast<uint32_t>(m.column + 1)};
}

bool all_of(std::string_view s, size_t from, bool (*pred)(char)) {
  if (from >= s.size()) return false;
  for (size_t i = from; i < s.size(); ++i)
    if (!pred(s[i])) return false;
  return true;
}
bool is_dec(char c) { return c >= '0' && c <= '9'; }
bool is_oct(char c) { return c >= '0' && c <= '7'; }
bool is_hex(char c) { return is_dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_float_text(std::string_view s) {
  // [-+]? ( \.[0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < n && is_dec(s[i])) ++i, ++int_digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_dec(s[i])) ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '-' || s[i] == '+')) ++i;
    size_t e = 0;
    while (i < n && is_dec(s[i])) ++i, ++e;
    if (e == 0) return false;
  }
  return i == n;
}

// Core-schema resolution of a plain scalar.
Content resolve_plain(const std::string& v) {
  if (v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL") return Content();
  if (v == "true" || v == "True" || v == "TRUE") return Content(true);
  if (v == "false" || v == "False" || v == "FALSE") return Content(false);
  std::string_view s = v;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  auto integer = [&](std::string_view digits, int base) -> std::optional<Content> {
    uint64_t u = 0;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u, base);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
    if (!neg) return Content(u);
    if (u == 0) return Content(uint64_t{0});
    if (u <= uint64_t{1} << 63) return Content(u == uint64_t{1} << 63 ? INT64_MIN : -static_cast<int64_t>(u));
    return std::nullopt;
  };
  if (all_of(s, i, is_dec)) {
    if (auto c = integer(s.substr(i), 10)) return *c;
    return Content(std::strtod(v.c_str(), nullptr));
  }
  if (i == 0 && s.size() > 2 && s[0] == '0' && s[1] == 'o' && all_of(s, 2, is_oct)) {
    if (auto c = integer(s.substr(2), 8)) return *c;
  }
  if (i == 0 && s.size() > 2 && s[0] == '0' && s[1] == 'x' && all_of(s, 2, is_hex)) {
    if (auto c = integer(s.substr(2), 16)) return *c;
  }
  std::string_view rest = s.substr(i);
  if (rest == ".inf" || rest == ".Inf" || rest == ".INF")
    return Content(neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  if (i == 0 && (s == ".nan" || s == ".NaN" || s == ".NAN")) return Content(std::numeric_limits<double>::quiet_NaN());
  if (is_float_text(s)) return Content(std::strtod(v.c_str(), nullptr));
  return Content(v);
}

Content resolve_tagged(const std::string& tag, const std::string& v) {
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return Content(v);
  if (tag == "?" || tag.empty()) return resolve_plain(v);
  if (tag == "tag:yaml.org,2002:null" || tag == "tag:yaml.org,2002:bool" || tag == "tag:yaml.org,2002:int" ||
      tag == "tag:yaml.org,2002:float")
    return resolve_plain(v);
  return Content(v);
}

// The parser writes the escapes \N and \_ as the single bytes 0x85 and 0xA0 (their code points'
// Latin-1 values), which are not UTF-8: a stored form would carry them and no reader of ours would
// take it back. Every other byte of a scalar is UTF-8 (the text was checked, the other escapes are
// encoded), so a byte that breaks UTF-8 can only be one of these two; it becomes the UTF-8 of
// U+0085 or U+00A0. Nothing when any other byte breaks it.
std::optional<std::string> encode_latin1_escapes(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 4);
  while (auto fault = utf8_fault(value)) {
    const auto b = static_cast<unsigned char>(value[fault->index]);
    if (b != 0x85 && b != 0xA0) return std::nullopt;
    out.append(value.substr(0, fault->index));
    out.push_back('\xC2');
    out.push_back(static_cast<char>(b));
    value.remove_prefix(fault->index + 1);
  }
  out.append(value);
  return out;
}

// Builds content from parser events. The handler cannot stop the parser, so after the first
// fault it ignores every further event; the limits keep both depth and alias expansion bounded.
class Builder final : public YAML::EventHandler {
 public:
  explicit Builder(YamlLimits limits) : limits_(limits) {}

  void OnDocumentStart(const YAML::Mark& mark) override {
    if (documents_++ == 0) start_ = mark;
  }
  const YAML::Mark& start() const { return start_; }
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    Content c;
    c.position = to_position(mark);
    add(std::move(c), anchor, 1, false);
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    if (failed()) return;
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) return set_error("unknown anchor", mark);
    if (nodes_ + it->second.second > limits_.max_alias_nodes)
      return set_error("alias expansion exceeds the node limit", mark);
    if (stack_.size() + it->second.first.depth > limits_.max_depth) return set_error("recursion limit exceeded", mark);
    add(it->second.first.value, 0, it->second.second, true);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    if (failed()) return;
    std::optional<std::string> encoded;
    if (utf8_check(value)) {
      encoded = encode_latin1_escapes(value);
      if (!encoded) return set_error("scalar is not valid UTF-8 after unescaping", mark);
    }
    Content c = resolve_tagged(tag, encoded ? *encoded : value);
    c.position = to_position(mark);
    add(std::move(c), anchor, 1, false);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(Content(Content::Seq{}), mark, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(Content(Content::Map{}), mark, anchor);
  }
  void OnMapEnd() override { close(); }

  bool failed() const { return error_.has_value(); }
  std::optional<Error>& error() { return error_; }
  Content take() { return std::move(root_); }
  bool has_root() const { return have_root_; }

 private:
  struct Frame {
    Content value;
    YAML::anchor_t anchor;
    size_t nodes_at_start;
    size_t depth;  // depth of the deepest nesting below, for alias checks
    bool have_key = false;
    Content key;
  };
  struct Anchored {
    Content value;
    size_t depth;
  };

  void set_error(const std::string& msg, const YAML::Mark& mark) {
    if (!error_) {
      Error e(ErrorKind::Syntax, msg);
      e.at(to_position(mark));
      error_ = std::move(e);
    }
  }

  void open(Content c, const YAML::Mark& mark, YAML::anchor_t anchor) {
    if (failed()) return;
    if (stack_.size() + 1 > limits_.max_depth) return set_error("recursion limit exceeded", mark);
    ++size_;
    c.position = to_position(mark);
    stack_.push_back(Frame{std::move(c), anchor, size_, 1, false, Content()});
  }

  void close() {
    if (failed()) return;
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    size_t count = size_ - f.nodes_at_start + 1;
    if (f.anchor != 0) anchors_[f.anchor] = {Anchored{f.value, f.depth}, count};
    if (!stack_.empty()) stack_.back().depth = std::max(stack_.back().depth, f.depth + 1);
    place(std::move(f.value));
  }

  // `count`: the values the node holds; `copied`: made by an alias, charged to the budget.
  void add(Content c, YAML::anchor_t anchor, size_t count, bool copied) {
    if (failed()) return;
    size_ += count;
    if (copied) nodes_ += count;
    if (anchor != 0) anchors_[anchor] = {Anchored{c, 0}, count};
    place(std::move(c));
  }

  void place(Content c) {
    if (stack_.empty()) {
      if (documents_ <= 1 && !have_root_) {
        root_ = std::move(c);
        have_root_ = true;
      }
      return;
    }
    Frame& top = stack_.back();
    if (auto* seq = top.value.get<Content::Seq>()) {
      seq->push_back(std::move(c));
    } else if (auto* map = top.value.get<Content::Map>()) {
      if (!top.have_key) {
        top.key = std::move(c);
        top.have_key = true;
      } else {
        map->emplace_back(std::move(top.key), std::move(c));
        top.have_key = false;
      }
    }
  }

  YamlLimits limits_;
  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, std::pair<Anchored, size_t>> anchors_;
  size_t nodes_ = 0;  // values copied by aliases
  size_t size_ = 0;   // all values, for the size of anchored nodes
  int documents_ = 0;
  Content root_;
  bool have_root_ = false;
  std::optional<Error> error_;
  YAML::Mark start_;
};

}  // namespace

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

Position position_of_byte(std::string_view text, size_t at) {
  Position p{1, 1};
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

// The first character outside the printable set of YAML (tab, line feed, carriage return,
// U+0020..U+007E, U+0085, U+00A0..U+D7FF, U+E000..U+FFFD, U+10000 and above), as a byte
// offset; the text is valid UTF-8.
std::optional<size_t> first_unprintable(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return i;
      if (b == 0x7f) return i;
      ++i;
      continue;
    }
    const size_t n = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : 2;
    uint32_t cp = b & (0x7fU >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3fU);
    const bool printable = cp == 0x85 || (cp >= 0xa0 && cp <= 0xd7ff) || (cp >= 0xe000 && cp <= 0xfffd) || cp >= 0x10000;
    if (!printable) return i;
    i += n;
  }
  return std::nullopt;
}

Result<Content> parse_checked(std::string_view text, YamlLimits limits) {
  // The text is UTF-8. Left to itself the parser guesses the encoding from the first bytes and
  // reads a text that begins with a quote and a NUL as UTF-16; a byte-order mark in front makes
  // it read UTF-8, so that its positions count the bytes of this very text.
  const bool has_bom = text.starts_with(kUtf8Bom);
  const size_t skipped = has_bom ? kUtf8Bom.size() : 0;
  std::string stream;
  stream.reserve(text.size() + kUtf8Bom.size());
  if (!has_bom) stream.append(kUtf8Bom);
  stream.append(text);
  std::istringstream in{std::move(stream)};
  Builder builder(limits);
  try {
    YAML::Parser parser(in);
    parser.HandleNextDocument(builder);
    // Anything after the first document is refused rather than silently dropped.
    if (!builder.failed()) {
      Builder rest(limits);
      if (parser.HandleNextDocument(rest)) {
        const auto pos = static_cast<size_t>(std::max(rest.start().pos, 0));
        const size_t at = pos + skipped;
        if (at <= text.size() && text.substr(at).starts_with("---"))
          return fail(Error(ErrorKind::Syntax, "deserializing from YAML containing more than one document is not supported"));
        Error e(ErrorKind::Syntax, "unexpected content after the end of the document");
        e.at(to_position(rest.start()));
        return fail(std::move(e));
      }
    }
  } catch (const YAML::Exception& e) {
    // The library reports its faults (and its own nesting guard) by exceptions; they end here.
    if (!builder.failed()) {
      Error err(ErrorKind::Syntax, e.msg);
      err.at(to_position(e.mark));
      return fail(std::move(err));
    }
  }
  if (builder.failed()) return fail(std::move(*builder.error()));
  if (!builder.has_root()) return Content();
  return builder.take();
}

}  // namespace

Result<Content> parse_yaml(std::string_view text, YamlLimits limits) {
  // Text that is not UTF-8 would pass through into scalars and from there into stored forms
  // that our own readers then refuse; it is refused here, where it enters.
  if (auto bad = utf8_fault(text)) {
    Error e(ErrorKind::InvalidUtf8, std::move(bad->reason));
    e.at(position_of_byte(text, bad->index));
    return fail(std::move(e));
  }
  if (auto at = first_unprintable(text)) {
    Error e(ErrorKind::Syntax, "control characters are not allowed");
    e.at(position_of_byte(text, *at));
    return fail(std::move(e));
  }
  // Whatever the parser throws ends here: a reader of outside input reports, it never aborts.
  try {
    return parse_checked(text, limits);
  } catch (const std::exception& e) {
    return fail(Error(ErrorKind::Syntax, std::string("YAML parser failure: ") + e.what()));
  }
}

}  // namespace corvane::records
