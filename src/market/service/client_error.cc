/*
 * Turns gRPC status codes, statuses and the client's error kinds into the fixed texts that callers
 * see. GrpcStatus::to_string builds on status_code_description. ClientError::status stores that
 * text and also keeps the status itself. ClientError::common keeps only a CommonError's text, so
 * the inner kind cannot be recovered from the ClientError.
 */
#include "market/service/client_error.h"

#include <array>

#include "errors/chained_error.h"

namespace corvane::market::service {

std::string_view status_code_description(StatusCode code) {
  // Indexed by the enum's wire number, so the entries must follow StatusCode in order from Ok (0)
  // to Unauthenticated (16); inserting one shifts every later text.
  static constexpr std::array<std::string_view, 17> kDescriptions = {
      "The operation completed successfully",
      "The operation was cancelled",
      "Unknown error",
      "Client specified an invalid argument",
      "Deadline expired before operation could complete",
      "Some requested entity was not found",
      "Some entity that we attempted to create already exists",
      "The caller does not have permission to execute the specified operation",
      "Some resource has been exhausted",
      "The system is not in a state required for the operation's execution",
      "The operation was aborted",
      "Operation was attempted past the valid range",
      "Operation is not implemented or not supported",
      "Internal error",
      "The service is currently unavailable",
      "Unrecoverable data loss or corruption",
      "The request does not have valid authentication credentials",
  };
  // at() throws std::out_of_range for a cast StatusCode above 16 instead of reading past the
  // array.
  return kDescriptions.at(static_cast<std::size_t>(code));
}

StatusCode status_code_from_int(int code) {
  // Any number outside 0..16, such as -1 or 99, becomes Unknown, so the result always has a
  // description.
  if (code < 0 || code > static_cast<int>(StatusCode::Unauthenticated)) return StatusCode::Unknown;
  return static_cast<StatusCode>(code);
}

std::string GrpcStatus::to_string() const {
  std::string text = "status: '";
  text += status_code_description(code);
  text += '\'';
  // An empty message or empty metadata drops its whole section, so Unknown with neither gives just
  // "status: 'Unknown error'".
  if (!message.empty()) {
    text += ", self: ";
    text += errors::debug_quote(message);
  }
  if (!metadata.empty()) {
    text += ", metadata: {";
    bool first = true;
    for (const auto& [key, value] : metadata) {
      if (!first) text += ", ";
      first = false;
      text += errors::debug_quote(key);
      text += ": ";
      text += errors::debug_quote(value);
    }
    text += '}';
  }
  return text;
}

std::string CommonError::to_string() const {
  switch (kind_) {
    case Kind::Parquet: return "Parquet error: " + text_;
    case Kind::Schema: return "Schema error: " + text_;
    case Kind::FromHexError: return "Hex error: " + text_;
    case Kind::Conversion: return "Conversion error: " + text_;
  }
  // Reached only for a kind value outside the four enumerators; the bare text comes back.
  return text_;
}

ClientError ClientError::common(CommonError error) { return {Kind::Common, error.to_string()}; }

ClientError ClientError::status(GrpcStatus status) {
  // The text is built here, before the move below leaves the parameter moved-from.
  ClientError error(Kind::Status, status.to_string());
  error.status_ = std::move(status);
  return error;
}

std::string ClientError::to_string() const {
  switch (kind_) {
    case Kind::Io: return "IO error: " + text_;
    case Kind::Parquet: return "Parquet error: " + text_;
    case Kind::Common: return "Common error: " + text_;
    case Kind::Address: return "Address error: " + text_;
    case Kind::Internal: return "Internal error: " + text_;
    case Kind::Status: return "gRPC status: " + text_;
    case Kind::Transport: return "gRPC transport error: " + text_;
    case Kind::InvalidArgument: return "Invalid argument: " + text_;
  }
  return text_;
}

}  // namespace corvane::market::service
