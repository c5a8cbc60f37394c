/*
 * Renders each EngineError variant as its user message (display_of), its debug form (debug_of) and
 * its causes (causes_of), and converts spot oracle and clock errors into EngineError. The
 * VariantError base picks the overload that matches the held variant. Only the variants given a
 * causes_of overload here list causes. from_spot hands an uncaused clock error to from_clock, so
 * both paths give the same variant for the same clock kind.
 */
#include "engine/engine_error.h"

#include <fmt/format.h>

#include "types/debug_text.h"

namespace corvane::engine {

namespace {

// Joins each error's debug form with ", " inside brackets; an empty list gives "[]". Generics uses
// this form even in its display, so its inner errors show as, for example, BlockNotFound(7) rather
// than as their messages.
std::string errors_debug(const std::vector<EngineError>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != 0) out += ", ";
    out += list[i].debug();
  }
  out += ']';
  return out;
}

}  // namespace

// Only NotUnicode carries raw bytes. They are shown quoted after the fixed text.
std::string EnvVarError::display() const {
  if (kind == Kind::NotPresent) return "environment variable not found";
  return "environment variable was not valid unicode: " + types::debug_quoted(raw);
}

std::string EnvVarError::debug() const {
  if (kind == Kind::NotPresent) return "NotPresent";
  return "NotUnicode(" + types::debug_quoted(raw) + ")";
}

// The variable name is quoted and the lookup failure's message follows, e.g. Environment variable
// "FOO": environment variable not found.
std::string EngineError::display_of(const EnvironmentVariable& v) {
  return fmt::format("Environment variable {}: {}", types::debug_quoted(v.name), v.source.display());
}
std::string EngineError::display_of(const UnderRangeBlockRetrieve&) { return "Cannot retrieve block info before first known block"; }
std::string EngineError::display_of(const PoolNotFound& v) { return "Pool not found: " + v.asset.debug(); }
std::string EngineError::display_of(const IO& v) { return "IO: " + v.message; }
std::string EngineError::display_of(const Async& v) { return "Async: " + v.message; }
// Connection, Generic and Kestrix show only the outermost message of their chained error.
// Generic's inner messages reach the alternate display through causes_of instead.
std::string EngineError::display_of(const Connection& v) { return "Connection error: " + v.error.plain(); }
std::string EngineError::display_of(const Generic& v) { return "Generic error: " + v.error.plain(); }
std::string EngineError::display_of(const Generics& v) { return "Generic errors: " + errors_debug(v.errors); }
std::string EngineError::display_of(const Kestrix& v) { return "Kestrix error: " + v.error.plain(); }
std::string EngineError::display_of(const UnvalidatedField& v) { return "Unvalidated field in report: " + v.report.debug(); }
std::string EngineError::display_of(const Proxy&) { return "Proxy error"; }
std::string EngineError::display_of(const Json& v) { return std::string(kJsonPrefix) + v.message; }
std::string EngineError::display_of(const Spot& v) { return "Spot error: " + v.error.display(); }
std::string EngineError::display_of(const UnknownActor& v) { return "Unknown actor: " + v.name.to_string(); }
// The timestamp is signed, so a negative value prints with its sign, e.g. -1.
std::string EngineError::display_of(const InvalidTimeStamp& v) { return fmt::format("Invalid timestamp: {}", v.timestamp); }
std::string EngineError::display_of(const MismatchedBlockIntervalBounds&) {
  return "Mismatched block interval bounds: start and end must be the same type (both BlockNumber or both Timestamp)";
}
std::string EngineError::display_of(const ContractNotFoundAtBlock& v) {
  return fmt::format("Contract {} not found at block {}", v.asset.debug(), v.block);
}
std::string EngineError::display_of(const BlockNotFound& v) { return fmt::format("Block not found: {}", v.block); }

std::string EngineError::debug_of(const EnvironmentVariable& v) {
  return "EnvironmentVariable { source: " + v.source.debug() + ", name: " + types::debug_quoted(v.name) + " }";
}
std::string EngineError::debug_of(const UnderRangeBlockRetrieve&) { return "UnderRangeBlockRetrieve"; }
std::string EngineError::debug_of(const PoolNotFound& v) { return "PoolNotFound(" + v.asset.debug() + ")"; }
std::string EngineError::debug_of(const IO& v) { return "IO(" + types::debug_quoted(v.message) + ")"; }
std::string EngineError::debug_of(const Async& v) { return "Async(" + types::debug_quoted(v.message) + ")"; }
std::string EngineError::debug_of(const Connection& v) { return "Connection(" + v.error.debug() + ")"; }
std::string EngineError::debug_of(const Generic& v) { return "Generic(" + v.error.debug() + ")"; }
std::string EngineError::debug_of(const Generics& v) { return "Generics(" + errors_debug(v.errors) + ")"; }
std::string EngineError::debug_of(const Kestrix& v) { return "Kestrix(" + v.error.debug() + ")"; }
std::string EngineError::debug_of(const UnvalidatedField& v) { return "UnvalidatedField(" + v.report.debug() + ")"; }
std::string EngineError::debug_of(const Proxy&) { return "Proxy"; }
std::string EngineError::debug_of(const Json& v) { return "Json(" + types::debug_quoted(v.message) + ")"; }
std::string EngineError::debug_of(const Spot& v) { return "Spot(" + v.error.debug() + ")"; }
std::string EngineError::debug_of(const UnknownActor& v) { return "UnknownActor(" + v.name.debug() + ")"; }
std::string EngineError::debug_of(const InvalidTimeStamp& v) { return fmt::format("InvalidTimeStamp({})", v.timestamp); }
std::string EngineError::debug_of(const MismatchedBlockIntervalBounds&) { return "MismatchedBlockIntervalBounds"; }
std::string EngineError::debug_of(const ContractNotFoundAtBlock& v) {
  return fmt::format("ContractNotFoundAtBlock({}, {})", v.asset.debug(), v.block);
}
std::string EngineError::debug_of(const BlockNotFound& v) { return fmt::format("BlockNotFound({})", v.block); }

