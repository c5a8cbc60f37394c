/*
 * Checks that a cache's stored form survives a trip through JSON and through MessagePack, with a
 * one-field loader form nested under `gen`. It also checks that reading JSON fails when any field
 * is absent.
 */
#include "market/history/cache_form.h"

#include <string>

#include <gtest/gtest.h>

#include "records/records.h"

namespace corvane::market::history {
namespace {

// A minimal loader form with one string field, so `gen` is written as the nested record `{"pool":
// ...}`.
struct LoaderForm {
  std::string pool;
  static constexpr auto describe() {
    return records::record<LoaderForm>("Loader", records::field("pool", &LoaderForm::pool));
  }
};
using Form = CacheForm<LoaderForm>;

TEST(CacheForm, WrittenAndReadBack) {
  // The aggregate order follows the fields: ignore_past, chunk_size, max_cache, cached_up_to, then
  // the loader form.
  Form form{false, 100000, 1000000, 17000001, LoaderForm{"0xabc"}};
  // The JSON keys come out in the order `describe()` lists them, with no whitespace between
  // tokens.
  const std::string text = records::to_json(form);
  EXPECT_EQ(text,
            R"({"ignore_past":false,"chunk_size":100000,"max_cache":1000000,"cached_up_to":17000001,"gen":{"pool":"0xabc"}})");
  auto back = records::from_json<Form>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(back->cached_up_to, 17000001u);
  EXPECT_EQ(back->gen.pool, "0xabc");
  // MessagePack, positional: [false, 100000, 1000000, 17000001, ["0xabc"]].
  auto packed = records::from_msgpack<Form>(records::to_msgpack(form));
  // The MessagePack form is read back through its own path, so the JSON round trip alone does not
  // prove it.
  ASSERT_TRUE(packed) << packed.error().to_string();
  EXPECT_FALSE(packed->ignore_past);
  EXPECT_EQ(packed->chunk_size, 100000u);
}

TEST(CacheForm, EveryFieldIsRequired) {
  // `cached_up_to` has a default in the struct, yet leaving it out still fails the read. Counting
  // the text, column 67 is the outer closing brace, where the object ends without the field.
  auto r = records::from_json<Form>(R"({"ignore_past":true,"chunk_size":1,"max_cache":2,"gen":{"pool":""}})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "missing field `cached_up_to` at line 1 column 67");
}

}  // namespace
}  // namespace corvane::market::history
