#pragma once

// SharedStr: an immutable UTF-8 text in one reference-counted buffer.
//
// Names are copied very often (map keys, records, log fields), so a copy only adds a reference and
// never copies characters; the empty text is one static instance that is never counted or freed, so
// empty values allocate nothing. Equality is by content (buffer identity and length are checked
// before the bytes); hashing is SipHash-1-3 with the fixed zero key, so maps keyed by names iterate
// in the same order in every process. The reference count is atomic: values may cross threads.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "types/format.h"
#include "types/siphash.h"

namespace corvane::types {

class SharedStr {
 public:
  // The empty text is represented by a null buffer: it stands for one static empty text that is
  // never counted or freed.
  SharedStr() noexcept : rep_(nullptr) {}
  // Copies the characters once into a new buffer (the empty text takes the shared empty instance).
  explicit SharedStr(std::string_view text);
  explicit SharedStr(const char* text) : SharedStr(std::string_view(text)) {}
  explicit SharedStr(const std::string& text) : SharedStr(std::string_view(text)) {}

  SharedStr(const SharedStr& other) noexcept : rep_(other.rep_) { retain(); }
  SharedStr(SharedStr&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  SharedStr& operator=(const SharedStr& other) noexcept {
    if (rep_ != other.rep_) {
      other.retain();
      release();
      rep_ = other.rep_;
    }
    return *this;
  }
  SharedStr& operator=(SharedStr&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = other.rep_;
      other.rep_ = nullptr;
    }
    return *this;
  }
  ~SharedStr() { release(); }

  std::string_view as_str() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return as_str(); }
  // The characters are followed by a NUL byte, so data() can be handed to C interfaces.
  const char* data() const noexcept { return rep_ != nullptr ? reinterpret_cast<const char*>(rep_ + 1) : ""; }
  std::size_t size() const noexcept { return rep_ != nullptr ? rep_->size : 0; }
  bool empty() const noexcept { return rep_ == nullptr; }
  std::string to_string() const { return std::string(as_str()); }

  // True when both values share one buffer (then they are certainly equal).
  bool same_buffer(const SharedStr& other) const noexcept { return rep_ == other.rep_; }
  // Number of holders of the buffer; 0 for the shared empty text. For tests and diagnostics.
  std::size_t use_count() const noexcept {
    return rep_ == nullptr ? 0 : rep_->refs.load(std::memory_order_relaxed);
  }

  friend bool operator==(const SharedStr& a, const SharedStr& b) noexcept {
    return a.rep_ == b.rep_ || (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0);
  }
  friend bool operator==(const SharedStr& a, std::string_view b) noexcept { return a.as_str() == b; }
  // Byte order (as unsigned characters), like the texts' own. Map keys are mostly names shared
  // with the looked-up value (one buffer, equal at once) or a few bytes long, compared here without
  // a library call.
  friend std::strong_ordering operator<=>(const SharedStr& a, const SharedStr& b) noexcept {
    if (a.rep_ == b.rep_) return std::strong_ordering::equal;
    return compare_bytes(a.as_str(), b.as_str());
  }
  friend std::strong_ordering operator<=>(const SharedStr& a, std::string_view b) noexcept {
    return a.as_str() <=> b;
  }

  std::uint64_t hash() const noexcept { return siphash13(data(), size()); }

  // The order of `a <=> b` for string views; texts of up to kShortText bytes in an inline loop.
  static std::strong_ordering compare_bytes(std::string_view a, std::string_view b) noexcept {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    if (n > kShortText) return a <=> b;
    for (std::size_t i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a[i]);
      const auto y = static_cast<unsigned char>(b[i]);
      if (x != y) return x <=> y;
    }
    return a.size() <=> b.size();
  }

  // `SharedStr("text")` with the text as an escaped string literal.
  std::string debug() const;

 private:
  // A buffer: this header, then the characters and a NUL.
  static constexpr std::size_t kShortText = 16;
  struct Rep {
    std::atomic<std::size_t> refs;
    std::size_t size;
  };
  void retain() const noexcept {
    if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(rep_);
  }
  static void destroy(Rep* rep) noexcept;

  Rep* rep_;  // null for the empty text
};

// Hash functor for unordered containers keyed by value types: calls the type's fixed `hash()`,
// hashes integers to themselves (maps keyed by small integers, like ticks, need no mixing) and
// texts with SipHash-1-3. Never seeded per process.
template <class K>
struct FixedHash {
  std::size_t operator()(const K& key) const noexcept {
    if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
      return static_cast<std::size_t>(key);
    } else if constexpr (requires { key.hash(); }) {
      return static_cast<std::size_t>(key.hash());
    } else {
      static_assert(std::is_convertible_v<const K&, std::string_view>, "key type has no fixed hash");
      return static_cast<std::size_t>(siphash13(std::string_view(key)));
    }
  }
};

}  // namespace corvane::types

template <>
struct std::hash<corvane::types::SharedStr> {
  std::size_t operator()(const corvane::types::SharedStr& s) const noexcept { return s.hash(); }
};
template <>
struct fmt::formatter<corvane::types::SharedStr> : corvane::types::DisplayDebugFormatter {};
