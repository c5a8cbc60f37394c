/*
 * Builds a Content tree from writer calls: each container opens a frame on a stack, scalars and
 * closed containers go into the top frame, and a value written with no open frame becomes the
 * root. A map entry pairs its value with the key last set by key or content_key. Records become
 * plain maps keyed by field name, so record names and field indexes are dropped. take() moves the
 * root out, and it holds the whole value only once every opened container has been closed.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/codec.h"
#include "records/content.h"

namespace corvane::records {

// Writes a value into buffered content (for the Python layer, for comparisons, for texts
// assembled from several records).
class ContentWriter {
 public:
  static constexpr bool human_readable() { return true; }

  void null() { put(Content()); }
  void boolean(bool v) { put(Content(v)); }
  void u64(uint64_t v) { put(Content(v)); }
  void i64(int64_t v) { put(Content(v)); }
  void f64(double v) { put(Content(v)); }
  void str(std::string_view s) { put(Content(std::string(s))); }
  void bytes(std::string_view b) { put(Content(Content::Bytes{std::string(b)})); }

  void begin_seq(size_t n) {
    Content::Seq s;
    s.reserve(n);
    // n is only a reservation; the frame holds the sequence until end_seq hands it to the parent.
    stack_.push_back(Frame{Content(std::move(s)), Content(), false});
  }
  void end_seq() { pop(); }
  void begin_map(size_t n) {
    Content::Map m;
    m.reserve(n);
    stack_.push_back(Frame{Content(std::move(m)), Content(), false});
  }
  void key(std::string_view k) { content_key(Content(std::string(k))); }
  void content_key(const Content& k) {
    stack_.back().key = k;
    stack_.back().have_key = true;
  }
  void end_map() { pop(); }
  void begin_record(std::string_view, size_t n) { begin_map(n); }
  void field(std::string_view name, size_t) { key(name); }
  void end_record() { end_map(); }

  Content take() { return std::move(root_); }

 private:
  struct Frame {
    Content value;
    Content key;
    bool have_key;
  };
  void put(Content c) {
    if (stack_.empty()) {
      root_ = std::move(c);
      return;
    }
    Frame& top = stack_.back();
    if (auto* s = top.value.get<Content::Seq>()) {
      s->push_back(std::move(c));
    } else if (auto* m = top.value.get<Content::Map>()) {
      // The pending key is moved into the entry and have_key is cleared, so each value in a map
      // takes the key set just before it.
      m->emplace_back(std::move(top.key), std::move(c));
      top.have_key = false;
    }
  }
  void pop() {
    // The finished container is moved out before its frame is popped, then placed like any other
    // value, so the outermost one ends up in root_.
    Content c = std::move(stack_.back().value);
    stack_.pop_back();
    put(std::move(c));
  }

  std::vector<Frame> stack_;
  Content root_;
};

template <class T>
Content to_content(const T& v) {
  ContentWriter w;
  write_value(w, v);
  return w.take();
}

}  // namespace corvane::records
