#pragma once

// Type-tagged values of open families: an interface whose concrete types are not known where the
// value is stored (field parsers, field objects, ...). Each value is written as a map with one
// entry, the concrete type's tag to the type's own record, and read back through a process-wide
// table from tag to reader.
//
//   TaggedFamily<std::unique_ptr<Shape>, Shape> shapes("Shape", {tagged_type<..., CircleAdapter>()});
//   shapes.write(json_writer, circle);          // {"Circle":{"r":1.0}}
//   shapes.read(json_reader, token, out);       // "expected externally tagged dyn Shape" for {}
//
// Every concrete type contributes one registration (its tag, its concrete type for writing, its
// readers and writers for each format of this component). The built-in registrations are given
// when the family is made; other components add theirs with `add` at start-up, before the first
// read or write. The reader table is built on first use: every tag maps to its registration, or to
// an ambiguity mark when it was registered twice; the tag list for messages is sorted by bytes.
// Concurrent first users may each build a table; one of them is published by an atomic
// compare-and-set from empty and the others are dropped. After that the table is only read,
// without a lock.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "records/codec.h"
#include "records/content_reader.h"
#include "records/json.h"
#include "records/msgpack.h"

namespace corvane::records {

// One concrete type of a family. `Value` is what a read produces (an owning or shared handle),
// `Base` the interface that writers are handed.
template <class Value, class Base>
struct TaggedType {
  std::string_view tag;
  const std::type_info* type = nullptr;
  Result<Value> (*read_json)(JsonReader&, Token&) = nullptr;
  Result<Value> (*read_msgpack)(MsgpackReader&, Token&) = nullptr;
  Result<Value> (*read_content)(ContentReader&, Token&) = nullptr;
  void (*write_json)(JsonWriter&, const Base&) = nullptr;
  void (*write_msgpack)(MsgpackWriter&, const Base&) = nullptr;
};

// The registration of a concrete type whose tagged body is a record type with a codec.
// The adapter supplies:
//   static constexpr std::string_view tag;
//   using Concrete = ...;  using Body = ...;            (Body: default-constructible, has a Codec)
//   static Value make(Body&& body);                      the value read back
//   static Body body(const Concrete& value);             what is written
template <class Value, class Base, class Adapter>
struct TaggedAdapterFns {
  using Concrete = typename Adapter::Concrete;
  using Body = typename Adapter::Body;
  template <class R>
  static Result<Value> read(R& r, Token& t) {
    Body body{};
    if (auto st = Codec<Body>::read(r, t, body); !st) return fail(std::move(st.error()));
    return Adapter::make(std::move(body));
  }
  template <class W>
  static void write(W& w, const Base& value) {
    write_value(w, Adapter::body(static_cast<const Concrete&>(value)));
  }
};

template <class Value, class Base, class Adapter>
TaggedType<Value, Base> tagged_type() {
  using Fns = TaggedAdapterFns<Value, Base, Adapter>;
  return TaggedType<Value, Base>{Adapter::tag,
                                 &typeid(typename Adapter::Concrete),
                                 &Fns::template read<JsonReader>,
                                 &Fns::template read<MsgpackReader>,
                                 &Fns::template read<ContentReader>,
                                 &Fns::template write<JsonWriter>,
                                 &Fns::template write<MsgpackWriter>};
}

// The built table of one family; immutable.
template <class Value, class Base>
class TaggedRegistry {
 public:
  using Type = TaggedType<Value, Base>;
  struct Slot {
    std::string_view tag;
    const Type* type;  // null: the tag was registered more than once
  };

  explicit TaggedRegistry(std::vector<Type> types) : types_(std::move(types)) {
    for (const Type& type : types_) {
      names_.push_back(type.tag);
      auto it = std::lower_bound(slots_.begin(), slots_.end(), type.tag,
                                 [](const Slot& s, std::string_view tag) { return s.tag < tag; });
      if (it != slots_.end() && it->tag == type.tag) {
        it->type = nullptr;
      } else {
        slots_.insert(it, Slot{type.tag, &type});
      }
    }
    std::sort(names_.begin(), names_.end());
  }
  TaggedRegistry(const TaggedRegistry&) = delete;
  TaggedRegistry& operator=(const TaggedRegistry&) = delete;

  const Slot* find(std::string_view tag) const {
    auto it = std::lower_bound(slots_.begin(), slots_.end(), tag,
                               [](const Slot& s, std::string_view t) { return s.tag < t; });
    return it != slots_.end() && it->tag == tag ? &*it : nullptr;
  }
  const Type* find_type(const std::type_info& type) const {
    for (const Type& t : types_)
      if (t.type != nullptr && *t.type == type) return &t;
    return nullptr;
  }
  // Every registered tag, sorted by bytes (a tag registered twice appears twice).
  const std::vector<std::string_view>& names() const { return names_; }

