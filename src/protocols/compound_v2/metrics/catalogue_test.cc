// The lending protocol's metric catalogue.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fields/metric_catalogues.h"
#include "protocols/compound_v2/metrics/catalogue.h"

namespace corvane::compound_v2::metrics {
namespace {

using namespace corvane::fields;

TEST(MetricCatalogue, Contents) {
  // The same catalogue object is then found by its name through the registry.
  const auto& compound = register_metric_catalogue();
  EXPECT_EQ(compound.name(), "CompoundV2");
  EXPECT_EQ(corvane::fields::metric_catalogue("CompoundV2"), &compound);
  ASSERT_TRUE(compound.singleton());
  EXPECT_EQ(compound.singleton()->as_str(), "compound_v2");
  // Twelve of each; every protocol metric takes one parameter, while only the first four actor
  // metrics take one and the rest none.
  EXPECT_EQ(compound.protocol_metrics().size(), 12U);
  EXPECT_EQ(compound.actor_metrics().size(), 12U);
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(compound.protocol_metrics()[i].parameters.size(), 1U);
    EXPECT_EQ(compound.actor_metrics()[i].parameters.size(), i < 4 ? 1U : 0U);
  }
}


}  // namespace
}  // namespace corvane::compound_v2::metrics
