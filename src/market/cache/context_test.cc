/*
 * Tests the process-wide shared client context. Its first creation decides the result, either a
 * failure from an unset KESTRIX_CONFIG or a context from the first config path, and every later
 * call returns that same result whatever path or environment it uses. Settings are read once at
 * creation. The context's written form is a string that reads back as the same context. Each case
 * runs in a child process so this once-per-process state starts fresh.
 */
#include "market/cache/kestrix_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "records/content.h"
#include "market/cache/test_support.h"

namespace corvane::market::cache {
namespace {

using records::Content;
using testing::spit;
using testing::TempDir;

// The context is once per process: every case runs in a child process of its own, which
// reports the first problem on stderr and exits with 1.
void in_own_process(const std::function<std::string()>& check) {
  // The child must exit with 0 and print nothing on stderr; a failing check prints its list of
  // problems there, which shows up in the failure message.
  EXPECT_EXIT(
      {
        const std::string problem = check();
        std::fputs(problem.c_str(), stderr);
        std::_Exit(problem.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// Gives an empty text when the check holds, else its label and a newline, so several checks can be
// joined with "+".
std::string expect(bool ok, const std::string& what) { return ok ? std::string() : what + "\n"; }

struct ContextTest : ::testing::Test {
  // The threadsafe style starts each child by running the test binary again up to this test
  // instead of a plain fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  TempDir dir;
  std::string config(const std::string& name, const std::string& url) {
    // A minimal configuration holding only the gRPC URL, written into the temporary directory.
    spit(dir / name, "[grpc]\nurl = \"" + url + "\"\n");
    return dir / name;
  }
};

TEST_F(ContextTest, FailureFromTheEnvironmentStays) {
  const std::string valid = config("a.toml", "http://a:1");
  in_own_process([&] {
    ::unsetenv("KESTRIX_CONFIG");
    // The first call fails for the unset variable; the second, given a valid path, still gets that
    // same stored failure.
    const auto first = shared_kestrix_client();
    const auto second = shared_kestrix_client_with_config(valid);
    return expect(!first && first.error() == "KESTRIX_CONFIG environment variable not set", "first") +
           expect(!second && second.error() == "KESTRIX_CONFIG environment variable not set", "second");
  });
}

TEST_F(ContextTest, FirstPathWins) {
  const std::string a = config("a.toml", "http://a:1");
  const std::string b = config("b.toml", "http://b:1");
  in_own_process([&] {
    const auto first = shared_kestrix_client_with_config(a);
    const auto second = shared_kestrix_client_with_config(b);
    ::unsetenv("KESTRIX_CONFIG");
    // After creation from A, a second path, an unset variable and a variable naming B all return
    // the one context built from A.
    const auto third = shared_kestrix_client();
    ::setenv("KESTRIX_CONFIG", b.c_str(), 1);
    const auto fourth = shared_kestrix_client();
    if (!first || !second || !third || !fourth) return std::string("a call failed\n");
    return expect((*first)->data_source->grpc->url == "http://a:1", "url of A") +
           expect(*first == *second && *first == *third && *first == *fourth, "one context");
  });
}

TEST_F(ContextTest, SettingsAreReadOnceAtCreation) {
  const std::string a = config("a.toml", "http://a:1");
  in_own_process([&] {
    ::setenv("KESTRIX_CACHE_ACTION", "Read", 1);
    const auto first = shared_kestrix_client_with_config(a);
    ::setenv("KESTRIX_CACHE_ACTION", "Verify", 1);
    // The action is changed after creation, so the context must still hold Read.
    const auto second = shared_kestrix_client_with_config(a);
    if (!first || !second) return std::string("a call failed\n");
    return expect((*second)->cache_settings.cache_action == CacheAction::Read, "action changed") +
           expect((*first)->debug_text() == "KestrixDataSource\n", "debug text");
  });
}

TEST_F(ContextTest, WrittenForm) {
  const std::string a = config("a.toml", "http://a:1");
  in_own_process([&] {
    const auto made = shared_kestrix_client_with_config(a);
    if (!made) return std::string("context failed\n");
    // An empty Content reads as no context, any string reads as the one context (even "anything"),
    // and a number is refused.
    const auto none = read_context_written_form(Content());
    const auto any = read_context_written_form(Content("anything"));
    const auto number = read_context_written_form(Content(std::uint64_t{5}));
    return expect(context_written_form(nullptr).is_null(), "null written") +
           expect(*context_written_form(*made).get<std::string>() == "KestrixDataSource", "string written") +
           expect(none && *none == nullptr, "null read") + expect(any && *any == *made, "string read") +
           expect(!number, "number refused");
  });
}

TEST_F(ContextTest, WrittenFormCarriesTheCreationFailure) {
  in_own_process([&] {
    ::unsetenv("KESTRIX_CONFIG");
    // With no context created yet, reading the written form reports the text of the creation
    // failure.
    const auto read = read_context_written_form(Content("KestrixDataSource"));
    return expect(!read && read.error() == "KESTRIX_CONFIG environment variable not set", "failure text");
  });
}

}  // namespace
}  // namespace corvane::market::cache