 private:
  std::vector<Type> types_;  // never resized after construction: slots point into it
  std::vector<Slot> slots_;  // sorted by tag
  std::vector<std::string_view> names_;
};

// A second entry where a one-entry tagged map was read: JSON reports the comma that opens it as a
// "trailing comma", the other formats a map that is not of a single key.
template <class R>
Error surplus_entry(R& r) {
  if constexpr (std::is_same_v<R, JsonReader>) return r.error(Error(ErrorKind::Syntax, "trailing comma"));
  return r.error(single_key_fault());
}

template <class Value, class Base>
class TaggedFamily {
 public:
  using Type = TaggedType<Value, Base>;
  using Registry = TaggedRegistry<Value, Base>;

  TaggedFamily(std::string_view name, std::initializer_list<Type> builtin)
      : name_(name), expected_("dyn " + std::string(name)), pending_(builtin) {}
  TaggedFamily(const TaggedFamily&) = delete;
  TaggedFamily& operator=(const TaggedFamily&) = delete;
  ~TaggedFamily() { delete published_.load(std::memory_order_acquire); }

  std::string_view name() const { return name_; }
  // "dyn {name}": the expected-value text of reading errors.
  const std::string& expected() const { return expected_; }

  // Adds a registration. Only before the first use of the table (reading or writing); false after.
  bool add(Type type) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sealed_) return false;
    pending_.push_back(type);
    return true;
  }

  // The table, built on first use and then shared by every caller.
  const Registry& registry() const {
    if (const Registry* ready = published_.load(std::memory_order_acquire)) return *ready;
    std::vector<Type> types;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sealed_ = true;
      types = pending_;
    }
    auto* built = new Registry(std::move(types));
    builds_.fetch_add(1, std::memory_order_relaxed);
    const Registry* expected = nullptr;
    if (published_.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return *built;
    }
    delete built;  // another thread published first
    return *expected;
  }
  // How many tables were built (at least one per family once used; more only under a race).
  std::size_t builds() const { return builds_.load(std::memory_order_relaxed); }

  // Reads a tagged value: a map with one entry, the tag to the body.
  template <class R>
  Status read(R& r, Token& t, Value& out) const {
    if (t.kind != Tok::Map) {
      if (t.kind == Tok::Str && !t.utf8_ok) return fail(r.utf8_error(t));
      return fail(r.invalid_type(t, expected_, Want::Other));
    }
    Result<Value> read = fail(Error::custom(""));
    auto entry = [&](Token& key) -> Status {
      std::string_view tag;
      if (auto st = read_text(r, key, tag); !st) return st;
      const Registry& table = registry();
      const auto* slot = table.find(tag);
      if (slot == nullptr) {
        const auto& names = table.names();
        return fail(r.error(Error::unknown_variant(tag, names.data(), names.size())));
      }
      if (slot->type == nullptr) {
        return fail(r.error(Error::custom("non-unique tag of " + expected_ + ": \"" + std::string(tag) + "\"")));
      }
      auto value = r.next();
      if (!value) return fail(std::move(value.error()));
      if constexpr (std::is_same_v<R, JsonReader>) {
        read = call(r, *value, slot->type->read_json, slot->tag);
      } else if constexpr (std::is_same_v<R, MsgpackReader>) {
        read = call(r, *value, slot->type->read_msgpack, slot->tag);
      } else if constexpr (std::is_same_v<R, ContentReader>) {
        read = call(r, *value, slot->type->read_content, slot->tag);
      } else {
        return fail(r.error(Error::custom(expected_ + " cannot be read from this format")));
      }
      if (!read) return fail(std::move(read.error()));
      return {};
    };
    auto none = [&] { return r.error(Error::custom("expected externally tagged " + expected_)); };
    if (auto st = read_single_entry(r, t, entry, none, [&] { return surplus_entry(r); }); !st) return st;
    out = std::move(*read);
    return {};
  }

  // Writes `value` under the tag of its concrete type. A type without registration is a broken
  // invariant (every concrete type registers before values of it exist).
  template <class W>
  void write(W& w, const Base& value) const {
    const Type* type = registry().find_type(typeid(value));
    if (type == nullptr) throw std::logic_error("type without registration in family " + std::string(name_));
    w.begin_map(1);
    w.key(type->tag);
    if constexpr (std::is_same_v<W, JsonWriter>) {
      type->write_json(w, value);
    } else if constexpr (std::is_same_v<W, MsgpackWriter>) {
      type->write_msgpack(w, value);
    } else {
      // Any other writer (buffered content, foreign objects): the body's JSON value.
      std::string text;
      JsonWriter jw(text);
      type->write_json(jw, value);
      auto content = from_json<Content>(text);
      write_value(w, content ? *content : Content());
    }
    w.end_map();
  }

 private:
  template <class R>
  static Result<Value> call(R& r, Token& t, Result<Value> (*reader)(R&, Token&), std::string_view tag) {
    if (reader == nullptr) {
      return fail(r.error(Error::custom(std::string(tag) + " cannot be read from this format")));
    }
    return reader(r, t);
  }

  std::string_view name_;
  std::string expected_;
  mutable std::mutex mutex_;
  mutable bool sealed_ = false;
  std::vector<Type> pending_;
  mutable std::atomic<const Registry*> published_{nullptr};
  mutable std::atomic<std::size_t> builds_{0};
};

}  // namespace corvane::records
