#pragma once

// The shared shape of pool action payloads: {"name": <variant>, "args": {...}} in either key
// order, or the two-element sequence [name, args]. The arguments are read once the name is known;
// when "args" comes first it is buffered and read afterwards, so both orders give the same result.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "records/codec.h"
#include "records/content.h"
#include "records/content_reader.h"
#include "records/error.h"
#include "records/token.h"

namespace corvane::uniswap_v3::actions::action_form {

using records::Content;
using records::Error;
using records::Result;
using records::Status;
using records::Tok;
using records::Token;
using records::fail;

// Text of a key or name for messages; invalid UTF-8 shown with replacement characters.
std::string lossy_text(std::string_view bytes);

// Identifier rules: a text or byte string equal to a name, or the variant index.
template <class R, size_t N>
Result<int> match_identifier(R& r, const Token& t, const std::array<std::string_view, N>& names) {
  if (t.kind == Tok::Str || t.kind == Tok::Bytes) {
    for (size_t i = 0; i < N; ++i)
      if (names[i] == t.s) return static_cast<int>(i);
    const std::string shown = lossy_text(t.s);
    return fail(r.error(Error::unknown_variant(shown, names.data(), N)));
  }
  if (t.kind == Tok::UInt) {
    if (t.u < N) return static_cast<int>(t.u);
    return fail(r.error(Error::invalid_value(records::describe_uint(t.u),
                                             "variant index 0 <= i < " + std::to_string(N))));
  }
  return fail(r.invalid_type(t, "variant identifier", records::Want::Other));
}

// The value of "name" in the map form: a data-less variant, as a text or as {name: null}.
template <class R, size_t N>
Result<int> read_unit_name(R& r, Token& t, const std::array<std::string_view, N>& names) {
  if (t.kind == Tok::Str) {
    if (!t.utf8_ok) return fail(r.utf8_error(t));
    return match_identifier(r, t, names);
  }
  if (t.kind != Tok::Map) return fail(r.invalid_type(t, "string or map", records::Want::Other));
  auto more = r.map_next(t);
  if (!more) return fail(std::move(more.error()));
  if (!*more) return fail(r.error(Error::invalid_value("map", "map with a single key")));
  auto kt = r.next_key(t);
  if (!kt) return fail(std::move(kt.error()));
  auto idx = match_identifier(r, *kt, names);
  if (!idx) return idx;
  auto vt = r.next();
  if (!vt) return fail(std::move(vt.error()));
  if (vt->kind != Tok::Null) return fail(r.invalid_type(*vt, "unit", records::Want::Other));
  auto end = r.map_next(t);
  if (!end) return fail(std::move(end.error()));
  if (*end) return fail(r.error(Error::invalid_value("map", "map with a single key")));
  return idx;
}

// Skips the rest of an entry whose key was not wanted.
template <class R>
Status skip_entry(R& r, Token& key) {
  if (key.is_container())
    if (auto st = r.skip(key); !st) return st;
  return r.skip_value();
}

// Reads an action. `Form` supplies:
//   static constexpr std::array<std::string_view, 4> kNames;
//   static constexpr std::string_view kEnumName;
//   template <class R> static Status read_args(R&, Token&, int variant, Out&);
template <class Form, class R, class Out>
Status read_action(R& r, Token& t, Out& out) {
  // Built only when an error needs it: reading must not allocate on the common path.
  auto expecting = [] { return "adjacently tagged enum " + std::string(Form::kEnumName); };
  if (t.kind == Tok::Map) {
    int name = -1;
    bool have_args = false;
    bool buffered = false;
    Content args;
    for (;;) {
      auto more = r.map_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      auto kt = r.next_key(t);
      if (!kt) return fail(std::move(kt.error()));
      int which = -1;  // 0 name, 1 args
      if (kt->kind == Tok::Str || kt->kind == Tok::Bytes) {
        if (kt->s == "name") which = 0;
        else if (kt->s == "args") which = 1;
      } else if (kt->kind == Tok::UInt && kt->u < 2) {
        which = static_cast<int>(kt->u);
      }
      if (which < 0) {
        if (auto st = skip_entry(r, *kt); !st) return st;
        continue;
      }
      if (which == 0) {
        if (name >= 0) return fail(r.error(Error::duplicate_field("name")));
        auto vt = r.next();
        if (!vt) return fail(std::move(vt.error()));
        auto idx = read_unit_name(r, *vt, Form::kNames);
        if (!idx) return fail(std::move(idx.error()));
        name = *idx;
        if (buffered) {
          records::ContentReader cr(args, r.options());
          auto at = cr.next();
          if (!at) return fail(r.error(std::move(at.error())));
          if (auto st = Form::read_args(cr, *at, name, out); !st) return fail(r.error(std::move(st.error())));
          have_args = true;
        }
        continue;
      }
      if (have_args || buffered) return fail(r.error(Error::duplicate_field("args")));
      auto vt = r.next();
      if (!vt) return fail(std::move(vt.error()));
      if (name >= 0) {
        if (auto st = Form::read_args(r, *vt, name, out); !st) return st;
        have_args = true;
      } else {
        if (auto st = records::read_content(r, *vt, args); !st) return st;
        buffered = true;
      }
    }
    if (name < 0) return fail(r.error(Error::missing_field("name")));
    if (!have_args) return fail(r.error(Error::missing_field("args")));
    return {};
  }
  if (t.kind == Tok::Seq) {
    auto more = r.seq_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(r.error(Error::invalid_length(0, expecting())));
    auto nt = r.next();
    if (!nt) return fail(std::move(nt.error()));
    if (nt->kind == Tok::Str && !nt->utf8_ok) return fail(r.utf8_error(*nt));
    auto idx = match_identifier(r, *nt, Form::kNames);
    if (!idx) return fail(std::move(idx.error()));
    more = r.seq_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return fail(r.error(Error::invalid_length(1, expecting())));
    auto at = r.next();
    if (!at) return fail(std::move(at.error()));
    if (auto st = Form::read_args(r, *at, *idx, out); !st) return st;
    uint64_t count = 2;
    for (;;) {
      more = r.seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (!*more) break;
      ++count;
      if (auto st = r.skip_value(); !st) return st;
    }
    if (count > 2) return fail(r.error(Error::invalid_length(count, "2 elements in sequence")));
    return {};
  }
  return fail(r.invalid_type(t, expecting(), records::Want::Other));
}

// Reads one value of type T from buffered content with codec C.
template <class C, class T>
Status read_content_value(const Content& c, T& out, const records::ReadOptions& options) {
  records::ContentReader cr(c, options);
  auto t = cr.next();
  if (!t) return fail(std::move(t.error()));
  return C::read(cr, *t, out);
}

// A key of buffered content as text (text or byte-string keys), or null.
inline const std::string* key_text(const Content& key) {
  if (const auto* s = key.get<std::string>()) return s;
  if (const auto* b = key.get<Content::Bytes>()) return &b->data;
  return nullptr;
}

}  // namespace corvane::uniswap_v3::actions::action_form
