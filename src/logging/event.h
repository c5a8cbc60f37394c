/*
 * Plain data for the logging pipeline: an Event carries a level, target, message and name/value
 * fields, and a SpanRecord carries the same for an enclosing span, with a name in place of the
 * message.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "logging/level.h"

namespace corvane::logging {

struct Field {
  std::string name;
  std::string value;
};

// Formats any fmt-printable value as a field value.
template <typename T>
Field field(std::string name, const T& value) {
  return Field{std::move(name), fmt::format("{}", value)};
}

struct Event {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;
};

struct SpanRecord {
  Level level;
  std::string target;
  std::string name;
  std::vector<Field> fields;
};

}  // namespace corvane::logging
