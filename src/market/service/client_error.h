#pragma once

// The error of every operation of the market-data service client, and the text form of a gRPC
// status. Query functions show these texts to their callers, so every text here is fixed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::market::service {

// The 17 status codes of gRPC, numbered as on the wire.
enum class StatusCode : std::uint8_t {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

// "Client specified an invalid argument" for InvalidArgument, …; a number outside 0..16 is Unknown.
std::string_view status_code_description(StatusCode code);
StatusCode status_code_from_int(int code);

// A status received from the service or made by the client.
struct GrpcStatus {
  StatusCode code = StatusCode::Ok;
  std::string message;
  std::vector<std::pair<std::string, std::string>> metadata;  // response metadata, in order

  // "status: 'Client specified an invalid argument', self: \"invalid api key\"", then
  // ", metadata: {\"k\": \"v\"}" when there is metadata.
  [[nodiscard]] std::string to_string() const;
};

class CommonError {
 public:
  enum class Kind : std::uint8_t { Parquet, Schema, FromHexError, Conversion };
  CommonError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind() const { return kind_; }
  // "Schema error: …", "Conversion error: …", …
  [[nodiscard]] std::string to_string() const;

 private:
  Kind kind_;
  std::string text_;
};

class ClientError {
 public:
  enum class Kind : std::uint8_t { Io, Parquet, Common, Address, Internal, Status, Transport, InvalidArgument };

  static ClientError io(std::string text) { return {Kind::Io, std::move(text)}; }
  static ClientError parquet(std::string text) { return {Kind::Parquet, std::move(text)}; }
  static ClientError common(CommonError error);
  static ClientError address(std::string text) { return {Kind::Address, std::move(text)}; }
  static ClientError internal(std::string text) { return {Kind::Internal, std::move(text)}; }
  static ClientError status(GrpcStatus status);
  // The transport layer names no cause: its text is always "transport error".
  static ClientError transport() { return {Kind::Transport, "transport error"}; }
  static ClientError invalid_argument(std::string text) { return {Kind::InvalidArgument, std::move(text)}; }

  Kind kind() const { return kind_; }
  // The status of a `Status` error.
  const std::optional<GrpcStatus>& grpc_status() const { return status_; }
  // "Invalid argument: …", "gRPC status: status: '…'", "gRPC transport error: transport error", …
  [[nodiscard]] std::string to_string() const;

 private:
  ClientError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<GrpcStatus> status_;
};

}  // namespace corvane::market::service
