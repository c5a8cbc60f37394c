/*
 * Defines abstract reader and writer interfaces whose members match those that codecs call on the
 * concrete readers and writers, so codecs instantiated for DynamicReader or DynamicWriter reach
 * any implementation through virtual calls. DynamicReaderFor and DynamicWriterFor adapt a concrete
 * reader or writer held by reference, forwarding each call unchanged, so the wrapped object must
 * outlive the adapter. read_dynamic and write_dynamic run a value's codec against the interfaces.
 */
#pragma once

// The extension point for readers and writers that live outside this component (Python
// objects): implement DynamicReader / DynamicWriter and call read_dynamic / write_dynamic.
// The codecs are instantiated once for the dynamic interfaces; the formats of this component
// keep their direct, non-virtual paths.

#include <cstddef>
#include <string_view>

#include "records/codec.h"

namespace corvane::records {

// As ContentReader implements it, next yields one token; a sequence is walked with seq_next then
// next, and a map with map_next, next_key, then next for the value. end_record_seq checks that a
// record given as a sequence used every element.
class DynamicReader {
 public:
  virtual ~DynamicReader() = default;
  virtual Result<Token> next() = 0;
  virtual Result<bool> seq_next(Token& seq) = 0;
  virtual Result<bool> map_next(Token& map) = 0;
  virtual Result<Token> next_key(Token& map) = 0;
  virtual Status skip(Token& t) = 0;
  virtual Status skip_value() = 0;
  virtual Status end_record_seq(Token& seq, size_t n) = 0;
  virtual Error error(Error e) = 0;
  virtual Error invalid_type(const Token& t, std::string_view expected, Want want) = 0;
  virtual Error utf8_error(const Token& t) = 0;
  virtual size_t size_hint(const Token& t, size_t element_size) const = 0;
  virtual const ReadOptions& options() const = 0;
  // human_readable is virtual here, while ContentReader declares it static constexpr, so through
  // this interface codecs can test it only at run time.
  virtual bool human_readable() const = 0;
};

// Writers take scalars, begin and end pairs for sequences, maps and records, key or content_key
// before each map value, and field before each record value.
class DynamicWriter {
 public:
  virtual ~DynamicWriter() = default;
  virtual bool human_readable() const = 0;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void u64(uint64_t v) = 0;
  virtual void i64(int64_t v) = 0;
  virtual void f64(double v) = 0;
  virtual void str(std::string_view s) = 0;
  virtual void bytes(std::string_view b) = 0;
  virtual void begin_seq(size_t n) = 0;
  virtual void end_seq() = 0;
  virtual void begin_map(size_t n) = 0;
  virtual void key(std::string_view k) = 0;
  virtual void content_key(const Content& k) = 0;
  virtual void end_map() = 0;
  virtual void begin_record(std::string_view name, size_t n) = 0;
  virtual void field(std::string_view name, size_t index) = 0;
  virtual void end_record() = 0;
};

// Wraps any reader of this component behind the dynamic interface (tests, adapters).
template <class R>
class DynamicReaderFor final : public DynamicReader {
 public:
  explicit DynamicReaderFor(R& r) : r_(r) {}
  Result<Token> next() override { return r_.next(); }
  Result<bool> seq_next(Token& seq) override { return r_.seq_next(seq); }
  Result<bool> map_next(Token& map) override { return r_.map_next(map); }
  Result<Token> next_key(Token& map) override { return r_.next_key(map); }
  Status skip(Token& t) override { return r_.skip(t); }
  Status skip_value() override { return r_.skip_value(); }
  Status end_record_seq(Token& seq, size_t n) override { return r_.end_record_seq(seq, n); }
  // The Error is moved into the wrapped reader, which may attach its position before handing it
  // back.
  Error error(Error e) override { return r_.error(std::move(e)); }
  Error invalid_type(const Token& t, std::string_view expected, Want want) override {
    return r_.invalid_type(t, expected, want);
  }
  Error utf8_error(const Token& t) override { return r_.utf8_error(t); }
  size_t size_hint(const Token& t, size_t element_size) const override { return r_.size_hint(t, element_size); }
  const ReadOptions& options() const override { return r_.options(); }
  bool human_readable() const override { return r_.human_readable(); }

 private:
  // Held by reference; the adapter owns nothing.
  R& r_;
};

template <class W>
class DynamicWriterFor final : public DynamicWriter {
 public:
  explicit DynamicWriterFor(W& w) : w_(w) {}
  bool human_readable() const override { return w_.human_readable(); }
  void null() override { w_.null(); }
  void boolean(bool v) override { w_.boolean(v); }
  void u64(uint64_t v) override { w_.u64(v); }
  void i64(int64_t v) override { w_.i64(v); }
  void f64(double v) override { w_.f64(v); }
  void str(std::string_view s) override { w_.str(s); }
  void bytes(std::string_view b) override { w_.bytes(b); }
  void begin_seq(size_t n) override { w_.begin_seq(n); }
  void end_seq() override { w_.end_seq(); }
  void begin_map(size_t n) override { w_.begin_map(n); }
  void key(std::string_view k) override { w_.key(k); }
  void content_key(const Content& k) override { w_.content_key(k); }
  void end_map() override { w_.end_map(); }
  void begin_record(std::string_view name, size_t n) override { w_.begin_record(name, n); }
  void field(std::string_view name, size_t index) override { w_.field(name, index); }
  void end_record() override { w_.end_record(); }

 private:
  W& w_;
};

template <class T>
Result<T> read_dynamic(DynamicReader& r) {
  // As in from_content, out is value-initialized, and when the read fails only the error is
  // returned.
  T out{};
  if (auto st = read_value(r, out); !st) return fail(std::move(st.error()));
  return out;
}

template <class T>
void write_dynamic(DynamicWriter& w, const T& v) {
  write_value(w, v);
}

}  // namespace corvane::records
