/*
 * Checks and prepares parsed conditions of the micro language. The Promoter walks a condition tree
 * and rewrites raw identifiers in place, either as local names or as simulation fields resolved
 * through the registry, and verifies every called and aggregating function. The Collector then
 * walks the prepared tree, including the bodies of called custom functions, and gathers each
 * non-global field once with the aggregation windows it is used under. SealedParameters hashes the
 * start date and custom functions into a signature; a Condition records the signature it was
 * parsed under, and collect_simulator_fields refuses any condition whose signature differs.
 */
#include "micro_language/check.h"

#include <algorithm>

#include <fmt/format.h>

#include "fields/contextual_error.h"
#include "fields/global_field.h"
#include "logging/subscriber.h"
#include "micro_language/metric_functions.h"
#include "micro_language/parser.h"
#include "types/siphash.h"

namespace corvane::micro_language {

namespace {

// Fixed keys: a signature is the same in every process.
constexpr std::uint64_t kSignatureKey0 = 0x636f7276616e6531ULL;
constexpr std::uint64_t kSignatureKey1 = 0x6d6963726f6c616eULL;

using Hasher = types::BasicSipHasher<1, 3>;

constexpr const char* kInvalidSignature = "Invalid parameter signature; parameters could be corrupted";
constexpr const char* kCollectTarget = "micro_language_core::simulator::visitor::collect_simulator_fields";

// The 0xFF terminator separates adjacent texts, so "ab" then "c" hashes differently from "a" then
// "bc"; 0xFF never occurs in valid UTF-8.
void write_text(Hasher& h, std::string_view text) {
  h.write(text);
  h.write_u8(0xFF);
}
// Indexes are written as 64 bits whatever the width of size_t.
void write_index(Hasher& h, std::size_t index) { h.write_u64(index); }
// Writes the four bytes of v as they lie in memory, so the result depends on host byte order.
void write_u32(Hasher& h, std::uint32_t v) { h.write(&v, 4); }
// A tag tells NaN (0, no text) from other numbers (1 followed by their text).
void write_number(Hasher& h, const Number& n) {
  write_index(h, n.is_nan() ? 0 : 1);
  if (!n.is_nan()) write_text(h, n.to_string());
}

// The variant index goes first so that alternatives holding the same text hash differently. For a
// raw identifier the position is hashed too, so the same name at another position changes the
// hash.
void write_identifier(Hasher& h, const IdentifierRef& ref) {
  write_index(h, ref.index());
  if (const auto* raw = std::get_if<RawIdentifier>(&ref)) {
    write_text(h, raw->name);
    write_index(h, raw->options.size());
    for (const auto& o : raw->options) {
      write_index(h, o.key ? 1 : 0);
      if (o.key) write_text(h, *o.key);
      write_text(h, o.value);
    }
    h.write_u64(raw->position);
  } else if (const auto* field = std::get_if<fields::SimulationField>(&ref)) {
    h.write_u64(field->hash());
  } else {
    write_text(h, std::get<LocalName>(ref).name);
  }
}

// Only the variant index is hashed for alternatives other than a delayed current time or an exact
// time.
void write_time(Hasher& h, const TimeArgument& t) {
  write_index(h, t.index());
  if (const auto* d = std::get_if<DelayedCurrentTime>(&t)) {
    write_index(h, static_cast<std::size_t>(d->span.unit));
    h.write_u64(static_cast<std::uint64_t>(d->span.count));
  } else if (const auto* e = std::get_if<ExactTime>(&t)) {
    write_number(h, e->years);
  }
}

void write_condition(Hasher& h, const ConditionNode& c);
void write_expression(Hasher& h, const Expression& e);

// The type of `left` tells whether the node joins two conditions or compares two expressions.
template <class T>
void write_pair(Hasher& h, const T& x) {
  if constexpr (std::is_same_v<decltype(x.left), ConditionPtr>) {
    write_condition(h, *x.left);
    write_condition(h, *x.right);
  } else {
    write_expression(h, *x.left);
    write_expression(h, *x.right);
  }
}


// Every node writes its variant index before its contents; the last branch covers nodes with two
// expression operands.
void write_expression(Hasher& h, const Expression& e) {
  write_index(h, e.node.index());
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Expression::Literal>) {
          write_number(h, x.value);
        } else if constexpr (std::is_same_v<T, Expression::Identifier>) {
          write_identifier(h, x.ref);
        } else if constexpr (std::is_same_v<T, Expression::Call>) {
          write_text(h, x.name);
          write_index(h, x.arguments.size());
          for (const auto& a : x.arguments) write_expression(h, a);
        } else if constexpr (std::is_same_v<T, Expression::Aggregation>) {
          write_text(h, x.function);
          write_index(h, x.target.index());
          if (const auto* id = std::get_if<TargetIdentifier>(&x.target)) {
            write_identifier(h, id->identifier);
          } else {
            const auto& c = std::get<TargetCall1>(x.target);
            write_text(h, c.function);
            write_identifier(h, c.identifier);
          }
          write_time(h, x.window.begin);
          write_time(h, x.window.end);
        } else {
          write_expression(h, *x.left);
          write_expression(h, *x.right);
        }
      },
      e.node);
}

