/*
 * Checks the fixed texts of GrpcStatus, the status code table and each ClientError kind against
 * literal strings, and the prefixes the call-path mappers add.
 */
#include "market/service/client_error.h"

#include <gtest/gtest.h>

#include "market/service/call_path.h"

namespace corvane::market::service {
namespace {

// Each case pairs a status with its whole expected text: message only, neither section, an escaped
// message, and metadata only.
TEST(GrpcStatusText, MessageEscapesAndMetadata) {
  struct Case {
    GrpcStatus status;
    std::string want;
  };
  // The third case shows debug_quote escaping inside the surrounding quotes: a quote becomes \"
  // and a newline \n.
  const Case cases[] = {
      {{StatusCode::InvalidArgument, "invalid api key", {}},
       "status: 'Client specified an invalid argument', self: \"invalid api key\""},
      {{StatusCode::Unknown, "", {}}, "status: 'Unknown error'"},
      {{StatusCode::Internal, "say \"hi\"\nnow", {}}, "status: 'Internal error', self: \"say \\\"hi\\\"\\nnow\""},
      {{StatusCode::Aborted, "", {{"k", "v"}}}, "status: 'The operation was aborted', metadata: {\"k\": \"v\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.to_string(), c.want);
}

TEST(GrpcStatusText, CodeDescriptions) {
  const char* const want[] = {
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
  // Goes through status_code_from_int, so each number 0..16 must map to its own code and to the
  // text at the same index.
  for (int code = 0; code < 17; ++code) {
    EXPECT_EQ(status_code_description(status_code_from_int(code)), want[code]) << code;
  }
  // A number past Unauthenticated falls back to Unknown.
  EXPECT_EQ(status_code_from_int(99), StatusCode::Unknown);
}

TEST(ClientErrorText, VariantPrefixes) {
  struct Case {
    ClientError error;
    std::string want;
  };
  // A Common error carries two prefixes, the ClientError's and the CommonError's, as in "Common
  // error: Schema error: s"; a Status error puts the whole GrpcStatus text after "gRPC status: ".
  const Case cases[] = {
      {ClientError::invalid_argument("end_block must be greater than or equal to start_block"),
       "Invalid argument: end_block must be greater than or equal to start_block"},
      {ClientError::io("No such file"), "IO error: No such file"},
      {ClientError::parquet("bad"), "Parquet error: bad"},
      {ClientError::internal("x"), "Internal error: x"},
      {ClientError::address("Bad address checksum"), "Address error: Bad address checksum"},
      {ClientError::common(CommonError(CommonError::Kind::Schema, "s")), "Common error: Schema error: s"},
      {ClientError::common(CommonError(CommonError::Kind::Conversion, "c")), "Common error: Conversion error: c"},
      {ClientError::common(CommonError(CommonError::Kind::FromHexError, "h")), "Common error: Hex error: h"},
      {ClientError::common(CommonError(CommonError::Kind::Parquet, "p")), "Common error: Parquet error: p"},
      {ClientError::status({StatusCode::Internal, "Missing response message.", {}}),
       "gRPC status: status: 'Internal error', self: \"Missing response message.\""},
      {ClientError::transport(), "gRPC transport error: transport error"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.want);
}

// map_grpc_error is expected to put "gRPC error: " before ClientError::to_string, and
// map_stream_error to put "stream error: " before GrpcStatus::to_string.
TEST(CallPathTexts, GrpcAndStreamErrors) {
  EXPECT_EQ(map_grpc_error(ClientError::transport()).message(), "gRPC error: gRPC transport error: transport error");
  EXPECT_EQ(map_stream_error({StatusCode::Aborted, "", {}}).message(), "stream error: status: 'The operation was aborted'");
}

}  // namespace
}  // namespace corvane::market::service
