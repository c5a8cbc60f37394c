#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <tuple>
#include <utility>
#include <vector>

#include "records/codec.h"
#include "records/content_reader.h"
#include "records/keyed_map.h"

namespace corvane::records {

// A map that keeps its entries in insertion order. Inserting a key that is already present
// keeps its first position and takes the new value. Lookups are linear while the map is small
// and go through a hash index (std::hash, which does not depend on the process) beyond that.
template <class K, class V, class Hash = std::hash<K>>
class OrderedMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& e : init) insert_or_assign(e.first, e.second);
  }
  OrderedMap(const OrderedMap& other)
      : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) *this = OrderedMap(other);
    return *this;
  }
  OrderedMap(OrderedMap&&) noexcept = default;
  OrderedMap& operator=(OrderedMap&&) noexcept = default;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(size_t n) { entries_.reserve(n); }
  void clear() {
    entries_.clear();
    index_.reset();
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  const value_type& at_index(size_t i) const { return entries_.at(i); }

  template <class Q>
  const V* find(const Q& key) const {
    auto i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  template <class Q>
  V* find(const Q& key) {
    auto i = position(key);
    return i == npos ? nullptr : &entries_[i].second;
  }
  template <class Q>
  bool contains(const Q& key) const { return position(key) != npos; }

  // Returns true when the key was new.
  bool insert_or_assign(K key, V value) {
    auto i = position(key);
    if (i != npos) {
      entries_[i].second = std::move(value);
      return false;
    }
    emplace_new(std::move(key), std::move(value));
    return true;
  }

  // Removes the key's entry; the entries after it keep their order. Returns true when it was there.
  template <class Q>
  bool erase(const Q& key) {
    const auto i = position(key);
    if (i == npos) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // The positions after the removed entry moved: the index is made again when still needed.
    if (index_) {
      index_.reset();
      if (entries_.size() > kLinear) reindex_last();
    }
    return true;
  }

  // Appends an entry for a key the caller knows is not in the map yet (the keys of a source that
  // has unique keys), its value made in place from `args`.
  template <class... Args>
  V& emplace_new(K key, Args&&... args) {
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    if (index_ || entries_.size() > kLinear) reindex_last();
    return entries_.back().second;
  }

  V& operator[](const K& key) {
    auto i = position(key);
    if (i != npos) return entries_[i].second;
    return emplace_new(key);
  }

  friend bool operator==(const OrderedMap& a, const OrderedMap& b) { return a.entries_ == b.entries_; }

 private:
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kLinear = 8;

  template <class Q>
  size_t position(const Q& key) const {
    if (!index_) {
      for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return npos;
    }
    auto it = index_->find(K(key));
    return it == index_->end() ? npos : it->second;
  }
  void reindex_last() {
    if (!index_) {
      index_ = std::make_unique<Index>();
      for (size_t i = 0; i + 1 < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
    }
    index_->emplace(entries_.back().first, entries_.size() - 1);
  }

  using Index = std::unordered_map<K, size_t, Hash>;
  std::vector<value_type> entries_;
  // Made only beyond kLinear entries: most maps (a payload's few arguments) never need it, and
  // then carry, copy and free no table.
  std::unique_ptr<Index> index_;
};

template <class K, class V, class H>
struct Codec<OrderedMap<K, V, H>> : KeyedMapCodec<OrderedMap<K, V, H>> {
  // As a flattened field: every entry that no other field of the enclosing record claimed.
  static size_t count_written(const OrderedMap<K, V, H>& m) { return m.size(); }
  template <class W>
  static void write_fields(W& w, const OrderedMap<K, V, H>& m) {
    for (const auto& [k, v] : m) {
      write_map_key<Codec<K>>(w, k);
      write_value(w, v);
    }
  }
  static Status read_flat(Content::Map& entries, std::vector<bool>& used, OrderedMap<K, V, H>& out,
                          const ReadOptions& options) {
    for (size_t e = 0; e < entries.size(); ++e) {
      if (used[e]) continue;
      K key{};
      if constexpr (std::is_same_v<K, std::string>) {
        const auto* text = entries[e].first.get<std::string>();
        if (text == nullptr) continue;
        key = *text;
      } else {
        // A key type of its own (an identifier, say) takes every entry and reads every key:
        // a key it refuses fails the record.
        ContentReader kr(entries[e].first, options);
        if (auto st = read_value(kr, key); !st) return st;
      }
      used[e] = true;
      ContentReader cr(entries[e].second, options);
      V value{};
      if (auto st = read_value(cr, value); !st) return st;
      out.insert_or_assign(std::move(key), std::move(value));
    }
    return {};
  }
};

}  // namespace corvane::records
