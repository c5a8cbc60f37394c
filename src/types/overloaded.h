#pragma once

namespace corvane::types {

// A visitor made of lambdas, one per variant alternative: `std::visit(Overloaded{[](A&) {...},
// [](B&) {...}}, v)`. The deduction guide is needed by compilers without aggregate deduction
// (clang before 17).
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace corvane::types
