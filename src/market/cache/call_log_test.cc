/*
 * Tests the call log: the CALL line layout and its flattening of error text, and that nothing is
 * written without a log path. It also checks that elapsed time ignores the wall clock, that an
 * unwritable log is reported once per line, and that a new log file gets fixed permissions and is
 * never reached through a symlink. A last test has lines from concurrent threads in several
 * processes stay whole.
 */
#include "market/cache/call_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "logging/capture.h"
#include "market/cache/test_support.h"

namespace corvane::market::cache {
namespace {

using testing::slurp;
using testing::TempDir;

using testing::kWethInfoCall;

// A fixed correlation text makes the prefix "[t]" whenever KESTRIX_CORRELATION_ID is unset.
Settings with_log(const std::string& path) {
  Settings s;
  s.log = path;
  s.correlation_id = "t";
  return s;
}

TEST(CallLog, LineLayout) {
  TempDir dir;
  // The environment variable takes precedence over the settings, so it is cleared for this scope
  // to get "[t]".
  testing::ScopedEnv id("KESTRIX_CORRELATION_ID", std::nullopt);
  const Settings settings = with_log(dir / "log");
  const auto start = CallStart::now();
  log_call_result(settings, start, CacheOutcome::write(), kWethInfoCall, std::string("/c/token_info-31BF97ED37F189F2"),
                  std::nullopt);
  log_call_result(settings, start, CacheOutcome::mismatch(255), kWethInfoCall, std::string("/c/f"), std::nullopt);
  log_call_result(settings, start, CacheOutcome::none(), kWethInfoCall, std::nullopt,
                  std::string("two\nlines\r\x1b[31m"));
  const std::string text = slurp(dir / "log").value();
  const std::regex layout(
      R"(^\[t\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z: CALL token_info\(blockchain = Ethereum, descriptor = WETH\) -> Success in \d+_ms \[Write .*\]$)");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], layout)) << lines[0];
  EXPECT_TRUE(lines[1].ends_with("_ms [Mismatch(000000FF) /c/f]")) << lines[1];
  // The elapsed time is real: a loaded machine may show 1 ms or more.
  EXPECT_TRUE(std::regex_search(lines[2], std::regex(R"( -> Failure\(two lines \\u\{1b\}\[31m\) in \d+_ms$)")))
      << lines[2];
}

TEST(CallLog, NoLogNoFile) {
  TempDir dir;
  Settings settings;
  log_will_call(settings, CallStart::now(), kWethInfoCall);
  log_call_result(settings, CallStart::now(), CacheOutcome::none(), kWethInfoCall, std::nullopt, std::nullopt);
  // Default settings have no log path, so the directory must stay empty.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}

TEST(CallLog, ElapsedTimeIgnoresTheWallClock) {
  TempDir dir;
  const Settings settings = with_log(dir / "log");
  // A start whose wall-clock time lies an hour ahead (the clock was set back since) still gives a
  // duration measured on the monotonic clock.
  CallStart start = CallStart::now();
  // The wall-clock start lies an hour ahead, yet the elapsed time must stay under a second because
  // it comes from the monotonic instant.
  start.wall += std::chrono::hours(1);
  log_call_result(settings, start, CacheOutcome::none(), kWethInfoCall, std::nullopt, std::nullopt);
  // Measured on the wall clock the call would have lasted minus an hour; a loaded machine may
  // still show a few milliseconds.
  std::smatch elapsed;
  const std::string text = slurp(dir / "log").value();
  ASSERT_TRUE(std::regex_search(text, elapsed, std::regex(R"( -> Success in (\d+)_ms\n$)"))) << text;
  EXPECT_LT(std::stoul(elapsed[1]), 1000u) << text;
}

TEST(CallLog, UnwritableLogIsReportedPerLine) {
  TempDir dir;
  // The parent directory does not exist, so every append fails.
  const std::string path = dir / "missing/log";
  const Settings settings = with_log(path);
  logging::CaptureSink sink;
  log_will_call(settings, CallStart::now(), kWethInfoCall);
  log_call_result(settings, CallStart::now(), CacheOutcome::none(), kWethInfoCall, std::nullopt, std::nullopt);
  const std::string message = "Error logging call for " + std::string(kWethInfoCall) + " in '" + path +
                              "': No such file or directory (os error 2)";
  // One message per attempted line, two in all.
  EXPECT_EQ(sink.messages("kestrix_cache"), (std::vector<std::string>{message, message}));
}

TEST(CallLog, CreatedWithoutWriteForOthersAndNotThroughSymlinks) {
  TempDir dir;
  // With a zero umask the file's mode is exactly what the code requests: read-write for the owner,
  // read only for group and others.
  const mode_t old_mask = ::umask(0);
  ASSERT_TRUE(append_log_line(dir / "log", "x\n").has_value());
  ::umask(old_mask);
  EXPECT_EQ(std::filesystem::status(dir / "log").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  std::filesystem::create_symlink(dir / "target", dir / "link");
  // Appending through a symlink fails and does not create the link's target.
  EXPECT_FALSE(append_log_line(dir / "link", "x\n").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir / "target"));
}

TEST(CallLog, ConcurrentWritersKeepLinesWhole) {
  TempDir dir;
  const std::string path = dir / "log";
  // Each line is 210 bytes ("writer N ", 200 x and a newline), and 8 writers × 10000 lines must
  // give 80000 whole lines.
  constexpr int kWriters = 8, kLines = 10000;
  // Four processes of two threads each.
  std::vector<pid_t> children;
  for (int p = 0; p < kWriters / 2; ++p) {
    const pid_t pid = ::fork();
    // The child process runs two writer threads and leaves with _exit, so it skips the exit
    // handlers and destructors it shares with the parent.
    if (pid == 0) {
      std::vector<std::thread> threads;
      for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
          const std::string line = "writer " + std::to_string(p * 2 + t) + " " + std::string(200, 'x') + "\n";
          for (int i = 0; i < kLines; ++i) (void)append_log_line(path, line);
        });
      }
      for (auto& t : threads) t.join();
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string text = slurp(path).value();
  // A line interleaved with another writer's bytes would fail this match, and the count shows that
  // no line was lost.
  const std::regex whole("writer [0-7] x{200}");
  std::size_t count = 0;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1, ++count) {
    ASSERT_TRUE(std::regex_match(text.substr(at, end - at), whole)) << "line " << count;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(kWriters * kLines));
}

}  // namespace
}  // namespace corvane::market::cache
