/*
 * Checks the provider's shared conversions against fixed inputs, compared by exact repr or string.
 * A pool description becomes a dict where numbers turn into floats, texts stay str, arrays keep
 * only their numbers and texts, and null, boolean and object values are dropped. The helpers
 * fee_text, address_text and u128_py are checked at their edges.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "python/kestrix_methods.h"
#include "python/kestrix_provider.h"
#include "python/python_layer_test_support.h"

namespace corvane::python {
namespace {

using records::Content;

TEST(KestrixPoolDescription, NumbersBecomeFloatsAndOtherKindsAreLeftOut) {
  Content::Map description;
  // The largest uint64 has no exact double, so the expected repr shows it rounded as
  // 1.8446744073709552e+19.
  description.emplace_back(Content("u"), Content(std::uint64_t{18446744073709551615ULL}));
  description.emplace_back(Content("i"), Content(std::int64_t{-3}));
  description.emplace_back(Content("f"), Content(0.25));
  description.emplace_back(Content("s"), Content("text"));
  description.emplace_back(Content("null"), Content());
  description.emplace_back(Content("flag"), Content(true));
  description.emplace_back(Content("object"), Content(Content::Map{{Content("k"), Content(1.0)}}));
  // Inside the array the null, the false and the nested array are dropped, while 2 and -1.5 both
  // come back as floats.
  description.emplace_back(
      Content("array"), Content(Content::Seq{Content(std::uint64_t{2}), Content("x"), Content(), Content(false),
                                             Content(Content::Seq{Content(1.0)}), Content(-1.5)}));
  PyObject* dict = kestrix::pool_description_to_dict(description);
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(repr_of(dict), "{'u': 1.8446744073709552e+19, 'i': -3.0, 'f': 0.25, 's': 'text', "
                           "'array': [2.0, 'x', -1.5]}");
  Py_DECREF(dict);
}

TEST(KestrixValues, FeeTextAddressTextAndBigIntegers) {
  const struct {
    std::uint32_t fee;
    const char* text;
  } fees[] = {{3000, "0.003"}, {100, "0.0001"}, {500, "0.0005"}, {10000, "0.01"}, {0, "0"}, {1000000, "1"},
              {4294967295U, "4294.967295"}};
  for (const auto& c : fees) EXPECT_EQ(kestrix::fee_text(c.fee), c.text) << c.fee;
  types::AddressBytes address{};
  address[0] = 0xAB;
  address[19] = 0x0F;
  EXPECT_EQ(kestrix::address_text(address), "0xab0000000000000000000000000000000000000f");
  // All 128 bits set is above UINT64_MAX, so u128_py builds the decimal digits itself and parses
  // them as an int.
  PyObject* big = kestrix::u128_py(~static_cast<unsigned __int128>(0));
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(repr_of(big), "340282366920938463463374607431768211455");
  Py_DECREF(big);
}

}  // namespace
}  // namespace corvane::python
