/*
 * Maps the two global field kinds to and from their text names and hashes the kind.
 * GlobalFieldParser accepts only the exact names "last_update" and "current_time" with no
 * parameters, and when writing it expects a GlobalField.
 */
#include "fields/global_field.h"

namespace corvane::fields {

std::string_view GlobalField::text_name() const noexcept {
  return kind_ == Kind::LastUpdate ? "last_update" : "current_time";
}

std::string GlobalField::debug() const { return kind_ == Kind::LastUpdate ? "LastUpdate" : "CurrentTime"; }

void GlobalField::hash_words(FieldHasher& hasher) const {
  // The kind's underlying int (CurrentTime 0, LastUpdate 1) becomes one hash word.
  hasher.write_u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(kind_)));
}

tl::expected<DynField, ErrorReport> GlobalFieldParser::parse_field(std::string_view name,
                                                                   const ComposedIdentifier& identifier) const {
  GlobalField::Kind kind;
  if (name == "last_update") {
    kind = GlobalField::Kind::LastUpdate;
  } else if (name == "current_time") {
    kind = GlobalField::Kind::CurrentTime;
  } else {
    return tl::unexpected(ErrorReport(UnknownField{std::string(name)}));
  }
  // The name is checked first, so an unknown name reports UnknownField even when parameters are
  // present.
  if (auto bound = bind_no_parameters(identifier); !bound) return tl::unexpected(std::move(bound.error()));
  return DynField::make<GlobalField>(kind);
}

void GlobalFieldParser::write_field(std::string& out, const DynField& field) const {
  const auto* global = field.as<GlobalField>();
  if (global == nullptr) throw_parser_switched("Parser was switched during runtime", field);
  out += global->text_name();
}

}  // namespace corvane::fields
