#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane::records {

// Kind of the value a reader found.
enum class Tok : uint8_t {
  Null,
  Bool,
  UInt,      // non-negative integer
  NegInt,    // negative integer
  Float,
  Str,
  Bytes,     // binary value (MessagePack)
  Seq,       // sequence opened; elements follow through seq_next()
  Map,       // map opened; entries follow through map_next()/next_key()
  Ext,       // MessagePack extension value (already consumed)
  Reserved,  // MessagePack 0xc1
};

// What a codec wanted when it met a value of the wrong kind. MessagePack names the marker
// instead of describing the value when a scalar was wanted and a container or string came.
enum class Want : uint8_t { Number, Bool, Other };

// The head of one value, as handed from a reader to a codec. Text and bytes are views into
// the input or into the reader's scratch buffer: valid until the reader's next call.
struct Token {
  Tok kind = Tok::Null;
  bool boolean = false;
  bool utf8_ok = true;     // Str only: false when the bytes are not UTF-8 (MessagePack)
  bool len_known = false;  // Seq/Map: whether `len` is the declared count
  uint8_t marker = 0;      // MessagePack marker byte, for "wrong msgpack marker" texts
  uint64_t u = 0;          // UInt value
  int64_t i = 0;           // NegInt value
  double f = 0.0;          // Float value
  std::string_view s;      // Str / Bytes; numbers of a JSON text: the number as written
  uint64_t len = 0;        // Seq/Map: declared count, or elements seen so far when unknown
  uint64_t index = 0;      // Seq/Map cursor kept by the reader
  const void* node = nullptr;  // reader-private cursor (buffered content)

  bool is_container() const { return kind == Tok::Seq || kind == Tok::Map; }
};

// How a value is written into a text error ("integer `5`", "string \"a\"", "sequence").
// `null_text` differs between formats: "null" in JSON, "unit value" elsewhere.
std::string describe_token(const Token& t, std::string_view null_text);

}  // namespace corvane::records
