/*
 * Adapts buffered `Content` to valijson's adapter interface. A `ContentAdapter` wraps a
 * `ContentValue`, which points at one `Content` without owning it, so the content must outlive
 * every adapter, array, object and iterator made from it. Arrays and objects are thin views
 * holding a pointer to the sequence or map. Their iterators build a fresh adapter (or a
 * key–adapter pair) on each dereference. Frozen values, which the validator keeps for comparisons,
 * are converted once into an owned nlohmann JSON copy and compared through the library's own JSON
 * adapter.
 */
#pragma once

// The validator's view of a configuration value held as buffered content, without copying it into
// another JSON tree. The value is seen in the JSON model: a float that is not finite is null, a
// float without a fraction that fits a 64-bit integer is that integer (draft-07 counts 6.0 as an
// "integer"), byte strings are texts. Map keys must be texts: check them (and the depth) first
// (`check_content`), the adapter reads a key of another kind as the empty text.
//
// Included by the schema check's source only: it brings in the validator's adapter templates.

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/internal/adapter.hpp>
#include <valijson/internal/basic_adapter.hpp>
#include <valijson/internal/frozen_value.hpp>
#include <valijson/internal/optional.hpp>

#include "config_validation/json_content.h"
#include "records/content.h"

namespace corvane::config_validation::adapter {

using records::Content;

class ContentAdapter;
class ContentArrayIterator;
class ContentMemberIterator;
using ContentMember = std::pair<std::string, ContentAdapter>;

// A function-local static lives for the whole program, so default-constructed values and views
// always have a valid target.
inline const Content& empty_map() {
  static const Content map{Content::Map{}};
  return map;
}
inline const Content& empty_seq() {
  static const Content seq{Content::Seq{}};
  return seq;
}

class ContentArray {
 public:
  using const_iterator = ContentArrayIterator;
  using iterator = ContentArrayIterator;
  ContentArray() : items_(&std::get<Content::Seq>(empty_seq().value())) {}
  explicit ContentArray(const Content::Seq& items) : items_(&items) {}
  ContentArrayIterator begin() const;
  ContentArrayIterator end() const;
  size_t size() const { return items_->size(); }

 private:
  // A non-owning pointer into the content, or into the static empty sequence.
  const Content::Seq* items_;
};

class ContentObject {
 public:
  using const_iterator = ContentMemberIterator;
  using iterator = ContentMemberIterator;
  ContentObject() : members_(&std::get<Content::Map>(empty_map().value())) {}
  explicit ContentObject(const Content::Map& members) : members_(&members) {}
  ContentMemberIterator begin() const;
  ContentMemberIterator end() const;
  ContentMemberIterator find(const std::string& name) const;
  size_t size() const { return members_->size(); }

 private:
  const Content::Map* members_;
};

// Owns a JSON copy so that it stays valid after the content it came from is gone. Equality follows
// the nlohmann adapter's rules, including `strict`.
class ContentFrozenValue : public valijson::adapters::FrozenValue {
 public:
  explicit ContentFrozenValue(nlohmann::json value) : value_(std::move(value)) {}
  FrozenValue* clone() const override { return new ContentFrozenValue(value_); }
  bool equalTo(const valijson::adapters::Adapter& other, bool strict) const override {
    return valijson::adapters::NlohmannJsonAdapter(value_).equalTo(other, strict);
  }

 private:
  nlohmann::json value_;
};

class ContentValue {
 public:
  ContentValue() : value_(&empty_map()) {}
  explicit ContentValue(const Content& value) : value_(&value) {}

  // If the conversion yields nothing, the frozen value is JSON null. The caller owns the returned
  // object.
  valijson::adapters::FrozenValue* freeze() const {
    auto json = to_validator_json(*value_);
    return new ContentFrozenValue(json ? std::move(*json) : nlohmann::json());
  }

