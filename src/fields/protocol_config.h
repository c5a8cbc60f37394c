#pragma once

// Protocol parser configuration: the small configuration text in which a protocol declares the
// metrics it can be observed for (its protocol metrics and its actor metrics, each with its
// parameters), and the registration that turns a checked configuration into the protocol's two
// configurable field parsers.
//
//   auto unchecked = protocol_config_from_yaml(text);       // reader errors with positions
//   auto config = std::move(*unchecked).check();            // DuplicateSymbol
//   auto json = protocol_config_from_json(text);            // read and checked in one step
//   add_protocol(registration, *config, "pool", params);    // params: one value per component
//
// Protocols register their own configurations at start-up (`fields/metric_catalogues.h`).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "fields/config_field.h"
#include "fields/errors.h"
#include "fields/field_records.h"
#include "fields/registry.h"
#include "records/content.h"
#include "records/error.h"
#include "records/record.h"
#include "types/identifier.h"

namespace corvane::fields {

struct ProtocolParserFieldParameterConfig {
  types::Identifier name;
  ConfigFieldParameterType type = ConfigFieldParameterType::Token;
  bool optional_name = false;  // true: the option may also be given by position

  static constexpr auto describe() {
    using namespace corvane::records;
    using P = ProtocolParserFieldParameterConfig;
    return record<P>("ProtocolParserFieldParameterConfig", field("name", &P::name), field("type", &P::type),
                     field("optional_name", &P::optional_name).defaulted());
  }
  friend bool operator==(const ProtocolParserFieldParameterConfig&, const ProtocolParserFieldParameterConfig&) = default;
};

struct ProtocolParserFieldConfig {
  std::optional<std::string> name;  // a title for the reader of the configuration
  std::optional<std::string> doc;
  types::Identifier symbol;         // the metric's name in field texts
  std::vector<ProtocolParserFieldParameterConfig> parameters;

  static constexpr auto describe() {
    using namespace corvane::records;
    using F = ProtocolParserFieldConfig;
    return record<F>("ProtocolParserFieldConfig", field("name", &F::name).defaulted(),
                     field("doc", &F::doc).defaulted(), field("symbol", &F::symbol),
                     field("parameters", &F::parameters).defaulted());
  }
  friend bool operator==(const ProtocolParserFieldConfig&, const ProtocolParserFieldConfig&) = default;
};

// "Encounter metric symbol `{symbol}` multiple times, should be unique"
struct DuplicateSymbol {
  std::string symbol;

  std::string display() const;
  std::string debug() const;
  friend bool operator==(const DuplicateSymbol&, const DuplicateSymbol&) = default;
};

class ProtocolParserConfig;

// The configuration as read, before its check.
struct ProtocolParserConfigUnchecked {
  std::string name;                                 // descriptive; neither checked nor used
  std::optional<types::IdentifierOrAddr> singleton;  // the fixed id of a once-per-simulation protocol
  std::vector<ConfigFieldComponentType> components;
  std::vector<ProtocolParserFieldConfig> protocol_metrics;
  std::vector<ProtocolParserFieldConfig> actor_metrics;

  static constexpr auto describe() {
    using namespace corvane::records;
    using C = ProtocolParserConfigUnchecked;
    return record<C>("ProtocolParserConfigUnchecked", field("name", &C::name),
                     field("singleton", &C::singleton).defaulted(), field("components", &C::components).defaulted(),
                     field("protocol_metrics", &C::protocol_metrics).defaulted(),
                     field("actor_metrics", &C::actor_metrics).defaulted());
  }

  // The symbols of each metric list must be unique (the lists are separate name spaces); the
  // first repeated symbol of `protocol_metrics`, then of `actor_metrics`, is reported.
  tl::expected<ProtocolParserConfig, DuplicateSymbol> check() &&;

  friend bool operator==(const ProtocolParserConfigUnchecked&, const ProtocolParserConfigUnchecked&) = default;
};

// A checked configuration; only `check` makes one.
class ProtocolParserConfig {
 public:
  const ProtocolParserConfigUnchecked& content() const noexcept { return content_; }
  const std::string& name() const noexcept { return content_.name; }
  const std::optional<types::IdentifierOrAddr>& singleton() const noexcept { return content_.singleton; }
  const std::vector<ConfigFieldComponentType>& components() const noexcept { return content_.components; }
  const std::vector<ProtocolParserFieldConfig>& protocol_metrics() const noexcept { return content_.protocol_metrics; }
  const std::vector<ProtocolParserFieldConfig>& actor_metrics() const noexcept { return content_.actor_metrics; }

 private:
  friend struct ProtocolParserConfigUnchecked;
  explicit ProtocolParserConfig(ProtocolParserConfigUnchecked content) : content_(std::move(content)) {}
  ProtocolParserConfigUnchecked content_;
};

// Reads a configuration from YAML (unknown keys skipped, repeated keys refused). Check it next.
records::Result<ProtocolParserConfigUnchecked> protocol_config_from_yaml(std::string_view text);
// Reads a configuration from JSON (an object, or an array of the values in order) and checks it;
// a check failure is the read's error with the check's message as its whole text.
records::Result<ProtocolParserConfig> protocol_config_from_json(std::string_view text);

// The field declarations of a configurable parser built from a metric list.
std::vector<ConfigFieldDeclaration> field_declarations(std::span<const ProtocolParserFieldConfig> metrics);

// Adds one protocol entry built from `config`: named by the configuration's singleton when it has
// one, by `name` otherwise; both parsers share the components built from `params` (component i
// takes params[i]; a Whitelist<Token> takes an array of token symbols, else "Expected Token
// array"). Reserved and repeated names are refused later, when the registry is built. On failure
// the registration is unchanged.
tl::expected<void, ErrorReport> add_protocol(ObservableRegistration& registration, const ProtocolParserConfig& config,
                                             std::string_view name, std::span<const records::Content> params);

}  // namespace corvane::fields
