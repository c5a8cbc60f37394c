#pragma once

// One server-streaming call of the client, read on a completion queue of its own so that every
// wait is bounded and can be interrupted. The limits measure silence, not length:
// - until the request has gone out (the connection is made, TLS included): the connect limit;
// - then for the first message, and for each next message or the end of the stream: the silence
//   limit, counted from the call's start and then from the last message.
// A stream that keeps delivering is read to its end however long it takes. A caller that stopped
// waiting (`runtime::call_abandoned`, Ctrl-C in Python) ends the call too: all three end it by
// cancelling it the same way, each with its own status.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <grpcpp/client_context.h>
#include <grpcpp/completion_queue.h>
#include <grpcpp/support/async_stream.h>
#include <grpcpp/support/byte_buffer.h>
#include <tl/expected.hpp>

#include "market/service/client_error.h"

namespace corvane::market::service {

struct CallLimits {
  std::chrono::milliseconds connect;
  std::chrono::milliseconds silence;
};

// How often a wait looks whether its caller is still waiting.
inline constexpr std::chrono::milliseconds kAbandonPollSlice{50};

class StreamingCall {
 public:
  // Starts the call; nothing is waited for yet. `context` carries the call's metadata and
  // compression; `channel` must outlive the call.
  StreamingCall(grpc::ChannelInterface* channel, std::string path, std::unique_ptr<grpc::ClientContext> context,
                const std::string& request, CallLimits limits);
  // A call not read to its end is cancelled.
  ~StreamingCall();
  StreamingCall(const StreamingCall&) = delete;
  StreamingCall& operator=(const StreamingCall&) = delete;

  // The next message; none at the end of the stream; a status when the call failed or was ended:
  // {Unavailable, "no connection to the service within N s"} when the request could not go out
  // in time, {DeadlineExceeded, "no message from the service for N s (…)"} after a silence,
  // {Cancelled, "the caller stopped waiting"} when abandoned.
  tl::expected<std::optional<std::string>, GrpcStatus> next();

 private:
  enum class Wait : std::uint8_t { Done, Failed, TimedOut, Abandoned };
  Wait await(void* tag, std::chrono::steady_clock::time_point limit);
  GrpcStatus end_early(Wait why);
  tl::expected<std::optional<std::string>, GrpcStatus> finish();

  std::string path_;  // the method's name, which the call refers to
  CallLimits limits_;
  grpc::CompletionQueue queue_;
  std::unique_ptr<grpc::ClientContext> context_;
  std::unique_ptr<grpc::ClientAsyncReader<grpc::ByteBuffer>> reader_;
  grpc::ByteBuffer buffer_;
  std::chrono::steady_clock::time_point last_heard_;  // the call's start, then its last message
  void* outstanding_ = nullptr;                       // the operation the queue still owes
  bool sent_ = false;
  bool finished_ = false;
};

}  // namespace corvane::market::service
