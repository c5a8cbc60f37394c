#pragma once

// Actor variables: named values that belong to one actor, written `<actor>.variables.<name>`.
// The registry hands such names to the actor parser of the entry registered under the key
// "variables", an ActorVariableParser, which accepts a variable only if it was declared for that
// actor. The parser is only ever read back from its stored form (a registry restored from the
// simulator's JSON); nothing computes a value for these fields, they only name one.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "fields/field.h"
#include "fields/field_parser.h"
#include "types/identifier.h"

namespace corvane::fields {

// One variable, by name; the actor is the enclosing simulation field's.
class ActorVariable final : public FieldBase<ActorVariable> {
 public:
  explicit ActorVariable(types::Identifier name) : name_(std::move(name)) {}

  const types::Identifier& name() const noexcept { return name_; }

  std::string debug() const override;  // ActorVariable(Identifier(SharedStr("budget")))
  std::string_view type_tag() const override { return "ActorVariable"; }
  void hash_words(FieldHasher& hasher) const { hasher.write(name_.as_str()); }

  friend bool operator==(const ActorVariable& a, const ActorVariable& b) noexcept { return a.name_ == b.name_; }

 private:
  types::Identifier name_;
};

class ActorVariableParser final : public FieldParser {
 public:
  // Actor name to the names of the variables declared for it. Ordered containers: lookups compare
  // bytes, and the stored form comes out the same in every process.
  using Variables = std::map<types::Identifier, std::set<types::Identifier>>;

  ActorVariableParser() = default;
  explicit ActorVariableParser(Variables variables) : variables_(std::move(variables)) {}

  const Variables& variables() const noexcept { return variables_; }

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<ActorVariableParser>(*this); }
  std::string debug() const override;  // ActorVariableParser { variables: {...} }
  // Options are refused first (actor variables take none), then any shape other than
  // <actor>.variables.<name>, then an undeclared variable.
  tl::expected<DynField, ErrorReport> parse_field(std::string_view name, const ComposedIdentifier& identifier) const override;
  // The variable's name, without option block.
  void write_field(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "ActorVariableParser"; }

  friend bool operator==(const ActorVariableParser& a, const ActorVariableParser& b) {
    return a.variables_ == b.variables_;
  }

 private:
  Variables variables_;
};

}  // namespace corvane::fields
