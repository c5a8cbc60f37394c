#pragma once

// EngineError: the error of the engine's own run-time operations (the step loop, generation,
// market-data loading and the services the engine calls). A closed set of variants with fixed
// messages; the message is what a user finally reads, so it is the main interface. Errors are
// plain values that own their payloads; a failed request is common, so they stay cheap to move.

#include <cstdint>
#include <system_error>
#include <string>
#include <variant>
#include <vector>

#include "errors/chained_error.h"
#include "errors/variant_error.h"
#include "records/error.h"
#include "clock/clock_error.h"
#include "spot/spot_error.h"
#include "spot/validation_error.h"
#include "types/format.h"
#include "types/shared_str.h"
#include "types/validation.h"

namespace corvane::engine {

using spot::Asset;
using spot::ValidationError;

// The failure of an environment lookup: the variable is absent, or its value is not valid Unicode
// (the raw bytes are kept for the message).
struct EnvVarError {
  enum class Kind : std::uint8_t { NotPresent, NotUnicode };
  Kind kind = Kind::NotPresent;
  std::string raw;

  static EnvVarError not_present() { return {}; }
  static EnvVarError not_unicode(std::string raw) { return {Kind::NotUnicode, std::move(raw)}; }

  // "environment variable not found" / "environment variable was not valid unicode: {raw:?}"
  std::string display() const;
  std::string debug() const;  // NotPresent / NotUnicode("...")
};

class EngineError;

struct EngineErrorAlternatives {
  struct EnvironmentVariable {
    EnvVarError source;
    std::string name;
  };
  struct UnderRangeBlockRetrieve {};
  struct PoolNotFound {
    Asset asset;
  };
  // A platform I/O failure, kept as its text.
  struct IO {
    std::string message;
  };
  // A task of the process-wide runtime that was cancelled or ended with an exception.
  struct Async {
    std::string message;
  };
  struct Connection {
    errors::ChainedError error;
  };
  struct Generic {
    errors::ChainedError error;
  };
  struct Generics {
    std::vector<EngineError> errors;
  };
  struct Kestrix {
    errors::ChainedError error;
  };
  struct UnvalidatedField {
    types::ValidationReport report;
  };
  struct Proxy {};
  // A failure of a JSON reader or writer, kept as its full text.
  struct Json {
    std::string message;
  };
  struct Spot {
    ValidationError error;
  };
  struct UnknownActor {
    types::SharedStr name;
  };
  struct InvalidTimeStamp {
    std::int64_t timestamp;
  };
  struct MismatchedBlockIntervalBounds {};
  struct ContractNotFoundAtBlock {
    Asset asset;
    std::uint64_t block;
  };
  struct BlockNotFound {
    std::uint64_t block;
  };

  using Variant = std::variant<EnvironmentVariable, UnderRangeBlockRetrieve, PoolNotFound, IO, Async, Connection,
                               Generic, Generics, Kestrix, UnvalidatedField, Proxy, Json, Spot, UnknownActor,
                               InvalidTimeStamp, MismatchedBlockIntervalBounds, ContractNotFoundAtBlock,
                               BlockNotFound>;
};

class EngineError : public errors::VariantError<EngineError, EngineErrorAlternatives> {
 public:
  using VariantError::VariantError;

  // The fixed prefix of the Json variant's message (what a replayed chunk with an unreadable call
  // fails with, among others).
  static constexpr std::string_view kJsonPrefix = "Serde json error: ";

  // Shorthands for the common constructions.
  static EngineError generic(std::string message) { return Generic{errors::ChainedError(std::move(message))}; }
  static EngineError io(const std::error_code& code) { return IO{code.message()}; }
  // A JSON reader or writer failure, with its position when the reader knows it.
  static EngineError json(const records::Error& error) { return Json{error.to_string()}; }
  // The spot oracle's and the clock's errors are engine errors of the same kinds and texts: a
  // validation failure becomes `Spot`, the clock's kinds their variants of the same names, a
  // generic failure (with its causes) `Generic`.
  static EngineError from_spot(const spot::SpotError& error);
  static EngineError from_clock(const clock::ClockError& error);

 private:
  friend VariantError;
  // The variant's message.
  static std::string display_of(const EnvironmentVariable& v);
  static std::string display_of(const UnderRangeBlockRetrieve&);
  static std::string display_of(const PoolNotFound& v);
  static std::string display_of(const IO& v);
  static std::string display_of(const Async& v);
  static std::string display_of(const Connection& v);
  static std::string display_of(const Generic& v);
  static std::string display_of(const Generics& v);
  static std::string display_of(const Kestrix& v);
  static std::string display_of(const UnvalidatedField& v);
  static std::string display_of(const Proxy&);
  static std::string display_of(const Json& v);
  static std::string display_of(const Spot& v);
  static std::string display_of(const UnknownActor& v);
  static std::string display_of(const InvalidTimeStamp& v);
  static std::string display_of(const MismatchedBlockIntervalBounds&);
  static std::string display_of(const ContractNotFoundAtBlock& v);
  static std::string display_of(const BlockNotFound& v);

  static std::string debug_of(const EnvironmentVariable& v);
  static std::string debug_of(const UnderRangeBlockRetrieve&);
  static std::string debug_of(const PoolNotFound& v);
  static std::string debug_of(const IO& v);
  static std::string debug_of(const Async& v);
  static std::string debug_of(const Connection& v);
  static std::string debug_of(const Generic& v);
  static std::string debug_of(const Generics& v);
  static std::string debug_of(const Kestrix& v);
  static std::string debug_of(const UnvalidatedField& v);
  static std::string debug_of(const Proxy&);
  static std::string debug_of(const Json& v);
  static std::string debug_of(const Spot& v);
  static std::string debug_of(const UnknownActor& v);
  static std::string debug_of(const InvalidTimeStamp& v);
  static std::string debug_of(const MismatchedBlockIntervalBounds&);
  static std::string debug_of(const ContractNotFoundAtBlock& v);
  static std::string debug_of(const BlockNotFound& v);

  // The wrapped causes, outermost first: the failure under an environment lookup, an I/O, task or
  // JSON failure, a validation report, a spot error (and the report of a failed validation), and
  // the causes of a general error (whose own message is the variant's).
  static void causes_of(const EnvironmentVariable& v, std::vector<std::string>& out);
  static void causes_of(const IO& v, std::vector<std::string>& out);
  static void causes_of(const Async& v, std::vector<std::string>& out);
  static void causes_of(const UnvalidatedField& v, std::vector<std::string>& out);
  static void causes_of(const Json& v, std::vector<std::string>& out);
  static void causes_of(const Spot& v, std::vector<std::string>& out);
  static void causes_of(const Generic& v, std::vector<std::string>& out);
};

}  // namespace corvane::engine

template <>
struct fmt::formatter<corvane::engine::EngineError> : corvane::types::DisplayDebugFormatter {};