// These causes repeat text that is already in the display, so the alternate display shows it
// twice, e.g. "IO: denied: denied".
void EngineError::causes_of(const EnvironmentVariable& v, std::vector<std::string>& out) { out.push_back(v.source.display()); }
void EngineError::causes_of(const IO& v, std::vector<std::string>& out) { out.push_back(v.message); }
void EngineError::causes_of(const Async& v, std::vector<std::string>& out) { out.push_back(v.message); }
void EngineError::causes_of(const UnvalidatedField& v, std::vector<std::string>& out) { out.push_back(v.report.display()); }
void EngineError::causes_of(const Json& v, std::vector<std::string>& out) { out.push_back(v.message); }
// The spot error's own message comes first, so a failed validation gives two causes: the message,
// then the report.
void EngineError::causes_of(const Spot& v, std::vector<std::string>& out) {
  out.push_back(v.error.display());
  // Only the report of a failed validation is linked as the spot error's cause.
  if (const auto* inner = v.error.get_if<ValidationError::Validation>()) out.push_back(inner->report.display());
}
// Starts below the outermost message, because that message is already the display. For the chain
// outer: middle: inner, it pushes middle, then inner.
void EngineError::causes_of(const Generic& v, std::vector<std::string>& out) {
  for (const auto* inner = v.error.cause(); inner; inner = inner->cause()) out.push_back(inner->message());
}

}  // namespace corvane::engine

namespace corvane::engine {

// Each clock kind that has an engine variant of the same name maps to it. Generic and Kestrix
// rebuild a one-message chained error from the clock error's text.
EngineError EngineError::from_clock(const clock::ClockError& error) {
  using K = clock::ClockError::Kind;
  switch (error.kind()) {
    case K::UnderRangeBlockRetrieve: return UnderRangeBlockRetrieve{};
    case K::MismatchedBlockIntervalBounds: return MismatchedBlockIntervalBounds{};
    case K::Generic: return Generic{errors::ChainedError(error.text())};
    case K::Kestrix: return Kestrix{errors::ChainedError(error.text())};
    // These two kinds have no variant of their own. The switch has no default, so they are named
    // here and fall through to the general failure below.
    case K::NoTimeForBlock:
    case K::NoFirstBlock: break;
  }
  // Kinds without a variant of their own keep their whole text as a general failure.
  return Generic{errors::ChainedError::from(error)};
}

// The order matters. A validation failure is taken first, whether or not it has a cause. Async,
// Kestrix, UnvalidatedField and clock errors keep their own variants only when they have no cause.
// Everything else becomes Generic.
EngineError EngineError::from_spot(const spot::SpotError& error) {
  if (const auto* validation = error.validation()) return Spot{*validation};
  if (error.cause() == nullptr) {
    // The historical source's load and resolution failures keep their own variants.
    if (const auto* a = error.get_if<spot::SpotError::Async>()) return Async{a->text};
    if (const auto* k = error.get_if<spot::SpotError::Kestrix>()) {
      return Kestrix{errors::ChainedError(k->text)};
    }
    if (const auto* u = error.get_if<spot::SpotError::UnvalidatedField>()) {
      return UnvalidatedField{u->report};
    }
  }
  if (const auto* clock_error = error.get_if<clock::ClockError>()) {
    if (error.cause() == nullptr) return from_clock(*clock_error);
  }
  // A generic failure keeps its text; the failures under it follow as its causes.
  std::string text = error.holds<spot::SpotError::Generic>()
                         ? error.get_if<spot::SpotError::Generic>()->text
                         : error.display();
  // Without a cause, the text is the whole message. With a cause, the cause's full alternate text
  // becomes the inner message and the text the outer one, so the plain display shows only the text
  // and the alternate display shows both.
  if (error.cause() == nullptr) return Generic{errors::ChainedError(std::move(text))};
  return Generic{errors::ChainedError(error.cause()->alternate()).context(std::move(text))};
}

}  // namespace corvane::engine