  opt::optional<ContentArray> getArrayOptional() const {
    if (const auto* seq = std::get_if<Content::Seq>(&value_->value())) return opt::make_optional(ContentArray(*seq));
    return {};
  }
  bool getArraySize(size_t& result) const {
    const auto* seq = std::get_if<Content::Seq>(&value_->value());
    if (seq) result = seq->size();
    return seq != nullptr;
  }
  bool getBool(bool& result) const {
    const auto* b = std::get_if<bool>(&value_->value());
    if (b) result = *b;
    return b != nullptr;
  }
  // Succeeds only where isDouble holds: 6.0 returns false here and is read through getInteger,
  // while NaN returns false everywhere.
  bool getDouble(double& result) const {
    if (!isDouble()) return false;
    result = std::get<double>(value_->value());
    return true;
  }
  bool getInteger(int64_t& result) const {
    const auto& v = value_->value();
    if (const auto* u = std::get_if<uint64_t>(&v)) {
      result = static_cast<int64_t>(*u);  // as the JSON adapter reads a large unsigned
      return true;
    }
    if (const auto* i = std::get_if<int64_t>(&v)) {
      result = *i;
      return true;
    }
    if (const auto* d = std::get_if<double>(&v); d && whole(*d)) {
      // A non-negative double at or above 2^63 cannot be cast straight to int64, so it goes
      // through uint64 and is then converted like the unsigned case above.
      result = *d < 0 ? static_cast<int64_t>(*d) : static_cast<int64_t>(static_cast<uint64_t>(*d));
      return true;
    }
    return false;
  }
  opt::optional<ContentObject> getObjectOptional() const {
    if (const auto* map = std::get_if<Content::Map>(&value_->value())) {
      return opt::make_optional(ContentObject(*map));
    }
    return {};
  }
  bool getObjectSize(size_t& result) const {
    const auto* map = std::get_if<Content::Map>(&value_->value());
    if (map) result = map->size();
    return map != nullptr;
  }
  // Bytes are returned as their raw data text.
  bool getString(std::string& result) const {
    if (const auto* s = std::get_if<std::string>(&value_->value())) {
      result = *s;
      return true;
    }
    if (const auto* b = std::get_if<Content::Bytes>(&value_->value())) {
      result = b->data;
      return true;
    }
    return false;
  }
  // Tells valijson not to coerce types: the text "1" is not a number and 1 is not a boolean.
  static bool hasStrictTypes() { return true; }
  bool isArray() const { return std::holds_alternative<Content::Seq>(value_->value()); }
  bool isBool() const { return std::holds_alternative<bool>(value_->value()); }
  bool isDouble() const {
    const auto* d = std::get_if<double>(&value_->value());
    // Every double falls into exactly one class: non-finite values are null, whole values in range
    // are integers, and the rest are doubles. For example, 2.5 is a double, 6.0 an integer, and
    // 1e20 a double because it exceeds 2^64.
    return d && std::isfinite(*d) && !whole(*d);
  }
  bool isInteger() const {
    const auto& v = value_->value();
    if (std::holds_alternative<uint64_t>(v) || std::holds_alternative<int64_t>(v)) return true;
    const auto* d = std::get_if<double>(&v);
    return d && whole(*d);
  }
  bool isNull() const {
    const auto& v = value_->value();
    if (std::holds_alternative<std::monostate>(v)) return true;
    const auto* d = std::get_if<double>(&v);
    return d && !std::isfinite(*d);
  }
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isObject() const { return std::holds_alternative<Content::Map>(value_->value()); }
  bool isString() const {
    const auto& v = value_->value();
    return std::holds_alternative<std::string>(v) || std::holds_alternative<Content::Bytes>(v);
  }

 private:
  // A finite float without a fraction within the 64-bit integers (both bounds exact doubles).
  static bool whole(double d) {
    // The lower bound -2^63 is included, and the upper bound 2^64 is excluded.
    return std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 18446744073709551616.0;
  }

