#pragma once

// The base of every error type that is a closed set of alternatives, each with its fixed text.
//
//   struct ThingErrorAlternatives {
//     struct NotFound { std::string name; };
//     struct Empty {};
//     using Variant = std::variant<NotFound, Empty>;
//   };
//   class ThingError : public errors::VariantError<ThingError, ThingErrorAlternatives> {
//    public:
//     using VariantError::VariantError;
//    private:
//     friend VariantError;
//     static std::string display_of(const NotFound&);  // one message hook per alternative
//     static std::string display_of(const Empty&);
//     static std::string debug_of(const NotFound&);    // only where debug() is used
//     static std::string debug_of(const Empty&);
//   };
//
// The alternatives live in their own struct because a base is instantiated before the body of
// the class deriving from it: the base inherits that struct, so `ThingError::NotFound` names the
// alternative as if it were nested. The base gives the variant access, the conversion from every
// alternative, comparison, display, debug and the cause chain; the hooks give the texts.
//
// Causes: an alternative that wraps errors of other layers lists their messages through an
// optional hook `static void causes_of(const A&, std::vector<std::string>&)`, outermost first;
// an error that sits on top of another of its own type exposes it as `const Derived* cause()
// const`, and that error's message and causes follow. `alternate()` joins the message and the
// causes with ": ", and `to_chained()` keeps them as the links of a ChainedError.

#include <concepts>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "errors/chained_error.h"

namespace corvane::errors {

namespace detail {
template <class Variant>
inline constexpr bool kAllEqualityComparable = false;
template <class... Ts>
inline constexpr bool kAllEqualityComparable<std::variant<Ts...>> = (std::equality_comparable<Ts> && ...);
}  // namespace detail

template <class Derived, class Alternatives>
class VariantError : public Alternatives {
 public:
  using Variant = typename Alternatives::Variant;

  // Every alternative converts. The error type itself is excluded first, so that checking a copy
  // never asks whether the variant can be made from the error (a constraint that would depend on
  // itself when an alternative holds errors of the same type).
  template <class V>
    requires(!std::is_base_of_v<VariantError, std::remove_cvref_t<V>> && std::is_constructible_v<Variant, V>)
  VariantError(V&& value) : value_(std::forward<V>(value)) {}  // NOLINT: each alternative is an error

  const Variant& variant() const noexcept { return value_; }
  template <class V>
  const V* get_if() const noexcept {
    return std::get_if<V>(&value_);
  }
  template <class V>
  bool holds() const noexcept {
    return std::holds_alternative<V>(value_);
  }

  // The alternative's message.
  std::string display() const {
    return std::visit([](const auto& alternative) { return std::string(Derived::display_of(alternative)); }, value_);
  }
  std::string debug() const {
    return std::visit([](const auto& alternative) { return std::string(Derived::debug_of(alternative)); }, value_);
  }

  // The messages of the causes, outermost first (empty for an error without causes).
  std::vector<std::string> causes() const {
    std::vector<std::string> out;
    append_causes(out);
    return out;
  }
  // The message followed by the messages of the causes, each after ": ".
  std::string alternate() const {
    std::string text = derived().display();
    for (const auto& cause : causes()) {
      text += ": ";
      text += cause;
    }
    return text;
  }
  // The same chain as a general error: the message on top of its causes, one link each.
  ChainedError to_chained() const {
    auto chain = causes();
    if (chain.empty()) return ChainedError(derived().display());
    ChainedError error(std::move(chain.back()));
    for (std::size_t i = chain.size() - 1; i-- > 0;) error = std::move(error).context(std::move(chain[i]));
    return std::move(error).context(derived().display());
  }

  // Offered where every alternative compares, and only to errors that sit on no other error (an
  // equality blind to the cause would call different chains equal).
  friend bool operator==(const VariantError& a, const VariantError& b)
    requires(detail::kAllEqualityComparable<Variant> && !requires(const Derived& d) { d.cause(); })
  {
    return a.value_ == b.value_;
  }

 private:
  const Derived& derived() const noexcept { return static_cast<const Derived&>(*this); }

  void append_causes(std::vector<std::string>& out) const {
    std::visit(
        [&](const auto& alternative) {
          if constexpr (requires { Derived::causes_of(alternative, out); }) Derived::causes_of(alternative, out);
        },
        value_);
    if constexpr (requires(const Derived& d) { { d.cause() } -> std::convertible_to<const Derived*>; }) {
      if (const Derived* inner = derived().cause()) {
        out.push_back(inner->display());
        static_cast<const VariantError*>(inner)->append_causes(out);
      }
    }
  }

  Variant value_;
};

}  // namespace corvane::errors
