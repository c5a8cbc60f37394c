/*
 * Runs one server-streaming gRPC call on a completion queue of its own and hands out the raw bytes
 * of each message. next() drives the call: it first waits for the start operation, then posts one
 * Read at a time and waits for it. It ends the call through finish() when the stream closes or
 * fails, or through end_early() when a limit passes or the caller stops waiting. outstanding_
 * records the operation the queue still owes, so ending early drains exactly that one, and
 * finished_ makes every later next() report the end of the stream.
 */
#include "market/service/streaming_call.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>
#include <grpcpp/impl/rpc_method.h>

#include "runtime/abandonment.h"

namespace corvane::market::service {

namespace {

using std::chrono::steady_clock;

// Tags of the call's operations; one at a time is outstanding.
void* const kStartTag = reinterpret_cast<void*>(1);
void* const kReadTag = reinterpret_cast<void*>(2);
void* const kFinishTag = reinterpret_cast<void*>(3);

// Shows a limit in seconds with the {:g} format: 1500 ms gives "1.5" and 30000 ms gives "30".
std::string seconds_text(std::chrono::milliseconds limit) {
  return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

std::string to_string(const grpc::string_ref& ref) { return {ref.data(), ref.size()}; }

// Copies the gRPC code, the message and the server's trailing metadata into the client's status
// type.
GrpcStatus status_of(const grpc::Status& status, const grpc::ClientContext& context) {
  GrpcStatus out{status_code_from_int(static_cast<int>(status.error_code())), status.error_message(), {}};
  for (const auto& [key, value] : context.GetServerTrailingMetadata()) {
    out.metadata.emplace_back(to_string(key), to_string(value));
  }
  return out;
}

// A single slice is copied directly; several slices are joined into one string sized up front.
std::string flatten(const grpc::ByteBuffer& buffer) {
  std::vector<grpc::Slice> slices;
  (void)buffer.Dump(&slices);  // a buffer received from gRPC always dumps
  if (slices.size() == 1) return {reinterpret_cast<const char*>(slices[0].begin()), slices[0].size()};
  std::string out;
  out.reserve(buffer.Length());
  for (const auto& slice : slices) out.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  return out;
}

}  // namespace

StreamingCall::StreamingCall(grpc::ChannelInterface* channel, std::string path,
                             std::unique_ptr<grpc::ClientContext> context, const std::string& request,
                             CallLimits limits)
    : path_(std::move(path)), limits_(limits), context_(std::move(context)), last_heard_(steady_clock::now()) {
  // The method refers to path_'s characters, so path_ must not change while the call lives.
  const grpc::internal::RpcMethod method(path_.c_str(), grpc::internal::RpcMethod::SERVER_STREAMING);
  grpc::Slice slice(request.data(), request.size());
  // The reader is created unstarted (false); StartCall then posts the start operation, which
  // next() waits for.
  reader_.reset(grpc::internal::ClientAsyncReaderFactory<grpc::ByteBuffer>::Create(
      channel, &queue_, method, context_.get(), grpc::ByteBuffer(&slice, 1), false, nullptr));
  reader_->StartCall(kStartTag);
  outstanding_ = kStartTag;
}

StreamingCall::~StreamingCall() {
  // A call still running is cancelled first, so that no operation is left pending on the queue.
  if (!finished_) (void)end_early(Wait::Abandoned);
  reader_.reset();
  context_.reset();
  // The reader and context are released first. The queue is then shut down and drained until Next
  // returns false before it is destroyed.
  queue_.Shutdown();
  void* tag = nullptr;
  bool ok = false;
  while (queue_.Next(&tag, &ok)) {
  }
}

// Waits for the outstanding operation until `limit`, in slices that look whether the caller still
// waits. An operation already completed is taken even when the limit has passed meanwhile.
StreamingCall::Wait StreamingCall::await(void* tag, steady_clock::time_point limit) {
  outstanding_ = tag;
  for (;;) {
    if (runtime::call_abandoned()) return Wait::Abandoned;
    // left is clamped at zero, so once the limit has passed the queue is still polled once without
    // blocking before TimedOut is returned.
    const auto left = std::max(limit - steady_clock::now(), steady_clock::duration::zero());
    const auto slice = std::min<steady_clock::duration>(left, kAbandonPollSlice);
    void* got = nullptr;
    bool ok = false;
    // AsyncNext takes a system_clock deadline, and each wait lasts at most one kAbandonPollSlice,
    // so abandonment is noticed within about 50 ms.
    const auto state = queue_.AsyncNext(&got, &ok, std::chrono::system_clock::now() + slice);
    if (state == grpc::CompletionQueue::GOT_EVENT) {
      outstanding_ = nullptr;
      return ok ? Wait::Done : Wait::Failed;
    }
    if (state == grpc::CompletionQueue::SHUTDOWN) return Wait::Failed;  // only the destructor shuts it down
    if (steady_clock::now() >= limit) return Wait::TimedOut;
  }
}

// Cancels the call, collects what the queue still owes, and tells why the call ended.
GrpcStatus StreamingCall::end_early(Wait why) {
  context_->TryCancel();
  void* tag = nullptr;
  bool ok = false;
  if (outstanding_ != nullptr) (void)queue_.Next(&tag, &ok);  // a cancelled operation completes at once
  outstanding_ = nullptr;
  grpc::Status ignored;
  // Finish is still posted and waited for to close the call, but its status is not used.
  reader_->Finish(&ignored, kFinishTag);
  (void)queue_.Next(&tag, &ok);
  finished_ = true;
  if (why == Wait::Abandoned) return {StatusCode::Cancelled, "the caller stopped waiting", {}};
  if (!sent_) {
    return {StatusCode::Unavailable, "no connection to the service within " + seconds_text(limits_.connect) + " s", {}};
  }
  return {StatusCode::DeadlineExceeded,
          "no message from the service for " + seconds_text(limits_.silence) +
              " s (`timeout-seconds` of [grpc] in the data-source file)",
          {}};
}

tl::expected<std::optional<std::string>, GrpcStatus> StreamingCall::finish() {
  grpc::Status status;
  reader_->Finish(&status, kFinishTag);
  void* tag = nullptr;
  bool ok = false;
  (void)queue_.Next(&tag, &ok);  // the status has arrived with the end of the stream
  finished_ = true;
  if (status.ok()) return std::optional<std::string>();
  return tl::unexpected(status_of(status, *context_));
}

tl::expected<std::optional<std::string>, GrpcStatus> StreamingCall::next() {
  // Once the call has finished, through the stream's end or through an error, every later call
  // returns the end of the stream.
  if (finished_) return std::optional<std::string>();
  if (!sent_) {
    // last_heard_ is still the call's start here. For example, connect 10 s and silence 5 s give a
    // 5 s wait.
    const Wait started = await(kStartTag, last_heard_ + std::min(limits_.connect, limits_.silence));
    if (started == Wait::TimedOut || started == Wait::Abandoned) return tl::unexpected(end_early(started));
    sent_ = true;
    // A failed start still counts as sent, and finish() collects the status that ended the call.
    if (started == Wait::Failed) return finish();
  }
  reader_->Read(&buffer_, kReadTag);
  const Wait read = await(kReadTag, last_heard_ + limits_.silence);
  if (read == Wait::Done) {
    last_heard_ = steady_clock::now();
    return std::optional<std::string>(flatten(buffer_));
  }
  // A failed read means the stream has ended: finish() returns no message when the status is OK
  // and returns the status otherwise.
  if (read == Wait::Failed) return finish();
  return tl::unexpected(end_early(read));
}

}  // namespace corvane::market::service