void write_condition(Hasher& h, const ConditionNode& c) {
  write_index(h, c.node.index());
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ConditionNode::Literal>) {
          h.write_u8(x.value ? 1 : 0);
        } else if constexpr (std::is_same_v<T, ConditionNode::Not>) {
          write_condition(h, *x.operand);
        } else {
          write_pair(h, x);
        }
      },
      c.node);
}

// The count goes first so that the end of a then-list cannot be confused with the start of its
// else-list.
void write_statements(Hasher& h, const std::vector<Statement>& statements) {
  write_index(h, statements.size());
  for (const auto& s : statements) {
    write_index(h, s.node.index());
    if (const auto* a = std::get_if<Statement::Assign>(&s.node)) {
      write_text(h, a->name);
      write_expression(h, *a->value);
    } else if (const auto* i = std::get_if<Statement::IfElse>(&s.node)) {
      write_condition(h, *i->condition);
      write_statements(h, i->then_statements);
      write_statements(h, i->else_statements);
    } else {
      write_expression(h, *std::get<Statement::Return>(s.node).value);
    }
  }
}

// Days since 1970-01-01, second of the day, nanosecond.
void write_start(Hasher& h, const clock::DateTime& start) {
  // Division and remainder truncate toward zero, so negative times need the correction below.
  // Example: -1 gives days 0 and second -1, corrected to days -1 and second 86399.
  std::int64_t days = start.unix_seconds / 86400;
  std::int64_t second = start.unix_seconds % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  // Days pass through int32, so dates before 1970 are written as two's-complement values.
  write_u32(h, static_cast<std::uint32_t>(static_cast<std::int32_t>(days)));
  write_u32(h, static_cast<std::uint32_t>(second));
  write_u32(h, start.nanos);
}

// Rewrites raw identifiers in a tree in place and checks that every function exists, stopping at
// the first error.
class Promoter {
 public:
  Promoter(const Parameters& parameters, const std::vector<std::string>& locals)
      : parameters_(parameters), locals_(locals) {}

  Result<void> condition(ConditionNode& c) {
    return std::visit(
        [&](auto& x) -> Result<void> {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, ConditionNode::Literal>) {
            return {};
          } else if constexpr (std::is_same_v<T, ConditionNode::Not>) {
            return condition(*x.operand);
          } else if constexpr (std::is_same_v<decltype(x.left), ConditionPtr>) {
            if (auto r = condition(*x.left); !r) return r;
            return condition(*x.right);
          } else {
            if (auto r = expression(*x.left); !r) return r;
            return expression(*x.right);
          }
        },
        c.node);
  }

  Result<void> expression(Expression& e) {
    return std::visit(
        [&](auto& x) -> Result<void> {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Expression::Literal>) {
            return {};
          } else if constexpr (std::is_same_v<T, Expression::Identifier>) {
            return promote(x.ref);
          } else if constexpr (std::is_same_v<T, Expression::Call>) {
            for (auto& a : x.arguments) {
              if (auto r = expression(a); !r) return r;
            }
            // Arguments are promoted before the name is checked, so an unresolved field in an
            // argument is reported before an undefined function.
            const std::size_t n = x.arguments.size();
            // Scalar functions are looked up by name and argument count first, then the custom
            // functions.
            if (lookup_scalar_function(x.name, n) ||
                lookup_custom_function(parameters_.custom_functions, x.name, n) != nullptr) {
              return {};
            }
            return tl::unexpected(Error(Error::Kind::UndefinedFunction,
                                        fmt::format("Undefined function {} (with {} arguments)", x.name, n)));
          } else if constexpr (std::is_same_v<T, Expression::Aggregation>) {
            IdentifierRef& target = std::holds_alternative<TargetIdentifier>(x.target)
                                        ? std::get<TargetIdentifier>(x.target).identifier
                                        : std::get<TargetCall1>(x.target).identifier;
            if (auto r = promote(target); !r) return r;
            // Checked after promotion because only then is it known whether the target is a local
            // name.
            if (std::holds_alternative<LocalName>(target)) {
              return tl::unexpected(Error(Error::Kind::LocalAggregation,
                                          "Local identifier not supported; Vec is required for aggregation"));
            }
            // An unknown aggregation function name is reported with the lookup's own error.
            if (auto f = lookup_metric_function(x.function); !f) return tl::unexpected(f.error());
            return {};
          } else {
            if (auto r = expression(*x.left); !r) return r;
            return expression(*x.right);
          }
        },
        e.node);
  }

 private:
  // References that are no longer raw are left as they are. A raw name without options that is
  // listed in the locals becomes a local name; anything else is resolved in the registry from its
  // full text, with its position for the error.
  Result<void> promote(IdentifierRef& ref) {
    const auto* raw = std::get_if<RawIdentifier>(&ref);
    if (raw == nullptr) return {};
    if (raw->options.empty() && std::find(locals_.begin(), locals_.end(), raw->name) != locals_.end()) {
      ref = LocalName{raw->name};
      return {};
    }
    const std::string text = identifier_text(*raw);
    auto field = fields::resolve_reference(parameters_.registry, text, raw->position);
    if (!field) return tl::unexpected(Error(Error::Kind::UnresolvedField, field.error().display()));
    ref = std::move(*field);
    return {};
  }

  const Parameters& parameters_;
  const std::vector<std::string>& locals_;
};

