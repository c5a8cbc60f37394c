/*
 * Drives write_cached and read_cached against real files: exact header bytes, round trips in both
 * formats, the reader's error order, OS error texts and the writer's publishing rules. Those rules
 * are file mode, first writer wins, no partial file and removal of dead writers' temporaries.
 * Disk-full and killed-writer cases run in death-test child processes under a file-size limit.
 */
#include "market/cache/cached_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "logging/capture.h"
#include "market/data/test_payloads.h"
#include "market/cache/test_support.h"

namespace corvane::market::cache {
namespace {

namespace md = market::data;
namespace tp = market::data::test_payloads;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// Written as the first header line and compared against it on every read.
constexpr std::string_view kCall = "token_info(abc)";

// Renders Error events as "target: message", so assertions check the kestrix_cache target together
// with the text.
std::vector<std::string> errors_of(const logging::CaptureSink& sink) {
  std::vector<std::string> out;
  for (const auto& e : sink.events()) {
    if (e.event.level == logging::Level::Error) out.push_back(e.event.target + ": " + e.event.message);
  }
  return out;
}

TEST(CacheFile, SmallPayloadsByteExact) {
  struct Case {
    CacheFormat format;
    bool list;
    std::string expected;
  };
  const std::string head = std::string(kCall) + "\n";
  // Empty values in both formats; the size field counts only the bytes after the marker line.
  const Case cases[] = {
      {CacheFormat::MessagePack, false, head + "count=0, size=1\n__DATA(MessagePack)__\n\xC0"},
      {CacheFormat::JSON, false, head + "count=0, size=4\n__DATA(JSON)__\nnull"},
      {CacheFormat::MessagePack, true, head + "count=0, size=1\n__DATA(MessagePack)__\n\x90"},
      {CacheFormat::JSON, true, head + "count=0, size=2\n__DATA(JSON)__\n[]"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "f";
    // With a zero umask, any group or other write bit the writer asked for would survive, so 0644
    // shows the writer sets the mode itself. The old mask is restored at once.
    const mode_t old_mask = ::umask(0);
    if (c.list) write_cached(kCall, path, 0, std::vector<md::TokenInfo>{}, c.format);
    else write_cached(kCall, path, 0, std::optional<md::TokenInfo>{}, c.format);
    ::umask(old_mask);
    EXPECT_EQ(slurp(path), c.expected);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "not writable by others, whatever the umask";
    // The directory must hold only "f", so the write left nothing else behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
  }
}

TEST(CacheFile, PrettyJsonPayload) {
  TempDir dir;
  write_cached(kCall, dir / "f", 0, std::optional<md::TokenInfo>(tp::token_info()), CacheFormat::JSON);
  // JSON payloads are indented by two spaces, fields in declaration order, and the size counts the
  // whole indented text.
  const std::string payload =
      "{\n  \"address\": \"0x0102030405060708090a0b0c0d0e0f1011121314\",\n  \"name\": \"Test\",\n"
      "  \"symbol\": \"TST\",\n  \"decimals\": 18,\n  \"verified\": true\n}";
  EXPECT_EQ(slurp(dir / "f"),
            std::string(kCall) + "\ncount=0, size=" + std::to_string(payload.size()) + "\n__DATA(JSON)__\n" + payload);
}

// Writes and reads each value in both formats, each in a fresh directory, and compares with the
// type's operator==.
template <class T>
void round_trip(const T& value) {
  for (const auto format : {CacheFormat::MessagePack, CacheFormat::JSON}) {
    TempDir dir;
    write_cached(kCall, dir / "f", 0, value, format);
    const auto back = read_cached<T>(kCall, dir / "f");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(*back == value) << to_string(format);
  }
}

TEST(CacheFile, EveryResultTypeRoundTrips) {
  round_trip(std::optional<md::TokenInfo>(tp::token_info()));
  round_trip(std::vector<md::TokenInfo>{tp::token_info(), tp::token_info()});
  round_trip(std::optional<md::BlockInfo>(md::BlockInfo{300, md::DateTime::from_civil(2023, 5, 1, 0, 0, 0)}));
  round_trip(std::vector<md::BlockInfo>{md::BlockInfo{1, md::DateTime{}}});
  round_trip(std::optional<md::UniswapV3PoolInfo>(tp::pool_info()));
  round_trip(std::optional<std::vector<md::UniswapV3PoolExchangeRateRowData>>(
      std::vector<md::UniswapV3PoolExchangeRateRowData>{{md::DateTime{}, 7, 1.5}}));
  round_trip(std::vector<md::UniswapV3TokenPairPoolsRowData>{tp::token_pair_row()});
  round_trip(std::vector<md::UniswapV3PoolCallsRowData>{tp::burn_row()});
  round_trip(std::vector<md::UniswapV3PoolLiquidityPositionsRowData>{tp::liquidity_row()});
}

// read_cached takes no format argument; each file decodes by its own marker.
TEST(CacheFile, FormatComesFromTheFileNotTheSettings) {
  TempDir dir;
  const std::optional<md::TokenInfo> value = tp::token_info();
  write_cached(kCall, dir / "json", 0, value, CacheFormat::JSON);
  write_cached(kCall, dir / "mp", 0, value, CacheFormat::MessagePack);
  EXPECT_EQ(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "json").value(), value);
  EXPECT_EQ(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "mp").value(), value);
}

TEST(CacheFile, ReaderErrorsInOrder) {
  const std::string call(kCall);
  struct Case {
    std::string bytes;
    std::string message;
  };
  // Row by row: with CRLF, line one is the call plus "\r" and mismatches before the marker is
  // seen. A "\r" after the marker fails as a delimiter error. Without a count line, the marker is
  // taken as line two and "null" has no line feed, so the header is invalid.
  const Case cases[] = {
      {"", "Invalid header from cache file"},
      {call + "\n", "Invalid header from cache file"},
      {call + "\ncount=0, size=4\n__DATA(JSON)__", "Invalid header from cache file"},
      {call + "\n\xFF\n__DATA(JSON)__\nnull", "Invalid header from cache file"},
      {call + "\r\ncount=0, size=4\r\n__DATA(JSON)__\r\nnull", "Inconsistent function call from cache file"},
      {call + "\ncount=0, size=4\n__DATA(JSON)__\r\nnull", "Invalid DATA delimiter"},
      {"token_info(other)\ncount=0, size=4\n__DATA(JSON)__\nnull", "Inconsistent function call from cache file"},
      {call + "\n__DATA(JSON)__\nnull", "Invalid header from cache file"},
      {call + "\nwhatever\n__DATA(json)__\nnull", "Invalid DATA format: Matching variant not found"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    spit(dir / "f", c.bytes);
    const auto read = read_cached<std::optional<md::TokenInfo>>(kCall, dir / "f");
    ASSERT_FALSE(read.has_value()) << c.message;
    EXPECT_EQ(read.error(), c.message);
  }
}

TEST(CacheFile, PayloadEnds) {
  // The second header line is "x" here; the reader never checks it.
  const std::string head = std::string(kCall) + "\nx\n";
  TempDir dir;
  // A trailing line feed after JSON is accepted, but trailing "x" is not. Extra bytes after the
  // MessagePack value are ignored. The same bytes fail as a vector, and an empty payload fails.
  spit(dir / "a", head + "__DATA(JSON)__\nnull\n");
  EXPECT_EQ(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "a").value(), std::nullopt);
  spit(dir / "b", head + "__DATA(JSON)__\nnullx");
  EXPECT_FALSE(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "b").has_value());
  spit(dir / "c", head + "__DATA(MessagePack)__\n\xC0\x01\x02");
  EXPECT_EQ(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "c").value(), std::nullopt);
  spit(dir / "d", head + "__DATA(MessagePack)__\n\xC0");
  EXPECT_FALSE(read_cached<std::vector<md::TokenInfo>>(kCall, dir / "d").has_value());
  spit(dir / "e", head + "__DATA(MessagePack)__\n");
  EXPECT_FALSE(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "e").has_value());
}

