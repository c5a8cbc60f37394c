#pragma once

// SharedStr: an immutable UTF-8 text in one reference-counted buffer.
//
// Names are copied very often (map keys, records, log fields), so a copy only adds a reference and
// never copies characters; the empty text is one static instance that is never counted or freed, so
// empty values allocate nothing. Equality is by content (buffer identity and length are checked
// before the bytes, which are compared 8 at a time); hashing is SipHash-1-3 with the fixed zero key, so maps keyed by names iterate
// in the same order in every process. The reference count is atomic: values may cross threads.

#include <atomic>
#include <bit>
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

  [[gnu::always_inline]] SharedStr(const SharedStr& other) noexcept : rep_(other.rep_) { retain(); }
  SharedStr(SharedStr&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  [[gnu::always_inline]] SharedStr& operator=(const SharedStr& other) noexcept {
    if (rep_ != other.rep_) {
      other.retain();
      release();
      rep_ = other.rep_;
    }
    return *this;
  }
  [[gnu::always_inline]] SharedStr& operator=(SharedStr&& other) noexcept {
    if (this != &other) {
      release();
      rep_ = other.rep_;
      other.rep_ = nullptr;
    }
    return *this;
  }
  [[gnu::always_inline]] ~SharedStr() { release(); }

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

  // Both compares stay inline in the map lookups that call them (a call costs as much as a short
  // text's compare).
  [[gnu::always_inline]] friend bool operator==(const SharedStr& a, const SharedStr& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    if (a.rep_ == nullptr || b.rep_ == nullptr || a.rep_->size != b.rep_->size) return false;
    const char* x = chars(a.rep_);
    const char* y = chars(b.rep_);
    const std::size_t n = a.rep_->size;
    if (n > kWordLoopLimit) return std::memcmp(x, y, n) == 0;
    // The words past the end hold the same zero bytes in both buffers.
    for (std::size_t i = 0; i < n; i += kWord) {
      if (load_word(x + i) != load_word(y + i)) return false;
    }
    return true;
  }
  friend bool operator==(const SharedStr& a, std::string_view b) noexcept { return a.as_str() == b; }
  // Byte order (as unsigned characters), like the texts' own. Map keys are mostly names shared
  // with the looked-up value (one buffer, equal at once) or a few bytes long, compared here without
  // a library call, 8 bytes at a time.
  [[gnu::always_inline]] friend std::strong_ordering operator<=>(const SharedStr& a, const SharedStr& b) noexcept {
    if (a.rep_ == b.rep_) return std::strong_ordering::equal;
    if (a.rep_ == nullptr || b.rep_ == nullptr) return a.size() <=> b.size();
    return compare_buffers(*a.rep_, *b.rep_);
  }
  friend std::strong_ordering operator<=>(const SharedStr& a, std::string_view b) noexcept {
    return a.as_str() <=> b;
  }

  // Computed on first use and kept in the buffer: names are hashed on every map look-up, and the
  // same buffer is looked up again and again.
  std::uint64_t hash() const noexcept {
    if (rep_ == nullptr) return siphash13("", 0);
    const std::uint64_t kept = rep_->hash.load(std::memory_order_relaxed);
    return kept != 0 ? kept : remember_hash();
  }

  // `SharedStr("text")` with the text as an escaped string literal.
  std::string debug() const;

  // Many copies of one text handed out at once, counted once (below).
  class Copies;
  // Copies of one text handed out one at a time over a long while, counted ahead (below).
  class Stock;

 private:
  // A buffer: this header, then the characters, a NUL and zero bytes up to a whole number of
  // words. Texts are compared a word (8 bytes, read as a big-endian number) at a time, the last
  // word with the zeros after the end: where the shorter text ends they order it first, as the
  // byte order does, and equal texts have equal words. Texts longer than kWordLoopLimit go to
  // the library's compare.
  static constexpr std::size_t kWord = 8;
  static constexpr std::size_t kWordLoopLimit = 64;
  struct Rep {
    std::atomic<std::size_t> refs;
    std::size_t size;
    // The text's hash once computed, 0 before (a text whose hash is 0 is hashed each time). Every
    // thread computes the same value, so a relaxed store is enough.
    mutable std::atomic<std::uint64_t> hash;
  };
  static_assert(sizeof(Rep) % kWord == 0);
  // Bytes of characters, NUL and zeros in a buffer of a text of `size` bytes.
  static constexpr std::size_t padded_size(std::size_t size) noexcept { return (size + kWord) / kWord * kWord; }
  static const char* chars(const Rep* rep) noexcept { return reinterpret_cast<const char*>(rep + 1); }
  static std::uint64_t load_word(const char* at) noexcept {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  // The word at `at` as a number that orders like its bytes.
  static std::uint64_t load_ordered_word(const char* at) noexcept {
    const std::uint64_t word = load_word(at);
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(word);
    return word;
  }
  [[gnu::always_inline]] static std::strong_ordering compare_buffers(const Rep& a, const Rep& b) noexcept {
    const std::size_t n = a.size < b.size ? a.size : b.size;
    if (n > kWordLoopLimit) return std::string_view(chars(&a), a.size) <=> std::string_view(chars(&b), b.size);
    const char* x = chars(&a);
    const char* y = chars(&b);
    for (std::size_t i = 0; i < n; i += kWord) {
      const std::uint64_t wx = load_ordered_word(x + i);
      const std::uint64_t wy = load_ordered_word(y + i);
      if (wx != wy) return wx <=> wy;
    }
    return a.size <=> b.size;
  }
  // Both stay inline (as the copies, assignments and the destructor that use them) at every use:
  // after a move the compiler then sees the null buffer and drops the destruction of the moved-from
  // text altogether (texts are moved along a request's whole trip), and a counted text costs its
  // one atomic update, not a call around it.
  [[gnu::always_inline]] void retain() const noexcept {
    if (rep_ != nullptr) rep_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void release() noexcept {
    if (rep_ != nullptr && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(rep_);
  }
  [[gnu::cold]] static void destroy(Rep* rep) noexcept;
  std::uint64_t remember_hash() const noexcept;

  Rep* rep_;  // null for the empty text
};

// Many copies of one text handed out at once (a block's requests stamped with their generator's
// id): the count rises once for all of them instead of once per copy, each an atomic update that
// stalls the stores around it. take() gives one copy, at most `count` times; the copies not taken
// are given back when the batch ends.
class SharedStr::Copies {
 public:
  Copies(const SharedStr& text, std::size_t count) noexcept : rep_(text.rep_), left_(rep_ != nullptr ? count : 0) {
    if (left_ != 0) rep_->refs.fetch_add(left_, std::memory_order_relaxed);
  }
  Copies(const Copies&) = delete;
  Copies& operator=(const Copies&) = delete;
  ~Copies() {
    if (left_ != 0 && rep_->refs.fetch_sub(left_, std::memory_order_acq_rel) == left_) destroy(rep_);
  }
  // One more copy (the empty text once the batch is used up).
  SharedStr take() noexcept {
    SharedStr copy;
    if (left_ != 0) {
      copy.rep_ = rep_;
      --left_;
    }
    return copy;
  }

 private:
  Rep* rep_;
  std::size_t left_;
};

// Copies of a text its holder keeps (a cache's text given to every request made from it), handed
// out one at a time over a long while: when the stock runs out, the count rises by a batch at once
// (1, 2, 4, ... up to kBatch: a text copied once or twice costs what plain copies cost), so most
// copies cost no atomic update. The references counted and not handed out are given back when the
// stock is destroyed or replaced. The stock holds no reference of its own: the holder keeps the
// text while it takes copies (the references counted ahead keep the buffer alive by themselves, so
// the holder may drop or replace its text before the stock ends). A stock is used by one thread at
// a time (its holder's lock serialises it); the copies it hands out are ordinary texts.
class SharedStr::Stock {
 public:
  static constexpr std::size_t kBatch = 64;

  Stock() noexcept = default;
  explicit Stock(const SharedStr& text) noexcept : rep_(text.rep_) {}
  Stock(const Stock&) = delete;
  Stock& operator=(const Stock&) = delete;
  // A moved-from stock is the empty one.
  Stock(Stock&& other) noexcept : rep_(other.rep_), left_(other.left_), batch_(other.batch_) { other.forget(); }
  Stock& operator=(Stock&& other) noexcept {
    if (this != &other) {
      give_back();
      rep_ = other.rep_;
      left_ = other.left_;
      batch_ = other.batch_;
      other.forget();
    }
    return *this;
  }
  ~Stock() { give_back(); }

  // One more copy of the text.
  SharedStr take() noexcept {
    SharedStr copy;
    if (rep_ == nullptr) return copy;
    if (left_ == 0) {
      rep_->refs.fetch_add(batch_, std::memory_order_relaxed);
      left_ = batch_;
      if (batch_ < kBatch) batch_ *= 2;
    }
    --left_;
    copy.rep_ = rep_;
    return copy;
  }

 private:
  void give_back() noexcept {
    if (left_ != 0 && rep_->refs.fetch_sub(left_, std::memory_order_acq_rel) == left_) destroy(rep_);
    left_ = 0;
  }
  void forget() noexcept {
    rep_ = nullptr;
    left_ = 0;
    batch_ = 1;
  }

  Rep* rep_ = nullptr;    // the text's buffer (null: the empty text)
  std::size_t left_ = 0;  // references counted and not handed out yet
  std::size_t batch_ = 1;  // the count of the next rise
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
