#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::records {

// The closed set of reading failures. Every variant carries its fixed message text; the
// readers of text formats add the position at which they stopped.
enum class ErrorKind : uint8_t {
  Syntax,          // malformed text: "trailing comma", "expected `:`", "invalid escape", ...
  Eof,             // "EOF while parsing ..." / "IO error while reading ..."
  InvalidType,     // "invalid type: {found}, expected {exp}"
  InvalidValue,    // "invalid value: {found}, expected {exp}"
  InvalidLength,   // "invalid length {n}, expected {exp}"
  LengthMismatch,  // "array had incorrect length, expected {n}"
  UnknownField,    // "unknown field `{}`..."
  UnknownVariant,  // "unknown variant `{}`, expected ..."
  MissingField,    // "missing field `{}`"
  DuplicateField,  // "duplicate field `{}`"
  WrongMarker,     // "wrong msgpack marker {}"
  InvalidUtf8,     // "string found to be invalid utf8: ..."
  DepthLimit,      // "depth limit exceeded" / "recursion limit exceeded"
  UntaggedNoMatch, // "data did not match any variant of untagged enum {}"
  DateTime,        // the date-time parser's texts
  Custom,          // a leaf type's own message (address, decimal, ...)
};

struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const { return kind_; }
  // The message without position.
  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return position_; }
  // Message plus " at line L column C" when the reader knows the position.
  std::string to_string() const;

  // Sets the position unless one is already set (the innermost reader knows best).
  Error& at(Position p) {
    if (!position_) position_ = p;
    return *this;
  }
  Error& clear_position() {
    position_.reset();
    return *this;
  }

  // Message builders; `found` is a description of the value as made by describe_*.
  static Error invalid_type(std::string_view found, std::string_view expected);
  static Error invalid_value(std::string_view found, std::string_view expected);
  static Error invalid_length(uint64_t n, std::string_view expected);
  static Error missing_field(std::string_view name);
  static Error duplicate_field(std::string_view name);
  // "unknown field `x`, expected one of `a`, `b`" (or "there are no fields"); pass
  // nullptr names to get the bare form without the list.
  static Error unknown_field(std::string_view name, const std::string_view* names, size_t count);
  static Error unknown_field_bare(std::string_view name);
  static Error unknown_variant(std::string_view name, const std::string_view* names, size_t count);
  static Error untagged(std::string_view enum_name);
  static Error custom(std::string message) { return Error(ErrorKind::Custom, std::move(message)); }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string message_;
  std::optional<Position> position_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(Error e) { return tl::unexpected<Error>(std::move(e)); }

// Descriptions of a value found, for the invalid-type and invalid-value messages.
std::string describe_bool(bool v);
std::string describe_uint(uint64_t v);
std::string describe_int(int64_t v);
std::string describe_float(double v);        // "floating point `1.5`", plain shortest digits
std::string describe_str(std::string_view s);  // "string \"...\"" with debug escapes

}  // namespace corvane::records
