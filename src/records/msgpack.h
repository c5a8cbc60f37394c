#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/codec.h"
#include "records/content.h"
#include "records/error.h"
#include "records/token.h"

namespace corvane::records {

// Records as arrays of their field values (the stored form) or as maps from field names.
enum class MsgpackLayout : uint8_t { Positional, Named };
// Binary: byte-string leaves (addresses, 128-bit integers) as raw bytes; text: as strings.
enum class MsgpackMode : uint8_t { Binary, Text };

// Appends MessagePack bytes with the shortest header and integer forms.
class MsgpackWriter {
 public:
  explicit MsgpackWriter(std::vector<uint8_t>& out, MsgpackLayout layout = MsgpackLayout::Positional,
                         MsgpackMode mode = MsgpackMode::Binary)
      : out_(out), layout_(layout), mode_(mode) {}

  bool human_readable() const { return mode_ == MsgpackMode::Text; }
  MsgpackLayout layout() const { return layout_; }

  void null() { out_.push_back(0xc0); }
  void boolean(bool v) { out_.push_back(v ? 0xc3 : 0xc2); }
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  void str(std::string_view s);
  void bytes(std::string_view b);

  void begin_seq(size_t n) { array_header(n); }
  void end_seq() {}
  void begin_map(size_t n) { map_header(n); }
  void key(std::string_view k) { str(k); }
  void content_key(const Content& k);
  void end_map() {}
  void begin_record(std::string_view, size_t n) {
    if (layout_ == MsgpackLayout::Positional) array_header(n);
    else map_header(n);
  }
  void field(std::string_view name, size_t) {
    if (layout_ == MsgpackLayout::Named) str(name);
  }
  void end_record() {}

  void array_header(size_t n);
  void map_header(size_t n);

 private:
  void put_be(uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
  MsgpackLayout layout_;
  MsgpackMode mode_;
};

// Strict reader over a byte slice: lengths are checked against the bytes that remain before
// anything is reserved; containers and extensions spend a nesting budget of 1024.
class MsgpackReader {
 public:
  explicit MsgpackReader(std::string_view bytes, ReadOptions options = {}) : in_(bytes), options_(options) {}
  MsgpackReader(const std::vector<uint8_t>& bytes, ReadOptions options = {})
      : in_(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options_(options) {}

  Result<Token> next();
  Result<bool> seq_next(Token& seq) {
    if (seq.index < seq.len) {
      ++seq.index;
      return true;
    }
    ++depth_budget_;
    return false;
  }
  Result<bool> map_next(Token& map) { return seq_next(map); }
  Result<Token> next_key(Token&) { return next(); }
  Status skip(Token& t);
  Status skip_value() {
    auto t = next();
    if (!t) return fail(std::move(t.error()));
    return skip(*t);
  }
  Status end_record_seq(Token& seq, size_t n);

  Error error(Error e) { return e; }
  Error invalid_type(const Token& t, std::string_view expected, Want want);
  Error utf8_error(const Token& t);
  size_t size_hint(const Token& t, size_t element_size) const;
  const ReadOptions& options() const { return options_; }
  // The reader runs in binary mode: byte-string kinds come as raw bytes.
  static constexpr bool human_readable() { return false; }

  // Bytes not yet read (the value ends where its encoding ends).
  size_t remaining() const { return in_.size() - pos_; }

  static std::string marker_name(uint8_t marker);

 private:
  Status need(size_t n);
  Status enter();
  uint64_t be(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<uint8_t>(in_[pos_ + i]);
    pos_ += n;
    return v;
  }

  std::string_view in_;
  size_t pos_ = 0;
  int depth_budget_ = 1024;
  ReadOptions options_;
};

template <class T>
void append_msgpack(std::vector<uint8_t>& out, const T& v, MsgpackLayout layout = MsgpackLayout::Positional,
                    MsgpackMode mode = MsgpackMode::Binary) {
  MsgpackWriter w(out, layout, mode);
  write_value(w, v);
}

template <class T>
std::vector<uint8_t> to_msgpack(const T& v, MsgpackLayout layout = MsgpackLayout::Positional,
                                MsgpackMode mode = MsgpackMode::Binary) {
  std::vector<uint8_t> out;
  append_msgpack(out, v, layout, mode);
  return out;
}

template <class T>
Result<T> from_msgpack(std::string_view bytes, ReadOptions options = {}) {
  MsgpackReader r(bytes, options);
  T out{};
  if (auto st = read_value(r, out); !st) return fail(std::move(st.error()));
  return out;
}
template <class T>
Result<T> from_msgpack(const std::vector<uint8_t>& bytes, ReadOptions options = {}) {
  return from_msgpack<T>(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), options);
}

}  // namespace corvane::records
