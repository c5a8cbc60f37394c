// A record with compiled entry points reads and writes exactly as the same description through
// the template codec, in every format, errors and their positions included.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/compiled_codec.h"
#include "records/compiled_codec_impl.h"
#include "records/records.h"

namespace corvane::records {
namespace {

// The same description twice: K = 0 through the template codec, K = 1 through entry points.
template <int K>
struct Item {
  // name has no default, while weight is defaulted, so a map that omits weight still reads; both
  // instantiations share this one description.
  std::string name;
  std::optional<double> weight;
  static constexpr auto describe() {
    return record<Item>("Item", field("name", &Item::name), field("weight", &Item::weight).defaulted());
  }
};
template <int K>
struct Outer {
  std::vector<Item<K>> items;
  static constexpr auto describe() { return record<Outer>("Outer", field("items", &Outer::items)); }
};
using Plain = Item<0>;
using Compiled = Item<1>;
using PlainOuter = Outer<0>;
using CompiledOuter = Outer<1>;

}  // namespace

// Only Item<1> gets entry points; Outer<1> keeps the template codec, so its items reach Compiled
// only through the compiled read and write.
template <>
struct Codec<Compiled, void> : CompiledCodec<Compiled> {};
// These explicit instantiations define the entry points in this file, which is why
// compiled_codec_impl.h is included above.
template struct CompiledWriter<Compiled>;
template struct CompiledReader<Compiled>;

namespace {

template <class Outer, class Item>
Outer sample() {
  Outer o;
  Item a;
  a.name = "a";
  a.weight = 1.5;
  // b leaves weight empty, so the written forms cover both an absent optional and a present one.
  Item b;
  b.name = "b";
  o.items = {a, b};
  return o;
}

TEST(CompiledCodec, WritesTheSameBytesInEveryFormat) {
  const auto plain = sample<PlainOuter, Plain>();
  const auto compiled = sample<CompiledOuter, Compiled>();
  EXPECT_EQ(to_json(compiled), to_json(plain));
  EXPECT_EQ(to_json(compiled, JsonStyle::Pretty), to_json(plain, JsonStyle::Pretty));
  EXPECT_EQ(to_msgpack(compiled), to_msgpack(plain));
  EXPECT_EQ(to_msgpack(compiled, MsgpackLayout::Named), to_msgpack(plain, MsgpackLayout::Named));
  // Content has no text of its own, so the two trees that ContentWriter builds are compared
  // through their JSON.
  EXPECT_EQ(to_json(to_content(compiled)), to_json(to_content(plain)));
}

TEST(CompiledCodec, ReadsWithTheSameResultsAndMessages) {
  // The texts cover a map and a sequence form of an item, a missing name, a duplicate name, a
  // number given for a name and a sequence of three elements; each must succeed or fail the same
  // way for both codecs.
  for (const char* text : {R"({"items":[{"name":"a","weight":2.0},["b"]]})", R"({"items":[{"weight":1.0}]})",
                           R"({"items":[{"name":"a","name":"b"}]})", R"({"items":[{"name":7}]})",
                           R"({"items":[["a",1.0,3]]})"}) {
    SCOPED_TRACE(text);
    auto plain = from_json<PlainOuter>(text);
    auto compiled = from_json<CompiledOuter>(text);
    ASSERT_EQ(compiled.has_value(), plain.has_value());
    if (plain) {
      EXPECT_EQ(to_json(*compiled), to_json(*plain));
      // Successful reads are also checked through MessagePack written by the plain codec, and
      // through YAML, which reaches records as buffered content.
      EXPECT_EQ(to_json(*from_msgpack<CompiledOuter>(to_msgpack(*plain))), to_json(*plain));
      EXPECT_EQ(to_json(*from_yaml<CompiledOuter>(text)), to_json(*plain));
    } else {
      EXPECT_EQ(compiled.error().to_string(), plain.error().to_string());
      auto plain_yaml = from_yaml<PlainOuter>(text);
      auto compiled_yaml = from_yaml<CompiledOuter>(text);
      // When JSON failed, the YAML read must fail too, and its message must match before the next
      // text is tried.
      ASSERT_FALSE(compiled_yaml);
      EXPECT_EQ(compiled_yaml.error().to_string(), plain_yaml.error().to_string());
    }
  }
}

}  // namespace
}  // namespace corvane::records
