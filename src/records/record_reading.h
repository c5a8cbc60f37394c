#pragma once

// The part of reading a record that does not depend on the record's type, compiled once per
// reader in record_reading.cc (JSON, MessagePack, buffered content and the dynamic interface). A record codec hands over its shape (names, positions, flags of
// its fields, all constant data) and one reading function per field; the loops over a map's
// keys or a sequence's elements, the duplicate, unknown and missing field checks and every
// error text live here. Only the per-field functions are instantiated per record, so a record
// costs one small function per field and format instead of a copy of the whole reader.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "records/codec.h"
#include "records/content.h"

namespace corvane::records {

class JsonReader;
class MsgpackReader;
class ContentReader;
class DynamicReader;

enum FieldFlag : uint8_t {
  kFieldDefault = 1,  // may be missing (map) or left out at the end (sequence); keeps T{}'s value
  kFieldSkip = 2,     // never read nor written
  kFieldFlatten = 4,  // its keys stand in the enclosing map
  kFieldOptional = 8, // set by the codec for members read by an optional's codec: missing reads as null
};

// What the shared reading code knows of a record: arrays of `count` entries, one per field in
// declaration order.
struct RecordShape {
  std::string_view name;           // type name for error texts
  const std::string_view* names;
  const std::string_view* aliases; // empty when the field has none
  const int* positions;            // position in the sequence form, -1 for none
  const uint8_t* flags;            // FieldFlag bits
  size_t count;
  size_t positional;               // fields with a position
  bool deny_unknown;
  bool has_flatten;

  bool readable(size_t i) const { return (flags[i] & (kFieldSkip | kFieldFlatten)) == 0; }
};

// Reads field i of the record at `out` from the value whose head is `t`.
template <class R>
using FieldReadFn = Status (*)(R& r, Token& t, void* out);

// The field a key names (its name, then the first alias), or -1; skipped and flattened fields
// have no key of their own.
int match_field_name(const RecordShape& s, std::string_view key);

// A whole record without flattened fields: a map, a sequence, or a binary value taken as the
// sequence of its bytes.
template <class R>
Status read_record(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out);

// The entries of a record's map; keys for no field go to `leftovers` when the record has
// flattened fields (else they are skipped). `seen` gets one bit per field read.
template <class R>
Status read_record_entries(R& r, Token& t, const RecordShape& s, const FieldReadFn<R>* fields, void* out,
                           uint64_t& seen, Content::Map* leftovers);

// After the entries: fields not seen read as null when optional, keep their value when
// defaulted, and otherwise fail with the first missing field in declaration order.
template <class R>
Status finish_record_fields(R& r, const RecordShape& s, const FieldReadFn<R>* fields, void* out, uint64_t seen);

// A record with flattened fields met something other than a map.
template <class R>
Status record_not_a_map(R& r, Token& t, const RecordShape& s);

// With unknown keys denied: the first left-over entry no flattened field took.
template <class R>
Status deny_leftovers(R& r, const Content::Map& leftovers, const std::vector<bool>& used);

}  // namespace corvane::records
