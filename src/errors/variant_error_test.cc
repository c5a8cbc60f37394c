/*
 * Exercises VariantError through SampleError, whose three alternatives are shared with PlainError.
 * SampleError can sit on another SampleError; PlainError cannot. The tests check that texts come
 * from the hook of the held alternative and that equality exists only for the type without a cause
 * accessor. They also check that causes come first from the alternative's hook and then from the
 * error below, with alternate and to_chained agreeing. The last tests show that ChainedError::from
 * keeps those causes as separate links, or falls back to display() or to_string() for plain types.
 */
#include <gtest/gtest.h>

#include <memory>

#include "errors/variant_error.h"

namespace corvane::errors {
namespace {

// The alternatives live in their own struct, which the base inherits, so SampleError::NotFound
// names the alternative as if it were nested.
struct SampleErrorAlternatives {
  struct NotFound {
    std::string name;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  // Wraps the messages of a lower layer.
  struct Wrapped {
    // The lower layer's messages, outermost first, handed out unchanged by causes_of.
    std::vector<std::string> inner;
    friend bool operator==(const Wrapped&, const Wrapped&) = default;
  };
  using Variant = std::variant<NotFound, Empty, Wrapped>;
};

class SampleError : public VariantError<SampleError, SampleErrorAlternatives> {
 public:
  using VariantError::VariantError;

  // Rvalue-qualified so it can be chained on a temporary, as the test cases do. It sets the cause
  // and moves the whole error out.
  SampleError on_top_of(SampleError cause) && {
    cause_ = std::make_shared<const SampleError>(std::move(cause));
    return std::move(*this);
  }
  // The base detects this accessor: it follows it to extend the chain, and its presence alone
  // removes operator==.
  const SampleError* cause() const { return cause_.get(); }

 private:
  friend VariantError;
  static std::string display_of(const NotFound& e) { return "Not found " + e.name; }
  static std::string display_of(const Empty&) { return "Empty"; }
  static std::string display_of(const Wrapped&) { return "Wrapped"; }
  static std::string debug_of(const NotFound& e) { return "NotFound(" + debug_quote(e.name) + ")"; }
  static std::string debug_of(const Empty&) { return "Empty"; }
  static std::string debug_of(const Wrapped&) { return "Wrapped"; }
  // Appends the wrapped messages in order. The base then adds the messages from cause(), so for
  // Wrapped{A,B} with no cause the list is A, B.
  static void causes_of(const Wrapped& e, std::vector<std::string>& out) {
    out.insert(out.end(), e.inner.begin(), e.inner.end());
  }

  // Shared so that copying an error, as the Case array does, keeps the same cause.
  std::shared_ptr<const SampleError> cause_;
};

TEST(VariantError, TextsComeFromTheHookOfTheHeldAlternative) {
  const SampleError found = SampleError::NotFound{"x"};
  EXPECT_EQ(found.display(), "Not found x");
  EXPECT_EQ(found.debug(), "NotFound(\"x\")");
  ASSERT_NE(found.get_if<SampleError::NotFound>(), nullptr);
  EXPECT_EQ(found.get_if<SampleError::NotFound>()->name, "x");
  EXPECT_EQ(found.get_if<SampleError::Empty>(), nullptr);
  EXPECT_TRUE(found.holds<SampleError::NotFound>());
  EXPECT_EQ(found.variant().index(), 0u);
}

// The same alternatives, on no other error.
class PlainError : public VariantError<PlainError, SampleErrorAlternatives> {
 public:
  using VariantError::VariantError;

 private:
  friend VariantError;
  // One generic hook serves every alternative. No debug_of is given, because debug() is never
  // called on PlainError.
  static std::string display_of(const auto&) { return ""; }
};

TEST(VariantError, ComparesTheHeldAlternatives) {
  EXPECT_EQ(PlainError(PlainError::NotFound{"x"}), PlainError(PlainError::NotFound{"x"}));
  EXPECT_NE(PlainError(PlainError::NotFound{"x"}), PlainError(PlainError::NotFound{"y"}));
  // The same empty payload under different alternatives still compares unequal, because the
  // variant index differs.
  EXPECT_NE(PlainError(PlainError::NotFound{""}), PlainError(PlainError::Empty{}));
  // An error that may sit on another has no equality that would ignore the error below.
  static_assert(!std::equality_comparable<SampleError>);
}

TEST(VariantError, CausesOfTheAlternativeThenOfTheErrorBelow) {
  struct Case {
    SampleError error;
    std::vector<std::string> causes;
    std::string alternate;
  };
  // Third case traced: the Empty hook adds nothing, then the cause contributes its display
  // "Wrapped" and its own cause "A". That gives {"Wrapped","A"} and "Empty: Wrapped: A".
  const Case cases[] = {
      {SampleError::Empty{}, {}, "Empty"},
      {SampleError::Wrapped{{"A", "B"}}, {"A", "B"}, "Wrapped: A: B"},
      {SampleError(SampleError::Empty{}).on_top_of(SampleError::Wrapped{{"A"}}), {"Wrapped", "A"}, "Empty: Wrapped: A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.causes(), c.causes);
    EXPECT_EQ(c.error.alternate(), c.alternate);
    const auto chained = c.error.to_chained();
    EXPECT_EQ(chained.plain(), c.error.display());
    EXPECT_EQ(chained.alternate(), c.alternate);
  }
}

TEST(ChainedErrorFrom, KeepsTheCausesAsLinks) {
  // from picks to_chained, which builds the links innermost first: B, then A on top, then
  // "Wrapped" outermost.
  const auto chained = ChainedError::from(SampleError(SampleError::Wrapped{{"A", "B"}}));
  EXPECT_EQ(chained.plain(), "Wrapped");
  ASSERT_NE(chained.cause(), nullptr);
  EXPECT_EQ(chained.cause()->message(), "A");
  ASSERT_NE(chained.cause()->cause(), nullptr);
  EXPECT_EQ(chained.cause()->cause()->message(), "B");
  EXPECT_EQ(chained.cause()->cause()->cause(), nullptr);
}

TEST(ChainedErrorFrom, TakesTheTextOfAnErrorWithoutCauses) {
  struct Displayed {
    std::string display() const { return "shown"; }
  };
  struct Written {
    std::string to_string() const { return "written"; }
  };
  // Displayed has only display() and Written only to_string(), so each takes a different fallback,
  // and neither gets a cause link.
  EXPECT_EQ(ChainedError::from(Displayed{}).alternate(), "shown");
  EXPECT_EQ(ChainedError::from(Written{}).alternate(), "written");
  EXPECT_EQ(ChainedError::from(Written{}).cause(), nullptr);
}

}  // namespace
}  // namespace corvane::errors
