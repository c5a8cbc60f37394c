/*
 * Hands out one token per value of a Content tree: next() turns the pending node into a token, and
 * seq_next or next_key point the pending slot at the child that the following next() returns. A
 * container's node pointer, index and length travel in its token, so nested reads need no stack in
 * the reader. last_ is the node most recently handed out, and error() tags messages with its YAML
 * position when it has one. The root Content must outlive the reader and every token taken from
 * it, since pending_, last_ and token nodes point into it.
 */
#pragma once

#include <algorithm>

#include "records/codec.h"
#include "records/content.h"

namespace corvane::records {

// Reads records from buffered content (YAML texts, Python values turned into content,
// untagged and internally tagged enums, flattened fields). The cursors live in the tokens, so
// the reader itself only remembers the value to hand out next.
class ContentReader {
 public:
  explicit ContentReader(const Content& root, ReadOptions options = {}) : pending_(&root), options_(options) {}

  Result<Token> next() {
    const Content* c = pending_;
    // A second next() with no seq_next or next_key in between finds pending_ cleared and reports
    // EOF.
    if (c == nullptr) return fail(Error(ErrorKind::Eof, "EOF while parsing a value"));
    pending_ = nullptr;
    last_ = c;
    Token t;
    switch (c->kind()) {
      case Content::Kind::Null: t.kind = Tok::Null; break;
      case Content::Kind::Bool: t.kind = Tok::Bool; t.boolean = *c->get<bool>(); break;
      case Content::Kind::U64: t.kind = Tok::UInt; t.u = *c->get<uint64_t>(); break;
      case Content::Kind::I64: {
        int64_t v = *c->get<int64_t>();
        // Non-negative I64 values come out as UInt, the same way the Content constructor stores
        // them, so codecs see one kind for each number.
        if (v >= 0) { t.kind = Tok::UInt; t.u = static_cast<uint64_t>(v); }
        else { t.kind = Tok::NegInt; t.i = v; }
        break;
      }
      case Content::Kind::F64: t.kind = Tok::Float; t.f = *c->get<double>(); break;
      case Content::Kind::String: t.kind = Tok::Str; t.s = *c->get<std::string>(); break;
      case Content::Kind::Bytes: t.kind = Tok::Bytes; t.s = c->get<Content::Bytes>()->data; break;
      case Content::Kind::Seq:
        t.kind = Tok::Seq;
        t.node = c;
        t.len = c->get<Content::Seq>()->size();
        t.len_known = true;
        break;
      case Content::Kind::Map:
        t.kind = Tok::Map;
        t.node = c;
        t.len = c->get<Content::Map>()->size();
        t.len_known = true;
        break;
    }
    return t;
  }

  Result<bool> seq_next(Token& seq) {
    const auto& s = *static_cast<const Content*>(seq.node)->get<Content::Seq>();
    // Each call moves seq.index one step; after the last element it returns false and leaves
    // pending_ unchanged.
    if (seq.index >= s.size()) return false;
    pending_ = &s[seq.index++];
    return true;
  }
  Result<bool> map_next(Token& map) {
    const auto& m = *static_cast<const Content*>(map.node)->get<Content::Map>();
    // Only tests for a remaining entry; next_key does the advancing.
    return map.index < m.size();
  }
  Result<Token> next_key(Token& map) {
    const auto& m = *static_cast<const Content*>(map.node)->get<Content::Map>();
    // The index is not checked here, so a true map_next must come first. The key token is read at
    // once and the value is left pending, so the caller's next next() returns it.
    const auto& entry = m[map.index++];
    pending_ = &entry.first;
    auto k = next();
    pending_ = &entry.second;
    return k;
  }
  // Nothing to consume: children are reached only through their container token's index, and
  // skip_value just drops the pending value.
  Status skip(Token&) { return {}; }
  Status skip_value() {
    pending_ = nullptr;
    return {};
  }

  Error error(Error e) {
    if (last_ != nullptr && last_->position) e.at(*last_->position);
    return e;
  }
  Error invalid_type(const Token& t, std::string_view expected, Want) {
    return error(Error::invalid_type(describe_token(t, "unit value"), expected));
  }
  Error utf8_error(const Token& t) {
    return error(Error(ErrorKind::InvalidUtf8, "string found to be invalid utf8: " + utf8_check(t.s).value_or("")));
  }
  Status end_record_seq(Token& seq, size_t n) {
    // Passes once index has reached len; otherwise, for example three elements for a record of
    // two, it fails with invalid_length naming len and n.
    if (seq.index >= seq.len) return {};
    return fail(error(Error::invalid_length(
        seq.len, std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence"))));
  }
  size_t size_hint(const Token& t, size_t element_size) const {
    // Caps a reservation at about 1 MiB of elements: a len of 5 gives 5, while a len of 10^9 with
    // 16-byte elements gives 65536.
    return std::min<uint64_t>(t.len, (uint64_t{1} << 20) / std::max<size_t>(element_size, 1));
  }
  const ReadOptions& options() const { return options_; }
  static constexpr bool human_readable() { return true; }

 private:
  const Content* pending_;
  const Content* last_ = nullptr;
  ReadOptions options_;
};

// Reads a T from buffered content.
template <class T>
Result<T> from_content(const Content& c, ReadOptions options = {}) {
  ContentReader r(c, options);
  // out is value-initialized before the read; on failure only the error is returned.
  T out{};
  if (auto st = read_value(r, out); !st) return fail(std::move(st.error()));
  return out;
}

}  // namespace corvane::records