TEST(CacheFile, OpenAndReadFailures) {
  TempDir dir;
  // An open failure carries the path prefix and the OS text with its error number.
  const auto missing = read_cached<std::optional<md::TokenInfo>>(kCall, dir / "none");
  EXPECT_EQ(missing.error(), "Error reading cache file '" + (dir / "none") + "': No such file or directory (os error 2)");
  // Opening a directory succeeds and the read fails, so this error has no path prefix.
  const auto directory = read_cached<std::optional<md::TokenInfo>>(kCall, dir.path());
  EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
  // A FIFO at the cache path reads as an empty file instead of blocking.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "fifo").error(), "Invalid header from cache file");
  // A symlink at the cache path is not followed.
  write_cached(kCall, dir / "real", 0, std::optional<md::TokenInfo>{}, CacheFormat::JSON);
  std::filesystem::create_symlink(dir / "real", dir / "link");
  // The symlink is refused at open, so this error is prefixed.
  EXPECT_EQ(read_cached<std::optional<md::TokenInfo>>(kCall, dir / "link").error(),
            "Error reading cache file '" + (dir / "link") + "': Too many levels of symbolic links (os error 40)");
}

// An existing file, directory or dangling symlink is left untouched, with no log event. The
// dangling link's target is never created, and the three entries leave no temporary beside them.
TEST(CacheFileWriter, ExistingEntryOfAnyKindWins) {
  TempDir dir;
  const std::string old = "old bytes";
  spit(dir / "file", old);
  std::filesystem::create_directory(dir / "dir");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  logging::CaptureSink sink;
  for (const char* name : {"file", "dir", "dangling"}) {
    write_cached(kCall, dir / name, 0, std::optional<md::TokenInfo>(tp::token_info()), CacheFormat::JSON);
  }
  EXPECT_EQ(slurp(dir / "file"), old);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "dir"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "the symlink was followed";
  EXPECT_TRUE(sink.events().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(CacheFileWriter, OpenFailureKinds) {
  TempDir dir;
  spit(dir / "plain", "x");
  std::filesystem::create_symlink(dir / "loop", dir / "loop");
  struct Case {
    std::string path;
    std::string kind;
  };
  // Each path fails at open in a different way, and each failure is logged with error_kind_text's
  // description.
  std::vector<Case> cases = {
      {dir / "missing/f", "entity not found"},
      {dir / "plain/f", "not a directory"},
      {dir / "loop/f", "filesystem loop or indirection limit (e.g. symlink loop)"},
  };
  // Root ignores directory permissions, so the read-only case is added only for other users.
  if (::geteuid() != 0) {
    std::filesystem::create_directory(dir / "ro");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    cases.push_back({dir / "ro/f", "permission denied"});
  }
  for (const auto& c : cases) {
    logging::CaptureSink sink;
    write_cached(kCall, c.path, 0, std::optional<md::TokenInfo>{}, CacheFormat::MessagePack);
    EXPECT_EQ(errors_of(sink), std::vector<std::string>{"kestrix_cache: Error opening file for " + std::string(kCall) +
                                                        " in '" + c.path + "': " + c.kind});
  }
  // The writer does not create missing parent directories.
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Runs in a child process: a file-size limit makes the writes fail; exits 0 when the failure was
// logged as the write-failure event.
void write_with_a_full_disk(const std::string& path, const std::vector<md::BlockInfo>& rows) {
  ::signal(SIGXFSZ, SIG_IGN);
  // 100 bytes is far below a thousand JSON rows. With SIGXFSZ ignored, the write fails with the
  // file-too-large error instead of killing the child.
  const rlimit limit{100, 100};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  logging::CaptureSink sink;
  write_cached(kCall, path, 0, rows, CacheFormat::JSON);
  const auto errors = errors_of(sink);
  const bool logged = errors.size() == 1 &&
                      errors[0].starts_with("kestrix_cache: Error serializing data for " + std::string(kCall)) &&
                      errors[0].ends_with("File too large (os error 27)");
  // The verdict leaves the child only through its exit code; _Exit skips destructors and exit
  // handlers.
  std::_Exit(logged ? 0 : 1);
}

TEST(CacheFileWriter, FailedWriteLeavesNoPartialFile) {
  // The disk fills up halfway through the payload: nothing may appear at the cache path, or every
  // later read would fail on it and every later write be skipped.
  TempDir dir;
  const std::string path = dir / "f";
  const std::vector<md::BlockInfo> rows(1000, md::BlockInfo{7, md::DateTime{}});
  EXPECT_EXIT(write_with_a_full_disk(path, rows), ::testing::ExitedWithCode(0), "");
  // After the child's failure the directory is empty, and a normal write in this process then
  // succeeds and reads back whole.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "no partial file, no temporary";
  write_cached(kCall, path, 0, rows, CacheFormat::JSON);
  EXPECT_EQ(read_cached<std::vector<md::BlockInfo>>(kCall, path).value(), rows);
}

// A writer killed by the file-size limit in the middle of its payload, as a kill -9 would.
void write_and_die(const std::string& path, const std::vector<md::BlockInfo>& rows) {
  ::signal(SIGXFSZ, SIG_DFL);
  // Here SIGXFSZ keeps its default action, so the child dies mid-payload and leaves its temporary
  // behind.
  const rlimit limit{4096, 4096};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  write_cached(kCall, path, 0, rows, CacheFormat::JSON);
  std::_Exit(0);
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Sets access and modification times to now minus seconds; AT_SYMLINK_NOFOLLOW dates a symlink
// itself, not its target.
void age(const std::string& path, int seconds) {
  const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(CacheFileWriter, DeadWritersTemporariesAreRemovedByTheNextWriterOnly) {
  TempDir dir;
  const std::vector<md::BlockInfo> rows(10000, md::BlockInfo{7, md::DateTime{}});
  EXPECT_EXIT(write_and_die(dir / "a", rows), ::testing::KilledBySignal(SIGXFSZ), "");
  const auto left = names_in(dir.path());
  ASSERT_EQ(left.size(), 1U) << "the killed writer's temporary";
  const std::string dead = *left.begin();
  // The dead writer's temporary is named ".a." plus a suffix ending ".tmp".
  ASSERT_TRUE(dead.starts_with(".a.") && dead.ends_with(".tmp")) << dead;
  // Aged past the young temporary, so only age and the lock decide its fate.
  age(dir / dead, 120);

  // Everything else stays: other names, other kinds of entry, a young temporary (its writer may
  // not have locked it yet) and an old one whose writer is alive (holds the lock).
  const std::vector<std::string> others = {"notes.tmp",
                                           ".hidden.tmp",
                                           "token_info-31BF97ED37F189F2",
                                           ".b.12-0123456.tmp",
                                           ".c.12-0123456G.tmp",
                                           ".c.x-01234567.tmp",
                                           "b.12-01234567.tmp",
                                           ".young.12-11111111.tmp",
                                           ".held.12-22222222.tmp"};
  for (const auto& name : others) spit(dir / name, "x");
  // A directory and a symlink with temporary-shaped names must stay too.
  std::filesystem::create_directory(dir / ".dir.12-33333333.tmp");
  std::filesystem::create_symlink("notes.tmp", dir / ".link.12-44444444.tmp");
  for (const auto& name : names_in(dir.path())) {
    if (name != ".young.12-11111111.tmp") age(dir / name, 120);
  }
  // An exclusive non-blocking flock stands in for a live writer; it is held across the write and
  // released after.
  const int held = ::open((dir / ".held.12-22222222.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  // The expected result is everything present now, minus the dead temporary, plus the new entry
  // "b".
  auto expected = names_in(dir.path());
  expected.erase(dead);
  expected.insert("b");

  write_cached(kCall, dir / "b", 0, rows, CacheFormat::JSON);
  ::close(held);
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_EQ(slurp(dir / "notes.tmp"), "x");
  EXPECT_EQ(read_cached<std::vector<md::BlockInfo>>(kCall, dir / "b").value(), rows);
}

// Eight threads race to write 1000 rows each, tagged with their thread number. Which one wins is
// not checked; only that one complete file remains and no temporary does.
TEST(CacheFileWriter, ConcurrentWritersFirstWinsAndFilesAreWhole) {
  TempDir dir;
  const std::string path = dir / "f";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::vector<md::BlockInfo> rows(1000, md::BlockInfo{static_cast<std::uint64_t>(t), md::DateTime{}});
      write_cached(kCall, path, 0, rows, CacheFormat::MessagePack);
    });
  }
  for (auto& t : threads) t.join();
  const auto back = read_cached<std::vector<md::BlockInfo>>(kCall, path);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->size(), 1000u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AppendToExtension, Paths) {
  // "a/b." keeps its trailing dot, so the suffix follows it directly.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"a/b", "x", "a/b.x"}, {"a/b.c", "x", "a/b.cx"}, {".hidden", "x", ".hidden.x"}, {"a/b.", "x", "a/b.x"},
      {"/c/token_info-0123456789ABCDEF", "mismatch_000000FF", "/c/token_info-0123456789ABCDEF.mismatch_000000FF"},
  };
  for (const auto& [path, suffix, expected] : cases) EXPECT_EQ(append_to_extension(path, suffix), expected);
}

}  // namespace
}  // namespace corvane::market::cache