  const Content* value_;
};

// BasicAdapter builds valijson's generic adapter interface from these five types.
class ContentAdapter
    : public valijson::adapters::BasicAdapter<ContentAdapter, ContentArray, ContentMember, ContentObject, ContentValue> {
 public:
  ContentAdapter() : BasicAdapter() {}
  explicit ContentAdapter(const Content& value) : BasicAdapter(ContentValue(value)) {}
};

class ContentArrayIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = ContentAdapter;
  using difference_type = ContentAdapter;
  using pointer = ContentAdapter*;
  using reference = ContentAdapter&;

  explicit ContentArrayIterator(Content::Seq::const_iterator it) : it_(it) {}
  // The adapter is returned by value, so `reference` and `pointer` are never real references to
  // stored adapters.
  ContentAdapter operator*() const { return ContentAdapter(*it_); }
  valijson::adapters::DerefProxy<ContentAdapter> operator->() const {
    // The proxy holds the temporary adapter so that `->` has an object to point at.
    return valijson::adapters::DerefProxy<ContentAdapter>(**this);
  }
  bool operator==(const ContentArrayIterator& other) const { return it_ == other.it_; }
  bool operator!=(const ContentArrayIterator& other) const { return it_ != other.it_; }
  const ContentArrayIterator& operator++() {
    ++it_;
    return *this;
  }
  ContentArrayIterator operator++(int) {
    ContentArrayIterator before(it_);
    ++it_;
    return before;
  }
  const ContentArrayIterator& operator--() {
    --it_;
    return *this;
  }
  // The step is passed to the sequence's iterator, so an advance beyond the end is not checked
  // here.
  void advance(std::ptrdiff_t n) { it_ += n; }

 private:
  Content::Seq::const_iterator it_;
};

class ContentMemberIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = ContentMember;
  using difference_type = ContentMember;
  using pointer = ContentMember*;
  using reference = ContentMember&;

  explicit ContentMemberIterator(Content::Map::const_iterator it) : it_(it) {}
  ContentMember operator*() const {
    const auto* key = std::get_if<std::string>(&it_->first.value());
    // The key is copied into each pair, and the value adapter points into the map.
    return ContentMember(key ? *key : std::string(), ContentAdapter(it_->second));
  }
  valijson::adapters::DerefProxy<ContentMember> operator->() const {
    return valijson::adapters::DerefProxy<ContentMember>(**this);
  }
  bool operator==(const ContentMemberIterator& other) const { return it_ == other.it_; }
  bool operator!=(const ContentMemberIterator& other) const { return it_ != other.it_; }
  const ContentMemberIterator& operator++() {
    ++it_;
    return *this;
  }
  ContentMemberIterator operator++(int) {
    ContentMemberIterator before(it_);
    ++it_;
    return before;
  }
  const ContentMemberIterator& operator--() {
    --it_;
    return *this;
  }

 private:
  Content::Map::const_iterator it_;
};

inline ContentArrayIterator ContentArray::begin() const { return ContentArrayIterator(items_->begin()); }
inline ContentArrayIterator ContentArray::end() const { return ContentArrayIterator(items_->end()); }
inline ContentMemberIterator ContentObject::begin() const { return ContentMemberIterator(members_->begin()); }
inline ContentMemberIterator ContentObject::end() const { return ContentMemberIterator(members_->end()); }
inline ContentMemberIterator ContentObject::find(const std::string& name) const {
  // Members are few; a key given twice was merged when the value was read.
  for (auto it = members_->begin(); it != members_->end(); ++it) {
    // A key that is not text never matches, not even an empty name, although iteration shows it as
    // the empty text.
    const auto* key = std::get_if<std::string>(&it->first.value());
    if (key && *key == name) return ContentMemberIterator(it);
  }
  return end();
}

}  // namespace corvane::config_validation::adapter

// Gives valijson the document type and the name it shows for this adapter.
template <>
struct valijson::adapters::AdapterTraits<corvane::config_validation::adapter::ContentAdapter> {
  using DocumentType = corvane::records::Content;
  static std::string adapterName() { return "ContentAdapter"; }
};
