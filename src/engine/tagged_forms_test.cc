/*
 * Checks the stored form of protocol states. EmptyState must round-trip as {"EmptyState":null},
 * and reads must refuse foreign tags, wrong bodies and empty maps.
 */
#include "engine/tagged_forms.h"

#include <gtest/gtest.h>

#include "engine/shared_state.h"
#include "records/json.h"

namespace corvane::engine {
namespace {

TEST(TaggedForms, EmptyStateRoundTripsUnderItsTag) {
  BoxedState state = std::make_unique<EmptyState>();
  EXPECT_EQ(records::to_json(state), "{\"EmptyState\":null}");
  auto back = records::from_json<BoxedState>("{\"EmptyState\":null}");
  ASSERT_TRUE(back);
  ASSERT_NE(*back, nullptr);
  EXPECT_NE((*back)->downcast<EmptyState>(), nullptr);
}

TEST(TaggedForms, TagsOfOtherFamiliesAreRefused) {
  // Three refusals: a tag from the Protocol family, a non-null body for the unit record, and a map
  // with no entry.
  for (const char* text : {"{\"UniswapV3Native\":{}}", "{\"EmptyState\":1}", "{}"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(records::from_json<BoxedState>(text));
  }
  // The same tag is refused in a family where it is not registered.
  EXPECT_FALSE(records::from_json<SharedProtocol>("{\"EmptyState\":null}"));
}

}  // namespace
}  // namespace corvane::engine
