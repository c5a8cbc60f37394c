#include "engine/engine_error.h"

#include <fmt/format.h>

#include "types/debug_text.h"
#include "types/overloaded.h"

namespace corvane::engine {

namespace {

using types::Overloaded;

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

std::string EnvVarError::display() const {
  if (kind == Kind::NotPresent) return "environment variable not found";
  return "environment variable was not valid unicode: " + types::debug_quoted(raw);
}

std::string EnvVarError::debug() const {
  if (kind == Kind::NotPresent) return "NotPresent";
  return "NotUnicode(" + types::debug_quoted(raw) + ")";
}

std::string EngineError::display() const {
  using E = EngineError;
  return std::visit(
      Overloaded{
          [](const E::EnvironmentVariable& v) {
            return fmt::format("Environment variable {}: {}", types::debug_quoted(v.name), v.source.display());
          },
          [](const E::UnderRangeBlockRetrieve&) {
            return std::string("Cannot retrieve block info before first known block");
          },
          [](const E::PoolNotFound& v) { return "Pool not found: " + v.asset.debug(); },
          [](const E::IO& v) { return "IO: " + v.message; },
          [](const E::Async& v) { return "Async: " + v.message; },
          [](const E::Connection& v) { return "Connection error: " + v.error.plain(); },
          [](const E::Generic& v) { return "Generic error: " + v.error.plain(); },
          [](const E::Generics& v) { return "Generic errors: " + errors_debug(v.errors); },
          [](const E::Kestrix& v) { return "Kestrix error: " + v.error.plain(); },
          [](const E::UnvalidatedField& v) { return "Unvalidated field in report: " + v.report.debug(); },
          [](const E::Proxy&) { return std::string("Proxy error"); },
          [](const E::Json& v) { return std::string(kJsonPrefix) + v.message; },
          [](const E::Spot& v) { return "Spot error: " + v.error.display(); },
          [](const E::UnknownActor& v) { return "Unknown actor: " + v.name.to_string(); },
          [](const E::InvalidTimeStamp& v) { return fmt::format("Invalid timestamp: {}", v.timestamp); },
          [](const E::MismatchedBlockIntervalBounds&) {
            return std::string(
                "Mismatched block interval bounds: start and end must be the same type (both BlockNumber or both "
                "Timestamp)");
          },
          [](const E::ContractNotFoundAtBlock& v) {
            return fmt::format("Contract {} not found at block {}", v.asset.debug(), v.block);
          },
          [](const E::BlockNotFound& v) { return fmt::format("Block not found: {}", v.block); },
      },
      value_);
}

std::string EngineError::debug() const {
  using E = EngineError;
  return std::visit(
      Overloaded{
          [](const E::EnvironmentVariable& v) {
            return "EnvironmentVariable { source: " + v.source.debug() + ", name: " + types::debug_quoted(v.name) +
                   " }";
          },
          [](const E::UnderRangeBlockRetrieve&) { return std::string("UnderRangeBlockRetrieve"); },
          [](const E::PoolNotFound& v) { return "PoolNotFound(" + v.asset.debug() + ")"; },
          [](const E::IO& v) { return "IO(" + types::debug_quoted(v.message) + ")"; },
          [](const E::Async& v) { return "Async(" + types::debug_quoted(v.message) + ")"; },
          [](const E::Connection& v) { return "Connection(" + v.error.debug() + ")"; },
          [](const E::Generic& v) { return "Generic(" + v.error.debug() + ")"; },
          [](const E::Generics& v) { return "Generics(" + errors_debug(v.errors) + ")"; },
          [](const E::Kestrix& v) { return "Kestrix(" + v.error.debug() + ")"; },
          [](const E::UnvalidatedField& v) { return "UnvalidatedField(" + v.report.debug() + ")"; },
          [](const E::Proxy&) { return std::string("Proxy"); },
          [](const E::Json& v) { return "Json(" + types::debug_quoted(v.message) + ")"; },
          [](const E::Spot& v) { return "Spot(" + v.error.debug() + ")"; },
          [](const E::UnknownActor& v) { return "UnknownActor(" + v.name.debug() + ")"; },
          [](const E::InvalidTimeStamp& v) { return fmt::format("InvalidTimeStamp({})", v.timestamp); },
          [](const E::MismatchedBlockIntervalBounds&) { return std::string("MismatchedBlockIntervalBounds"); },
          [](const E::ContractNotFoundAtBlock& v) {
            return fmt::format("ContractNotFoundAtBlock({}, {})", v.asset.debug(), v.block);
          },
          [](const E::BlockNotFound& v) { return fmt::format("BlockNotFound({})", v.block); },
      },
      value_);
}

std::vector<std::string> EngineError::causes() const {
  using E = EngineError;
  std::vector<std::string> out;
  std::visit(Overloaded{
                 [&](const E::EnvironmentVariable& v) { out.push_back(v.source.display()); },
                 [&](const E::IO& v) { out.push_back(v.message); },
                 [&](const E::Async& v) { out.push_back(v.message); },
                 [&](const E::UnvalidatedField& v) { out.push_back(v.report.display()); },
                 [&](const E::Json& v) { out.push_back(v.message); },
                 [&](const E::Spot& v) {
                   out.push_back(v.error.display());
                   // Only the report of a failed validation is linked as the spot error's cause.
                   if (const auto* inner = v.error.get_if<ValidationError::Validation>()) {
                     out.push_back(inner->report.display());
                   }
                 },
                 // The general error is the variant's own message; its causes follow.
                 [&](const E::Generic& v) {
                   for (const auto* inner = v.error.cause(); inner; inner = inner->cause()) {
                     out.push_back(inner->message());
                   }
                 },
                 [](const auto&) {},
             },
             value_);
  return out;
}

std::string EngineError::alternate() const {
  std::string text = display();
  for (const auto& cause : causes()) {
    text += ": ";
    text += cause;
  }
  return text;
}

errors::ChainedError EngineError::to_chained() const {
  auto chain = causes();
  if (chain.empty()) return errors::ChainedError(display());
  errors::ChainedError error(std::move(chain.back()));
  for (std::size_t i = chain.size() - 1; i-- > 0;) error = std::move(error).context(std::move(chain[i]));
  return std::move(error).context(display());
}

}  // namespace corvane::engine

namespace corvane::engine {

EngineError EngineError::from_clock(const clock::ClockError& error) {
  using K = clock::ClockError::Kind;
  switch (error.kind()) {
    case K::UnderRangeBlockRetrieve: return UnderRangeBlockRetrieve{};
    case K::MismatchedBlockIntervalBounds: return MismatchedBlockIntervalBounds{};
    case K::Generic: return Generic{errors::ChainedError(error.text())};
    case K::Kestrix: return Kestrix{errors::ChainedError(error.text())};
    case K::NoTimeForBlock:
    case K::NoFirstBlock: break;
  }
  // Kinds without a variant of their own keep their whole text as a general failure.
  return Generic{errors::ChainedError(error.display())};
}

EngineError EngineError::from_spot(const spot::SpotError& error) {
  if (const auto* validation = error.validation()) return Spot{*validation};
  if (error.cause() == nullptr) {
    // The historical source's load and resolution failures keep their own variants.
    if (const auto* a = std::get_if<spot::SpotError::Async>(&error.variant())) return Async{a->text};
    if (const auto* k = std::get_if<spot::SpotError::Kestrix>(&error.variant())) {
      return Kestrix{errors::ChainedError(k->text)};
    }
    if (const auto* u = std::get_if<spot::SpotError::UnvalidatedField>(&error.variant())) {
      return UnvalidatedField{u->report};
    }
  }
  if (const auto* clock_error = std::get_if<clock::ClockError>(&error.variant())) {
    if (error.cause() == nullptr) return from_clock(*clock_error);
  }
  // A generic failure keeps its text; the failures under it follow as its causes.
  std::string text = std::holds_alternative<spot::SpotError::Generic>(error.variant())
                         ? std::get<spot::SpotError::Generic>(error.variant()).text
                         : error.display();
  if (error.cause() == nullptr) return Generic{errors::ChainedError(std::move(text))};
  return Generic{errors::ChainedError(error.cause()->alternate()).context(std::move(text))};
}

}  // namespace corvane::engine
