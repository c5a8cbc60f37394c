/*
 * Reads a record's fields from any of four readers using only the record's constant shape and one
 * read function per field, so the format loops and error texts exist once per reader. read_record
 * looks at the head token and dispatches to a map, sequence or binary-bytes reader. The map path
 * runs read_record_entries, which matches each key to a field and records it in a bit mask, then
 * finish_record_fields, which checks that mask for absent fields. Records with flattened fields
 * call read_record_entries directly with a leftovers map and use deny_leftovers afterwards; the
 * explicit instantiations at the end make these templates available to each reader type.
 */
#include "records/record_reading.h"

#include <string>

#include "records/content_reader.h"
#include "records/dynamic.h"
#include "records/json.h"
#include "records/msgpack.h"

namespace corvane::records {

namespace {

// Expected-type text for type errors, e.g. "expected struct Pair".
std::string record_struct_text(std::string_view name) { return "struct " + std::string(name); }
// Expected text for length errors: Pair with two positional fields gives "struct Pair with 2
// elements"; n == 1 gives the singular "element".
std::string record_length_text(std::string_view name, size_t n) {
  return "struct " + std::string(name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// Returns the field index, not the position, of the first field whose sequence position equals
// pos, or -1; fields with position -1 never match.
int match_field_position(const RecordShape& s, uint64_t pos) {
  for (size_t i = 0; i < s.count; ++i)
    if (s.positions[i] >= 0 && static_cast<uint64_t>(s.positions[i]) == pos) return static_cast<int>(i);
  return -1;
}

// Reads the field's value: the head of the next value, then the field's own function.
template <class R>
Status read_field_value(R& r, const FieldReadFn<R>* fields, size_t i, void* out) {
  auto t = r.next();
  if (!t) return fail(std::move(t.error()));
  return fields[i](r, *t, out);
}

// Passes no leftovers map because read_record serves only records without flattened fields, so the
// flatten branch of read_record_entries is never taken here. Absent fields are checked only after
// every entry, so a key late in the map can still supply a field.
template <class R>
Status read_record_map(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out) {
  uint64_t seen = 0;
  if (auto st = read_record_entries(r, t, s, fields, out, seen, nullptr); !st) return st;
  return finish_record_fields(r, s, fields, out, seen);
}

template <class R>
Status read_record_seq(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out) {
  // Elements are matched to fields in declaration order, skipping skipped and flattened fields;
  // read_count counts the elements consumed and goes into the length error.
  size_t read_count = 0;
  bool ended = false;
  for (size_t i = 0; i < s.count; ++i) {
    if (!s.readable(i)) continue;
    // Once seq_next has reported the end it is not called again; every remaining readable field
    // must then be defaulted.
    if (!ended) {
      auto more = r.seq_next(t);
      if (!more) return fail(std::move(more.error()));
      if (*more) {
        ++read_count;
        if (auto st = read_field_value(r, fields, i, out); !st) return st;
        continue;
      }
      ended = true;
    }
    if (s.flags[i] & kFieldDefault) continue;
    // Example: Pair with two required fields and input [1]: a takes the element, seq_next reports
    // the end at b, and the error reads "invalid length 1, expected struct Pair with 2 elements".
    return fail(r.error(Error::invalid_length(read_count, record_length_text(s.name, s.positional))));
  }
  // An early end has already consumed the sequence's close, so end_record_seq runs only when every
  // field found an element; it handles elements beyond the fields, which the tests show as "array
  // had incorrect length" in MessagePack and "trailing characters" in JSON.
  if (ended) return {};
  return r.end_record_seq(t, s.positional);
}

// A binary value is taken as the sequence of its bytes (MessagePack).
template <class R>
Status read_record_bytes(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out) {
  // t.s holds the binary value's bytes, and at is the index of the next unread byte.
  std::string_view bytes = t.s;
  size_t at = 0;
  for (size_t i = 0; i < s.count; ++i) {
    if (!s.readable(i)) continue;
    if (at >= bytes.size()) {
      if (s.flags[i] & kFieldDefault) continue;
      return fail(r.error(Error::invalid_length(bytes.size(), record_length_text(s.name, s.positional))));
    }
    // Each byte becomes a made-up UInt token whose value and marker are both the byte, so the
    // field's function reads it like an integer element.
    Token b;
    b.kind = Tok::UInt;
    b.u = static_cast<unsigned char>(bytes[at]);
    b.marker = static_cast<uint8_t>(b.u);
    ++at;
    // A byte of a binary value is a bare integer, never an option.
    if (s.flags[i] & kFieldOptional) return fail(r.invalid_type(b, "option", Want::Other));
    if (auto st = fields[i](r, b, out); !st) return st;
  }
  // Bytes left after the last field are an error naming the positional count; an empty value
  // against required fields fails earlier with length 0.
  if (at < bytes.size())
    return fail(r.error(Error(ErrorKind::LengthMismatch,
                              "array had incorrect length, expected " + std::to_string(s.positional))));
  return {};
}

}  // namespace

// Names are searched across all fields first, so a name wins over another field's alias, and a
// name that belongs to a skipped or flattened field returns -1 without trying aliases. Empty
// aliases never match.
int match_field_name(const RecordShape& s, std::string_view key) {
  for (size_t i = 0; i < s.count; ++i)
    if (s.names[i] == key) return s.readable(i) ? static_cast<int>(i) : -1;
  for (size_t i = 0; i < s.count; ++i)
    if (s.readable(i) && !s.aliases[i].empty() && s.aliases[i] == key) return static_cast<int>(i);
  return -1;
}

template <class R>
Status read_record(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out) {
  // Map, sequence and binary forms each read the record; any other head is a type error naming
  // "struct <name>".
  switch (t.kind) {
    case Tok::Map: return read_record_map(r, t, s, fields, out);
    case Tok::Seq: return read_record_seq(r, t, s, fields, out);
    case Tok::Bytes: return read_record_bytes(r, t, s, fields, out);
    // A string whose bytes are not valid UTF-8 reports the UTF-8 error in place of the type error.
    case Tok::Str:
      if (!t.utf8_ok) return fail(r.utf8_error(t));
      [[fallthrough]];
    default: return fail(r.invalid_type(t, record_struct_text(s.name), Want::Other));
  }
}

template <class R>
Status record_not_a_map(R& r, Token& t, const RecordShape& s) {
  // The same error choice as read_record's fallback, for records whose only accepted form is a
  // map.
  if (t.kind == Tok::Str && !t.utf8_ok) return fail(r.utf8_error(t));
  return fail(r.invalid_type(t, record_struct_text(s.name), Want::Other));
}

template <class R>
Status read_record_entries(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out,
                           uint64_t& seen, Content::Map* leftovers) {
  // Each turn handles one entry: its key is read, then its value is read into a field, kept in
  // leftovers or skipped, so the reader always stands at the next entry. The map's end returns
  // success; absent fields are left to finish_record_fields.
  for (;;) {
    auto more = r.map_next(t);
    if (!more) return fail(std::move(more.error()));
    if (!*more) return {};
    auto kt = r.next_key(t);
    if (!kt) return fail(std::move(kt.error()));
    int idx = -1;
    switch (kt->kind) {
      case Tok::Str:
      // Text and binary keys both go through name matching, so a binary key holding "a" names
      // field a.
      case Tok::Bytes: idx = match_field_name(s, kt->s); break;
      case Tok::UInt:
        // MessagePack's signed families never name a field, even with a value >= 0.
        if (kt->marker >= 0xd0 && kt->marker <= 0xd3)
          return fail(r.invalid_type(*kt, "field identifier", Want::Other));
        // A record with flattened fields has no positional layout: an integer key is one of
        // the keys left over for the flattened fields.
        if (s.has_flatten) break;
        // An unsigned key names the field at that sequence position: for Pair, keys 0 and 1 read a
        // and b.
        idx = match_field_position(s, kt->u);
        if (idx < 0 && s.deny_unknown)
          return fail(r.error(Error::invalid_value(describe_uint(kt->u),
                                                   "field index 0 <= i < " + std::to_string(s.positional))));
        break;
      default: return fail(r.invalid_type(*kt, "field identifier", Want::Other));
    }
    if (idx < 0) {
      if (s.has_flatten) {
        auto& entry = leftovers->emplace_back();
        if (auto st = read_content(r, *kt, entry.first); !st) return st;
        auto vt = r.next();
        if (!vt) return fail(std::move(vt.error()));
        if (auto st = read_content(r, *vt, entry.second); !st) return st;
        continue;
      }
      // With deny_unknown, unknown integer keys have already failed above, so this check covers
      // text and binary keys. Otherwise the whole value is skipped, nested containers included.
      if (s.deny_unknown && kt->kind != Tok::UInt) return fail(r.error(Error::unknown_field(kt->s, s.names, s.count)));
      if (auto st = r.skip_value(); !st) return st;
      continue;
    }
    // seen holds one bit per field index in a 64-bit mask. The duplicate check comes before the
    // value is read, so a JSON duplicate is reported just after the repeated key.
    uint64_t bit = uint64_t{1} << idx;
    if (seen & bit) return fail(r.error(Error::duplicate_field(s.names[static_cast<size_t>(idx)])));
    seen |= bit;
    if (auto st = read_field_value(r, fields, static_cast<size_t>(idx), out); !st) return st;
  }
}

template <class R>
Status finish_record_fields(R& r, const RecordShape& s, const FieldReadFn<R>* fields, void* out, uint64_t seen) {
  // Declaration order decides which absent field is reported first. Defaulted fields are tested
  // before optional ones, so a field with both flags keeps its value instead of being set to null.
  for (size_t i = 0; i < s.count; ++i) {
    if (!s.readable(i) || (seen & (uint64_t{1} << i)) || (s.flags[i] & kFieldDefault)) continue;
    if (s.flags[i] & kFieldOptional) {
      // An optional's codec reads null as nullopt without touching the reader.
      Token null_token;
      if (auto st = fields[i](r, null_token, out); !st) return st;
      continue;
    }
    return fail(r.error(Error::missing_field(s.names[i])));
  }
  return {};
}

template <class R>
Status deny_leftovers(R& r, const Content::Map& leftovers, const std::vector<bool>& used) {
  // used[i] marks whether a flattened field took entry i, so used needs at least as many entries
  // as leftovers. Only the first untaken entry is reported: a text key by name, any other kind
  // with a fixed message.
  for (size_t i = 0; i < leftovers.size(); ++i) {
    if (used[i]) continue;
    const Content& k = leftovers[i].first;
    if (const auto* s = k.get<std::string>()) return fail(r.error(Error::unknown_field_bare(*s)));
    return fail(r.error(Error::custom("unexpected map key")));
  }
  return {};
}

// The templates are defined only in this file, so each reader type must be listed here for its
// calls to link; the helpers in the anonymous namespace are instantiated through read_record.
#define CORVANE_RECORD_READING(R)                                                                              \
  template Status read_record<R>(R&, Token&, const RecordShape&, const FieldReadFn<R>*, void*);               \
  template Status read_record_entries<R>(R&, Token&, const RecordShape&, const FieldReadFn<R>*, void*,         \
                                         uint64_t&, Content::Map*);                                           \
  template Status finish_record_fields<R>(R&, const RecordShape&, const FieldReadFn<R>*, void*, uint64_t);    \
  template Status record_not_a_map<R>(R&, Token&, const RecordShape&);                                        \
  template Status deny_leftovers<R>(R&, const Content::Map&, const std::vector<bool>&);
CORVANE_RECORD_READING(JsonReader)
CORVANE_RECORD_READING(MsgpackReader)
CORVANE_RECORD_READING(ContentReader)
CORVANE_RECORD_READING(DynamicReader)
#undef CORVANE_RECORD_READING

}  // namespace corvane::records
