/*
 * Structural equality and debug text for expression and condition trees. Both compare or print by
 * the variant's alternative, and each child is reached by recursion, so the work goes as deep as
 * the tree does. The binary nodes are named by the variant's index into fixed tables, so those
 * tables must follow the order of the variants' alternatives.
 */
#include "micro_language/tree.h"

#include <fmt/format.h>

namespace corvane::micro_language {

bool deep_equal(const ExpressionPtr& a, const ExpressionPtr& b) {
  // Two null children are equal; a null child never equals a present one.
  if (!a || !b) return !a && !b;
  return *a == *b;
}
bool deep_equal(const ConditionPtr& a, const ConditionPtr& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

namespace {

template <class T>
concept BinaryExpr = requires(const T& t) {
  { t.left } -> std::convertible_to<const ExpressionPtr&>;
};
template <class T>
concept BinaryCond = requires(const T& t) {
  { t.left } -> std::convertible_to<const ConditionPtr&>;
};

// Prints name:{key="value", "value"}@position. Empty options print no braces, so "x.y:{}" and
// "x.y" give the same text.
std::string ident_debug(const IdentifierRef& ref) {
  if (const auto* raw = std::get_if<RawIdentifier>(&ref)) {
    std::string s = raw->name;
    if (!raw->options.empty()) {
      s += ":{";
      for (std::size_t i = 0; i < raw->options.size(); ++i) {
        if (i != 0) s += ", ";
        if (raw->options[i].key) s += *raw->options[i].key + "=";
        s += "\"" + raw->options[i].value + "\"";
      }
      s += "}";
    }
    return s + "@" + std::to_string(raw->position);
  }
  // Checked fields and local names print without a position.
  if (const auto* field = std::get_if<fields::SimulationField>(&ref)) return "Field(" + field->debug() + ")";
  return "Local(" + std::get<LocalName>(ref).name + ")";
}

}  // namespace

bool operator==(const Expression& a, const Expression& b) {
  // Alternatives that differ are unequal at once, which makes the std::get below certain to
  // succeed.
  if (a.node.index() != b.node.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.node);
        if constexpr (std::is_same_v<T, Expression::Literal>) {
          // Literals compare with the decimal's identical(), not with its ==.
          return x.value.identical(y.value);
        } else if constexpr (std::is_same_v<T, Expression::Identifier>) {
          return x.ref == y.ref;
        } else if constexpr (std::is_same_v<T, Expression::Call>) {
          return x.name == y.name && x.arguments == y.arguments;
        } else if constexpr (std::is_same_v<T, Expression::Aggregation>) {
          return x.function == y.function && x.target == y.target && x.window == y.window;
        } else {
          // Every other alternative is a binary node with a left and a right child.
          return deep_equal(x.left, y.left) && deep_equal(x.right, y.right);
        }
      },
      a.node);
}

bool operator==(const ConditionNode& a, const ConditionNode& b) {
  if (a.node.index() != b.node.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.node);
        if constexpr (std::is_same_v<T, ConditionNode::Literal>) {
          return x.value == y.value;
        } else if constexpr (std::is_same_v<T, ConditionNode::Not>) {
          return deep_equal(x.operand, y.operand);
        } else {
          // The remaining alternatives, Eq through Or, are binary.
          return deep_equal(x.left, y.left) && deep_equal(x.right, y.right);
        }
      },
      a.node);
}

std::string debug(const TimeArgument& t) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, LastUpdate>) return "LastUpdate";
        else if constexpr (std::is_same_v<T, CurrentTime>) return "CurrentTime";
        else if constexpr (std::is_same_v<T, ExactTime>) return "ExactTime(" + x.years.to_string() + ")";
        else {
          // Indexed by the unit's enumerator in this order. For example, days(7) prints
          // DelayedCurrentTime(Days(7)).
          static constexpr const char* kUnits[] = {"Weeks", "Days", "Hours", "Minutes"};
          return fmt::format("DelayedCurrentTime({}({}))", kUnits[static_cast<int>(x.span.unit)], x.span.count);
        }
      },
      t);
}

std::string debug(const Expression& e) {
  // Indexed by the variant's index. Indices 0, 1, 7 and 8 are handled before the table is used, so
  // only Add through Pow read it.
  static constexpr const char* kNames[] = {"Literal", "Identifier", "Add", "Sub", "Mul", "Div", "Pow", "Call",
                                           "Aggregation"};
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Expression::Literal>) {
          return x.value.to_string();
        } else if constexpr (std::is_same_v<T, Expression::Identifier>) {
          return ident_debug(x.ref);
        } else if constexpr (std::is_same_v<T, Expression::Call>) {
          std::string s = "Call(" + x.name;
          for (const auto& arg : x.arguments) s += ", " + debug(arg);
          return s + ")";
        } else if constexpr (std::is_same_v<T, Expression::Aggregation>) {
          std::string target;
          if (const auto* id = std::get_if<TargetIdentifier>(&x.target)) target = ident_debug(id->identifier);
          else {
            const auto& c = std::get<TargetCall1>(x.target);
            target = c.function + "(" + ident_debug(c.identifier) + ")";
          }
          return "Aggregation(" + x.function + ", " + target + ", " + debug(x.window.begin) + ", " +
                 debug(x.window.end) + ")";
        } else {
          // Recursion on both children: a long operator chain recurses once per link, which is why
          // the parser bounds chains as it bounds nesting.
          return std::string(kNames[e.node.index()]) + "(" + debug(*x.left) + ", " + debug(*x.right) + ")";
        }
      },
      e.node);
}

std::string debug(const ConditionNode& c) {
  // Not (8) and Literal (9) are printed before the table is read, so only indices 0 through 7 use
  // it.
  static constexpr const char* kNames[] = {"Eq", "Ne", "Lt", "Le", "Gt", "Ge", "And", "Or", "Not", "Literal"};
  return std::visit(
      [&](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ConditionNode::Literal>) {
          return x.value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, ConditionNode::Not>) {
          return "Not(" + debug(*x.operand) + ")";
        } else {
          return std::string(kNames[c.node.index()]) + "(" + debug(*x.left) + ", " + debug(*x.right) + ")";
        }
      },
      c.node);
}

}  // namespace corvane::micro_language
