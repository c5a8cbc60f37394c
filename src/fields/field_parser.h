#pragma once

// The interface of every field parser, and the parsed field name that parsers read.
//
// A parser turns the last component of a parsed field name, with the name's positional arguments
// and named options, into a field object of its family, and writes such an object back as text.
// The registry holds one parser for one-part names and two for every protocol id, and hands each
// the names that reach it; the protocol and actor prefixes of the text are the registry's.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <tl/expected.hpp>

#include "composed_identifier/composed_identifier.h"
#include "fields/errors.h"
#include "fields/field.h"
#include "fields/parameter_binding.h"
#include "fields/whitelist.h"
#include "types/identifier.h"

namespace corvane::fields {

using composed_identifier::ComposedIdentifier;

class FieldParser {
 public:
  virtual ~FieldParser() = default;

  virtual std::unique_ptr<FieldParser> clone() const = 0;
  virtual std::string debug() const = 0;
  // `name` is the last component of `identifier`; the parser reads its options from `identifier`.
  virtual tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const = 0;
  // Appends the field text of a field that this parser produced. A field of another type, or one
  // whose whitelist index this parser does not hold, throws FieldInvariantError.
  virtual void write_field(std::string& out, const DynField& field) const = 0;
  // The name under which the parser type is stored.
  virtual std::string_view type_tag() const = 0;
  // The list of actor names of a parser of actor fields that keeps one (none by default): while
  // the run's registry is built, it receives every registered actor name (`add_actors`).
  virtual std::vector<types::Identifier>* actor_list() noexcept { return nullptr; }

  // write_field into a new text.
  std::string field_text(const DynField& field) const {
    std::string out;
    write_field(out, field);
    return out;
  }
  // Type identity: equal for two parsers exactly when they have the same concrete type.
  const std::type_info& type_id() const noexcept { return typeid(*this); }
};

template <class T>
const T* parser_cast(const FieldParser& parser) noexcept {
  return typeid(parser) == typeid(T) ? static_cast<const T*>(&parser) : nullptr;
}
template <class T>
T* parser_cast(FieldParser& parser) noexcept {
  return typeid(parser) == typeid(T) ? static_cast<T*>(&parser) : nullptr;
}

// Binds the parameters of a field that declares none: a named option fails with
// UnknownNamedParameter (smallest key), else a positional argument with UnknownPositionalParameter.
tl::expected<void, ErrorReport> bind_no_parameters(const ComposedIdentifier& identifier);

// The whitelist position of a `token` option's text; a failed lookup is "Error in option token:"
// over the lookup's own report.
tl::expected<WhitelistIndex, ErrorReport> token_option_index(const Whitelist& whitelist, std::string_view text);

// The failure of a parser handed a field object of a type it did not produce.
[[noreturn]] void throw_parser_switched(std::string_view message, const DynField& field);

}  // namespace corvane::fields
