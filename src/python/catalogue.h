#pragma once

// The catalogue of the module's Python classes: the one list of the registration facts of every
// class (name, the dotted name its type is created under, where start-up registers it, constructor
// signature, flags, documentation). The classes' behaviour lives with each class; the catalogue
// only fixes what the type objects carry, so that start-up, the classes and their callers agree.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/arguments.h"

namespace corvane::python {

// Where start-up registers a class: the top-level module, one of its submodules, or nowhere (the
// class is met only as the type of values the module returns).
enum class Scope : std::uint8_t { Top, Implementations, Fee, ExecutionCost, Kestrix, Calibration, Unregistered };

struct ClassFacts {
  const char* class_name;
  const char* type_module;  // the part of the dotted type name before the last dot; nullptr: "builtins"
  Scope registered_in;
  const char* constructor;  // text signature of the constructor, e.g. "(numeraire)"; nullptr: none
  bool subclassable;
  bool read_only;
  const char* thread_bound_path;  // nullptr unless thread-bound
  const char* docstring;          // usually empty
};

inline constexpr std::size_t kCatalogueSize = 53;

// Every class, in catalogue order: the top-level classes in registration order, then the
// submodules' classes (each submodule's in its registration order), then the unregistered ones.
std::span<const ClassFacts> catalogue();

// nullptr for a name that is not in the catalogue.
const ClassFacts* find_class(std::string_view class_name);

// The class's documentation text: "{name}{signature}\n--\n\n{docstring}" for a class with a
// constructor, the docstring alone otherwise. Kept for the life of the process.
const char* doc_text(const ClassFacts& facts);

// The parameters of a text signature ("(a, b=1)" gives a and b, one required; the receiver
// "$self" of a method is left out). A signature of "(*args, **kwargs)" has no fixed parameters:
// `takes_anything` is set.
struct ConstructorParameters {
  std::vector<std::string> names;
  std::size_t required = 0;
  bool takes_anything = false;
};
ConstructorParameters constructor_parameters(std::string_view signature);

// The Python-visible members each class carries. A class that lands binds exactly these; the
// catalogue gives method signatures as the interpreter reports them ("$self" for the receiver).
// Special members are named by their dunder ("__richcmp__" for rich comparison, "__setitem__" for
// item assignment).
enum class MemberKind : std::uint8_t { Method, Static, Property, ReadWriteProperty, Special };
struct MemberFacts {
  const char* class_name;
  MemberKind kind;
  const char* name;
  const char* signature;  // methods and static methods only
};
// Grouped by class, in each class's declaration order.
std::span<const MemberFacts> members();
const MemberFacts* find_member(std::string_view class_name, std::string_view name);
// A method's documentation text: "{name}{signature}\n--\n\n{docstring}".
std::string method_doc(const MemberFacts& member, std::string_view docstring);

// Constructor parameters that take an instance of another class, with how they take it.
enum class ParameterKind : std::uint8_t { Copy, Shared, Exclusive };
struct ClassParameter {
  const char* class_name;  // the constructor's class
  const char* parameter;
  const char* parameter_class;
  ParameterKind kind;
};
std::span<const ClassParameter> constructor_class_parameters();

}  // namespace corvane::python
