#pragma once

// Stored forms of field parsers and field objects. Both are open families, so each value is
// written under the tag of its concrete type and read back through the process-wide reader table
// of its family:
//
//   family "FieldParser": ActorAnyProtocolFieldParser, ActorVariableParser, CommonFieldParser,
//                         ConfigFieldParser, EmptyFieldParser, GlobalFieldParser (+ the pool parsers)
//   family "Field":       ActorAnyProtocolField, ActorVariable, CommonField, ConfigField,
//                         GlobalField (+ the pool fields)
//
//   {"CommonFieldParser":{"whitelist":["WETH","USDC"]}}   {"GlobalField":"CurrentTime"}
//   {"EmptyFieldParser":null}                             {"GlobalFieldParser":{}}
//
// Field parsers and fields of other components (the native pool's) register with
// `register_field_parser_type` / `register_field_type` at start-up, before the first read or
// write of either family; after that a registration is refused.
//
// `std::unique_ptr<FieldParser>` and `DynField` have record codecs, so records can hold them as
// members; `read_field_parser` / `read_field` read one tagged value from any reader.

#include <memory>

#include "fields/field.h"
#include "fields/field_parser.h"
#include "fields/field_records.h"
#include "records/codec.h"
#include "records/compiled_codec.h"
#include "records/tagged_registry.h"

namespace corvane::fields {

using FieldParserFamily = records::TaggedFamily<std::unique_ptr<FieldParser>, FieldParser>;
using FieldFamily = records::TaggedFamily<std::shared_ptr<const Field>, Field>;

FieldParserFamily& field_parser_family();
FieldFamily& field_family();

// false when the family's table is already in use (the registration came too late).
bool register_field_parser_type(const FieldParserFamily::Type& type);
bool register_field_type(const FieldFamily::Type& type);

// Registers a component's field kind and the kind of its parser, each through its tagged-type
// adapter (see records/tagged_registry.h). Only the first call per pair adds them (a tag added
// twice would be ambiguous in the family's table); every call answers whether both were taken.
template <class FieldAdapter, class ParserAdapter>
bool register_field_and_parser_types() {
  static const bool registered = [] {
    const bool field = register_field_type(records::tagged_type<std::shared_ptr<const Field>, Field, FieldAdapter>());
    const bool parser = register_field_parser_type(
        records::tagged_type<std::unique_ptr<FieldParser>, FieldParser, ParserAdapter>());
    return field && parser;
  }();
  return registered;
}

}  // namespace corvane::fields

namespace corvane::fields {

// The codecs that read and write through the families; defined and compiled once, in
// tagged_forms.cc.
struct FieldParserCodec;
struct DynFieldCodec;

}  // namespace corvane::fields

namespace corvane::records {

template <>
struct Codec<std::unique_ptr<fields::FieldParser>>
    : CompiledCodec<std::unique_ptr<fields::FieldParser>, fields::FieldParserCodec> {};
template <>
struct Codec<fields::DynField> : CompiledCodec<fields::DynField, fields::DynFieldCodec> {};

}  // namespace corvane::records