// Gathers, without changing the tree, each non-global field in order of first use, together with
// the distinct windows it is aggregated over.
class Collector {
 public:
  explicit Collector(const Parameters& parameters) : parameters_(parameters) {}

  void condition(const ConditionNode& c) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, ConditionNode::Literal>) {
          } else if constexpr (std::is_same_v<T, ConditionNode::Not>) {
            condition(*x.operand);
          } else if constexpr (std::is_same_v<decltype(x.left), ConditionPtr>) {
            condition(*x.left);
            condition(*x.right);
          } else {
            expression(*x.left);
            expression(*x.right);
          }
        },
        c.node);
  }

  void expression(const Expression& e) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Expression::Literal>) {
          } else if constexpr (std::is_same_v<T, Expression::Identifier>) {
            record(x.ref);
          } else if constexpr (std::is_same_v<T, Expression::Call>) {
            for (const auto& a : x.arguments) expression(a);
            const std::size_t n = x.arguments.size();
            // Scalar functions have no body to walk.
            if (lookup_scalar_function(x.name, n)) return;
            const CustomFunction* f = lookup_custom_function(parameters_.custom_functions, x.name, n);
            // A recursive user function is walked once.
            if (f != nullptr && std::find(walking_.begin(), walking_.end(), f) == walking_.end()) {
              walking_.push_back(f);
              statements(f->statements);
              walking_.pop_back();
            }
          } else if constexpr (std::is_same_v<T, Expression::Aggregation>) {
            const IdentifierRef& target = std::holds_alternative<TargetIdentifier>(x.target)
                                              ? std::get<TargetIdentifier>(x.target).identifier
                                              : std::get<TargetCall1>(x.target).identifier;
            // A null entry means the target is a global field or is not a promoted field, so its
            // window is not kept.
            if (Entry* entry = record(target)) {
              if (std::find(entry->windows.begin(), entry->windows.end(), x.window) == entry->windows.end()) {
                entry->windows.push_back(x.window);
              }
            }
          } else {
            expression(*x.left);
            expression(*x.right);
          }
        },
        e.node);
  }

  void statements(const std::vector<Statement>& list) {
    for (const auto& s : list) {
      if (const auto* a = std::get_if<Statement::Assign>(&s.node)) {
        expression(*a->value);
      } else if (const auto* i = std::get_if<Statement::IfElse>(&s.node)) {
        condition(*i->condition);
        statements(i->then_statements);
        statements(i->else_statements);
      } else {
        expression(*std::get<Statement::Return>(s.node).value);
      }
    }
  }

  // Consumes the collector. Only the first window of each field is kept; a field used under more
  // than one window is logged as an error but still returned.
  std::vector<CollectedField> into_vec() && {
    std::vector<CollectedField> out;
    out.reserve(entries_.size());
    for (auto& entry : entries_) {
      std::optional<Window> window;
      if (entry.windows.size() > 1) {
        CORVANE_ERROR(kCollectTarget, "Naive implementation of CollectSimulatorFields::into_vec may need update");
      }
      if (!entry.windows.empty()) window = std::move(entry.windows.front());
      out.push_back(CollectedField{std::move(entry.field), std::move(window)});
    }
    return out;
  }

 private:
  struct Entry {
    fields::SimulationField field;
    std::vector<Window> windows;
  };

  // A linear search keeps first-use order and prevents duplicates; global fields and references
  // that are not fields return null.
  Entry* record(const IdentifierRef& ref) {
    const auto* field = std::get_if<fields::SimulationField>(&ref);
    if (field == nullptr || is_global_field(*field)) return nullptr;
    for (auto& entry : entries_) {
      if (entry.field == *field) return &entry;
    }
    entries_.push_back(Entry{*field, {}});
    return &entries_.back();
  }

  const Parameters& parameters_;
  std::vector<Entry> entries_;
  std::vector<const CustomFunction*> walking_;
};

}  // namespace

