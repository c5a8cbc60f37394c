/*
 * Turns a configured condition text into an initialised form once and evaluates it against an
 * environment. The initialised form is kept in a cell that is set at most once by
 * compare-exchange, and a raw pointer published after it gives the evaluation path a cheap check.
 * eval initialises on demand, using the context's start time and registry, then passes the
 * condition and its sealed parameters to the micro-language evaluator. Debug output shows the raw
 * text and, once set, the initialised fields.
 */
#include "event_generator/condition.h"

#include <fmt/format.h>

#include "micro_language/tree.h"

namespace corvane::event_generator {

namespace {

ChainedError language_error(const micro_language::Error& e) { return ChainedError(e.message()); }

constexpr std::string_view kNotInitialized =
    "Condition is not initialized. Call ensure_initialized first or use eval with a context.";

}  // namespace

std::shared_ptr<const InitializedCondition> ConfigCondition::store_once(
    std::shared_ptr<const InitializedCondition> value) const {
  // Starts empty, so the exchange succeeds only for the first store. On failure it receives the
  // value already held.
  std::shared_ptr<const InitializedCondition> expected;
  if (cell_.compare_exchange_strong(expected, value, std::memory_order_acq_rel, std::memory_order_acquire)) {
    // The raw pointer is published only after the cell owns the object, so a non-null ready_
    // always points into the cell's value.
    ready_.store(value.get(), std::memory_order_release);
    return value;
  }
  return expected;  // another initialisation came first: its value stays, ours is dropped
}

tl::expected<void, ChainedError> ConfigCondition::ensure_initialized(const fields::SimulatorRegistry& registry,
                                                                     const clock::DateTime& start_time) const {
  // Either one being set means the work is done. The cell is checked too because ready_ can lag
  // behind a winning store.
  if (ready_.load(std::memory_order_acquire) != nullptr || cell_.load(std::memory_order_acquire)) return {};
  // Two callers can both get here and both compile the condition. store_once keeps the first
  // result and drops the other.
  auto init = micro_language::initialize_condition(raw_.as_str(), registry, start_time);
  if (!init) return tl::make_unexpected(language_error(init.error()));
  // The returned winner is not needed here. eval reads it back from the cell.
  store_once(std::make_shared<const InitializedCondition>(std::move(*init)));
  return {};
}

tl::expected<bool, ChainedError> ConfigCondition::eval(const EvalContext& context) const {
  const InitializedCondition* ready = ready_.load(std::memory_order_acquire);
  if (ready == nullptr) {
    auto start = context.env.start_datetime();
    // With no start time in the environment, initialisation cannot run, and the environment's
    // error is returned.
    if (!start) return tl::make_unexpected(ChainedError(start.error()));
    if (auto st = ensure_initialized(context.registry, *start); !st) return tl::make_unexpected(std::move(st.error()));
    // The winner of a race may not have published the pointer yet: take it from the owner.
    auto owner = cell_.load(std::memory_order_acquire);
    if (!owner) return tl::make_unexpected(ChainedError(std::string(kNotInitialized)));
    ready = owner.get();  // kept alive by the cell, which never changes once set
  }
  auto holds = micro_language::evaluate(ready->condition, ready->sealed, context.env);
  if (!holds) return tl::make_unexpected(language_error(holds.error()));
  return *holds;
}

std::string ConfigCondition::debug() const {
  auto ready = initialized();
  return fmt::format("ConfigCondition {{ raw: RawCondition({}), initialized: {} }}", raw_.debug(),
                     ready ? "Some(" + debug_string(*ready) + ")" : std::string("None"));
}

std::string debug_string(const InitializedCondition& condition) {
  std::string fields;
  for (const auto& f : condition.fields) {
    if (!fields.empty()) fields += ", ";
    // Any use other than Instant is printed as Timeseries.
    fields += f.use == micro_language::FieldUse::Instant ? "Instant(" : "Timeseries(";
    fields += f.field.debug();
    fields += ")";
  }
  return fmt::format("InitializedCondition {{ condition: {}, sealed: SealedParameters {{ signature: {} }}, fields: [{}] }}",
                     micro_language::debug(condition.condition.tree), condition.sealed.signature_debug(), fields);
}

}  // namespace corvane::event_generator
