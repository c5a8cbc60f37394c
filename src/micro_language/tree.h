#pragma once

// The tree of a condition of the metric expression language. Every node owns its children (by
// value or through a unique_ptr): no sharing, no cycles, dropping the root frees everything.
// Variants are declared in a fixed order; the signature hash writes a variant's index.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "decimal/decimal.h"
#include "fields/simulation_field.h"

namespace corvane::micro_language {

// A value of the language: NaN or a normal decimal. The decimal type carries its own NaN, so a
// Number is a Decimal; the parser only produces normal numbers.
using Number = decimal::Decimal;

struct MetricOption {
  std::optional<std::string> key;  // absent for an option written as a bare value
  std::string value;
  friend bool operator==(const MetricOption&, const MetricOption&) = default;
};

// An identifier as written: components joined by "." without "@" and without the option block.
struct RawIdentifier {
  std::string name;
  std::vector<MetricOption> options;
  std::uint64_t position = 0;  // byte offset of the first character of the name
  friend bool operator==(const RawIdentifier&, const RawIdentifier&) = default;
};

struct LocalName {
  std::string name;
  friend bool operator==(const LocalName&, const LocalName&) = default;
};

// Unchecked (as parsed), Field (resolved by the checker) or Local (bound in a user function).
using IdentifierRef = std::variant<RawIdentifier, fields::SimulationField, LocalName>;

struct Expression;
struct ConditionNode;
using ExpressionPtr = std::unique_ptr<Expression>;
using ConditionPtr = std::unique_ptr<ConditionNode>;

bool deep_equal(const ExpressionPtr& a, const ExpressionPtr& b);
bool deep_equal(const ConditionPtr& a, const ConditionPtr& b);

enum class TimeUnit : std::uint8_t { Weeks, Days, Hours, Minutes };
struct TimeSpan {
  TimeUnit unit = TimeUnit::Days;
  std::int64_t count = 0;
  friend bool operator==(const TimeSpan&, const TimeSpan&) = default;
};

struct LastUpdate {
  friend bool operator==(const LastUpdate&, const LastUpdate&) = default;
};
struct CurrentTime {
  friend bool operator==(const CurrentTime&, const CurrentTime&) = default;
};
struct DelayedCurrentTime {
  TimeSpan span;
  friend bool operator==(const DelayedCurrentTime&, const DelayedCurrentTime&) = default;
};
struct ExactTime {
  Number years;
  // By value; NaN equals NaN here (windows are compared as values, not as numbers).
  friend bool operator==(const ExactTime& a, const ExactTime& b) { return a.years == b.years; }
};
using TimeArgument = std::variant<LastUpdate, CurrentTime, DelayedCurrentTime, ExactTime>;

struct Window {
  TimeArgument begin;
  TimeArgument end;
  friend bool operator==(const Window&, const Window&) = default;
};

// The series an aggregation runs over: a field's own values, or a one-argument function of them.
struct TargetIdentifier {
  IdentifierRef identifier;
  friend bool operator==(const TargetIdentifier&, const TargetIdentifier&) = default;
};
struct TargetCall1 {
  std::string function;
  IdentifierRef identifier;
  friend bool operator==(const TargetCall1&, const TargetCall1&) = default;
};
using AggregationTarget = std::variant<TargetIdentifier, TargetCall1>;

struct Expression {
  struct Literal {
    Number value;
  };
  struct Identifier {
    IdentifierRef ref;
  };
  struct Add {
    ExpressionPtr left, right;
  };
  struct Sub {
    ExpressionPtr left, right;
  };
  struct Mul {
    ExpressionPtr left, right;
  };
  struct Div {
    ExpressionPtr left, right;
  };
  struct Pow {
    ExpressionPtr left, right;  // base, exponent
  };
  struct Call {
    std::string name;
    std::vector<Expression> arguments;
  };
  struct Aggregation {
    std::string function;
    AggregationTarget target;
    Window window;
  };
  using Variant = std::variant<Literal, Identifier, Add, Sub, Mul, Div, Pow, Call, Aggregation>;
  Variant node;

  // Structural equality; literals by representation (1.0 and 1.00 differ), identifiers by value.
  friend bool operator==(const Expression& a, const Expression& b);
};

struct ConditionNode {
  struct Eq {
    ExpressionPtr left, right;
  };
  struct Ne {
    ExpressionPtr left, right;
  };
  struct Lt {
    ExpressionPtr left, right;
  };
  struct Le {
    ExpressionPtr left, right;
  };
  struct Gt {
    ExpressionPtr left, right;
  };
  struct Ge {
    ExpressionPtr left, right;
  };
  struct And {
    ConditionPtr left, right;
  };
  struct Or {
    ConditionPtr left, right;
  };
  struct Not {
    ConditionPtr operand;
  };
  struct Literal {
    bool value = false;
  };
  using Variant = std::variant<Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, Literal>;
  Variant node;

  friend bool operator==(const ConditionNode& a, const ConditionNode& b);
};

// User functions and their statements. No text form defines them; the checker and the evaluator
// handle them when parameters hold some.
struct Statement;
struct Statement {
  struct Assign {
    std::string name;
    ExpressionPtr value;
  };
  struct IfElse {
    ConditionPtr condition;
    std::vector<Statement> then_statements;
    std::vector<Statement> else_statements;
  };
  struct Return {
    ExpressionPtr value;
  };
  using Variant = std::variant<Assign, IfElse, Return>;
  Variant node;
};

struct CustomFunction {
  std::string name;
  std::vector<std::string> args;
  std::vector<Statement> statements;
};

// Convenience builders (parser, tests).
inline ExpressionPtr make_expr(Expression::Variant v) { return std::make_unique<Expression>(Expression{std::move(v)}); }
inline ConditionPtr make_cond(ConditionNode::Variant v) {
  return std::make_unique<ConditionNode>(ConditionNode{std::move(v)});
}

template <class T>
Statement make_statement(T payload) {
  Statement s;
  s.node.emplace<T>(std::move(payload));
  return s;
}

// A readable form for test failures and debugging: Gt(Aggregation(mean, x.y, ...), Literal(1.5)).
std::string debug(const Expression& e);
std::string debug(const ConditionNode& c);
std::string debug(const TimeArgument& t);

}  // namespace corvane::micro_language