// Only the start date and the custom functions enter the hash.
SealedParameters::SealedParameters(Parameters parameters) : internal_(std::move(parameters)), signature_(0) {
  Hasher h(kSignatureKey0, kSignatureKey1);
  write_start(h, internal_.start_date);
  std::vector<const std::pair<const std::string, CustomFunction>*> entries;
  for (const auto& entry : internal_.custom_functions) entries.push_back(&entry);
  // Sorting by key makes the signature independent of the iteration order of the function map.
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : entries) {
    write_text(h, entry->first);
    write_text(h, entry->second.name);
    h.write_u64(entry->second.args.size());
    for (const auto& arg : entry->second.args) write_text(h, arg);
    write_statements(h, entry->second.statements);
  }
  signature_ = h.finish();
}

// Uppercase hex right-aligned in 16 characters and padded with spaces: 0xABC gives 13 spaces then
// "ABC".
std::string SealedParameters::signature_debug() const { return fmt::format("{:>16X}", signature_); }

// Any signature other than the sealed one fails, so a condition is used only with the parameters
// it was parsed under.
Result<const Parameters*> check_signature(const SealedParameters& sealed, std::uint64_t parameter_signature) {
  if (sealed.signature() != parameter_signature) {
    return tl::unexpected(Error(Error::Kind::InvalidSignature, kInvalidSignature));
  }
  return &sealed.internal();
}

// Rebuilds the text used for registry lookups. Example: name "p" with options {key "a", value "x"}
// and {no key, value "y"} gives p:{a="x", "y"}.
std::string identifier_text(const RawIdentifier& raw) {
  if (raw.options.empty()) return raw.name;
  std::string text = raw.name + ":{";
  for (std::size_t i = 0; i < raw.options.size(); ++i) {
    if (i != 0) text += ", ";
    if (raw.options[i].key) text += *raw.options[i].key + "=";
    text += "\"" + raw.options[i].value + "\"";
  }
  return text + "}";
}

bool is_global_field(const fields::SimulationField& field) {
  return field.field().as<fields::GlobalField>() != nullptr;
}

std::string format_field(const Parameters& parameters, const fields::SimulationField& field) {
  auto text = parameters.registry.try_format_field(field);
  // Falls back to the field's debug text when the registry cannot format it.
  return text ? *text : field.debug();
}

Result<void> check_and_promote(ConditionNode& tree, const Parameters& parameters,
                               const std::vector<std::string>& locals) {
  return Promoter(parameters, locals).condition(tree);
}

Result<Condition> parse(std::string_view text, const SealedParameters& sealed) {
  auto tree = parse_condition(text);
  if (!tree) return tl::unexpected(std::move(tree.error()));
  // Promotion runs before the signature is attached, so no Condition exists for a tree that failed
  // its checks.
  if (auto r = check_and_promote(*tree, sealed.internal()); !r) return tl::unexpected(std::move(r.error()));
  return Condition{std::move(*tree), sealed.signature()};
}

Result<std::vector<CollectedField>> collect_simulator_fields(const Condition& condition,
                                                             const SealedParameters& sealed) {
  // The signature check comes first, so no field is collected for a condition parsed under other
  // parameters.
  auto parameters = check_signature(sealed, condition.parameter_signature);
  if (!parameters) return tl::unexpected(std::move(parameters.error()));
  Collector collector(**parameters);
  collector.condition(condition.tree);
  return std::move(collector).into_vec();
}

Result<InitializedCondition> initialize_condition(std::string_view text, const fields::SimulatorRegistry& registry,
                                                  clock::DateTime start_date) {
  SealedParameters sealed(Parameters::make(registry, start_date));
  auto condition = parse(text, sealed);
  if (!condition) return tl::unexpected(std::move(condition.error()));
  auto collected = collect_simulator_fields(*condition, sealed);
  if (!collected) return tl::unexpected(std::move(collected.error()));
  std::vector<InitializedField> used;
  used.reserve(collected->size());
  for (auto& f : *collected) {
    // A field with a window is used as a timeseries; one without a window is read as an instant
    // value.
    used.push_back({std::move(f.field), f.window ? FieldUse::Timeseries : FieldUse::Instant});
  }
  return InitializedCondition{std::move(*condition), std::move(sealed), std::move(used)};
}

}  // namespace corvane::micro_language
