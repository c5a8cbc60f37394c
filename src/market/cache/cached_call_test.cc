/*
 * Runs cache_result through a table of cases. Each case sets a cache action (or no cache
 * directory), the state of the cache file before the call, the precall option and whether the body
 * fails. It then checks how often the body ran, the shaped call log, what became of the cache file
 * and the returned value. Separate tests cover an empty list stored and served again, an unusable
 * cache directory and compare_with_cached's mismatch dumps. ScopedMismatchIds fixes the drawn
 * identifiers so dump names and log lines can be matched exactly.
 */
#include "market/cache/cached_call.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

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
using Value = std::optional<md::TokenInfo>;

// kFile must be the file name the cache derives for token_info with kArgs: the table writes the
// file under this name, and a cache hit with zero body runs only passes if cache_result looks
// there.
constexpr std::string_view kArgs = "blockchain = Ethereum, descriptor = WETH";
using testing::kWethInfoCall;
constexpr std::string_view kFile = "token_info-31BF97ED37F189F2";

// Splits text at each newline and drops the newline; an absent file gives no lines, and a last
// line without a newline is still kept, e.g. "a\nb" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    out.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return out;
}

// The line without its "[id] time: " prefix and with the elapsed time as N.
std::string shape(const std::string& line) {
  // Matches the bracketed correlation text and the start time down to milliseconds, which change
  // from run to run and so are cut from every line before comparing.
  static const std::regex prefix(R"(^\[[^\]]*\] \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z: )");
  static const std::regex elapsed(R"( in \d+_ms)");
  return std::regex_replace(std::regex_replace(line, prefix, ""), elapsed, " in N_ms");
}

// Present is a valid cache file of this call; OtherCall is a JSON cache file whose header names a
// different call, so reading it for this call fails.
enum class FileState { Absent, Present, OtherCall };

// One table row: runs is how often the body must run, and file_after says whether the cache file
// must stay byte-for-byte as before, not exist, or be newly written with the live value.
struct Case {
  std::string name;
  std::optional<CacheAction> action;  // none: no cache directory
  FileState file;
  bool precall;
  bool body_fails;
  Value live;
  int runs;
  // Every "<p>" in the expected log stands for the cache path and is replaced with it before
  // comparing.
  std::string log;             // the CALL line's shape, or several lines joined by "|"
  std::string file_after;      // "same", "none", "written"
  // Set where the returned value must be the stored one, which differs from kOther, so a match
  // proves the body's value was not returned.
  bool returns_cached = false;
};

class CachedCallTable : public ::testing::TestWithParam<Case> {};

TEST_P(CachedCallTable, Case) {
  const Case& c = GetParam();
  TempDir dir;
  Settings settings;
  settings.log = dir / "calls.log";
  // The precall option adds a WILL CALL line before each real run of the body.
  settings.log_options = c.precall;
  // Writes use JSON while the Present file is written as MessagePack, so a hit also shows that
  // reading follows the file's own format, not the settings.
  settings.cache_format = CacheFormat::JSON;
  // Without an action no cache directory is set, so the call has no cache path and its CALL line
  // carries no bracket.
  if (c.action) {
    settings.cache_dir = dir.path();
    settings.cache_action = *c.action;
  }
  const std::string path = dir / std::string(kFile);
  const Value stored = tp::token_info();
  if (c.file == FileState::Present) write_cached(kWethInfoCall, path, 0, stored, CacheFormat::MessagePack);
  // The header names token_info(x), not this call, so Cache runs the body; the later store finds
  // an entry already at the path and stops silently, which is why the file stays the same although
  // the log says Write.
  if (c.file == FileState::OtherCall) spit(path, "token_info(x)\ncount=0, size=4\n__DATA(JSON)__\nnull");
  const auto before = slurp(path);

  // A mismatch in this test draws 255, which the log shows in hex as Mismatch(000000FF).
  ScopedMismatchIds ids({255});
  int runs = 0;
  const auto result = cache_result<Value>(settings, "token_info", kArgs, [&]() -> CallResult<Value> {
    ++runs;
    // The error has a newline, which the CALL line shows as a blank ("boom again"), while the
    // returned error keeps it unchanged.
    if (c.body_fails) return tl::make_unexpected(std::string("boom\nagain"));
    return c.live;
  });

  EXPECT_EQ(runs, c.runs);
  std::string log;
  // The log's lines are shaped and joined with "|" to compare with the row's expected text.
  for (const auto& line : lines_of(slurp(*settings.log))) log += (log.empty() ? "" : "|") + shape(line);
  std::string expected_log = c.log;
  for (std::string::size_type at; (at = expected_log.find("<p>")) != std::string::npos;) expected_log.replace(at, 3, path);
  EXPECT_EQ(log, expected_log);
  if (c.file_after == "same") {
    EXPECT_EQ(slurp(path), before);
  }
  if (c.file_after == "none") {
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  if (c.file_after == "written") {
    EXPECT_FALSE(before.has_value());
    // Reading the new file back must give the live value; for CacheMissAbsentValue an absent token
    // is stored and read back like any other value.
    EXPECT_EQ(read_cached<Value>(kWethInfoCall, path).value(), c.live);
  }
  if (c.body_fails) {
    EXPECT_EQ(result.error(), "boom\nagain");
  } else if (c.returns_cached) {
    EXPECT_EQ(result.value(), stored);
  } else if (result) {
    EXPECT_EQ(*result, c.live);
  }
}

const std::string kW = std::string("WILL CALL ") + std::string(kWethInfoCall);
const std::string kC = std::string("CALL ") + std::string(kWethInfoCall) + " -> ";
// Differs from tp::token_info(), so Verify against the stored file reports a mismatch.
const Value kOther = md::TokenInfo{tp::counting_address(9), "Other", "OTH", 6, false};
const Value kAbsent = std::nullopt;
// The reader's error for an absent cache file, as it appears inside Failure(...) on the CALL line.
const std::string kMissing = "Failure(Error reading cache file '<p>': No such file or directory (os error 2))";

// VerifyPrecall logs WILL CALL twice: once from Verify itself and once from the precall hook
// before the body. VerifyMissing never runs the body and returns the read error. TryReadMissing
// and VerifyFailingBody end with outcome None, and CacheFailingBody logs Write although nothing is
// stored.
INSTANTIATE_TEST_SUITE_P(
    QueryCache, CachedCallTable,
    ::testing::Values(
        Case{"NoDirectoryRead", std::nullopt, FileState::Absent, false, false, kOther, 1, kC + "Success in N_ms", "none"},
        Case{"NoDirectoryPrecall", std::nullopt, FileState::Absent, true, false, kOther, 1,
             kW + "|" + kC + "Success in N_ms", "none"},
        Case{"CacheHit", CacheAction::Cache, FileState::Present, true, false, kOther, 0,
             kC + "Success in N_ms [Read <p>]", "same", true},
        Case{"CacheMiss", CacheAction::Cache, FileState::Absent, false, false, kOther, 1,
             kC + "Success in N_ms [Write <p>]", "written"},
        Case{"CacheMissAbsentValue", CacheAction::Cache, FileState::Absent, false, false, kAbsent, 1,
             kC + "Success in N_ms [Write <p>]", "written"},
        Case{"CacheOtherCall", CacheAction::Cache, FileState::OtherCall, false, false, kOther, 1,
             kC + "Success in N_ms [Write <p>]", "same"},
        Case{"CacheFailingBody", CacheAction::Cache, FileState::Absent, false, true, kOther, 1,
             kC + "Failure(boom again) in N_ms [Write <p>]", "none"},
        Case{"WriteOverExisting", CacheAction::Write, FileState::Present, false, false, kOther, 1,
             kC + "Success in N_ms [Write <p>]", "same"},
        Case{"WriteNew", CacheAction::Write, FileState::Absent, false, false, kOther, 1,
             kC + "Success in N_ms [Write <p>]", "written"},
        Case{"ReadMissing", CacheAction::Read, FileState::Absent, true, false, kOther, 0,
             kC + kMissing + " in N_ms [Read <p>]", "none"},
        Case{"ReadHit", CacheAction::Read, FileState::Present, false, false, kOther, 0,
             kC + "Success in N_ms [Read <p>]", "same", true},
        Case{"TryReadMissing", CacheAction::TryRead, FileState::Absent, false, false, kOther, 1,
             kC + "Success in N_ms [None <p>]", "none"},
        Case{"VerifyMissing", CacheAction::Verify, FileState::Absent, false, false, kOther, 0,
             kW + "|" + kC + kMissing + " in N_ms [Read <p>]", "none"},
        Case{"VerifyEqual", CacheAction::Verify, FileState::Present, false, false, tp::token_info(), 1,
             kW + "|" + kC + "Success in N_ms [Read <p>]", "same"},
        Case{"VerifyDifferent", CacheAction::Verify, FileState::Present, false, false, kOther, 1,
             kW + "|" + kC + "Success in N_ms [Mismatch(000000FF) <p>]", "same"},
        Case{"VerifyPrecall", CacheAction::Verify, FileState::Present, true, false, tp::token_info(), 1,
             kW + "|" + kW + "|" + kC + "Success in N_ms [Read <p>]", "same"},
        Case{"VerifyFailingBody", CacheAction::Verify, FileState::Present, false, true, kOther, 1,
             kW + "|" + kC + "Failure(boom again) in N_ms [None <p>]", "same"}),
    [](const auto& info) { return info.param.name; });

// The second identical call is answered from the file the first wrote, so an empty list counts as
// a stored value and not as a miss; the body runs once.
TEST(CachedCall, EmptyListIsStoredAndServed) {
  TempDir dir;
  Settings settings;
  settings.cache_dir = dir.path();
  int runs = 0;
  const auto body = [&]() -> CallResult<std::vector<md::BlockInfo>> {
    ++runs;
    return std::vector<md::BlockInfo>{};
  };
  EXPECT_EQ(cache_result<std::vector<md::BlockInfo>>(settings, "blocks_by_number", "a", body).value().size(), 0u);
  EXPECT_EQ(cache_result<std::vector<md::BlockInfo>>(settings, "blocks_by_number", "a", body).value().size(), 0u);
  EXPECT_EQ(runs, 1);
}

// The cache directory does not exist, so the write fails. The failure is logged under
// kestrix_cache and swallowed, and the caller still gets the body's value.
TEST(CachedCall, MissingDirectoryLogsAndStillAnswers) {
  TempDir dir;
  Settings settings;
  settings.cache_dir = dir / "missing";
  logging::CaptureSink sink;
  const auto result = cache_result<Value>(settings, "token_info", "abc", [] { return CallResult<Value>(kOther); });
  EXPECT_EQ(result.value(), kOther);
  EXPECT_EQ(sink.messages("kestrix_cache").back(), "Error opening file for token_info(abc) in '" + (dir / "missing") +
                                                       "/token_info-EF09E0F4895A251D': entity not found");
}

// ---- Verify ---------------------------------------------------------------------------------

struct VerifyFixture : ::testing::Test {
  // The dump base path lies in an empty temporary directory, so entries() counting directory
  // entries shows whether any dump was written.
  TempDir dir;
  std::string path = dir / "token_info-0123456789ABCDEF";
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }
};

TEST_F(VerifyFixture, EqualValuesLeaveNothing) {
  // Equal values, both present or both absent, give no identifier and leave no files.
  EXPECT_EQ(compare_with_cached<Value>("c", path, tp::token_info(), tp::token_info()), std::nullopt);
  EXPECT_EQ(compare_with_cached<Value>("c", path, std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(VerifyFixture, OrderMatters) {
  const md::BlockInfo a{1, md::DateTime{}}, b{2, md::DateTime{}};
  // Lists are compared by their JSON text, so the same blocks in another order count as a
  // mismatch.
  EXPECT_TRUE(compare_with_cached<std::vector<md::BlockInfo>>("c", path, {a, b}, {b, a}).has_value());
}

TEST_F(VerifyFixture, DumpPairInJsonWhateverTheFormat) {
  ScopedMismatchIds ids({255});
  const Value live = tp::token_info();
  // The cached side is absent, so the reference dump holds "null" with count 0 and size 4, the
  // byte length of that payload.
  EXPECT_EQ(compare_with_cached<Value>("c(x)", path, std::nullopt, live), 255u);
  EXPECT_EQ(slurp(path + ".mismatch_000000FF.ref.json"), "c(x)\ncount=0, size=4\n__DATA(JSON)__\nnull");
  std::string pretty;
  // The live dump is pretty JSON, and its header's size is the byte length of that pretty text.
  md::write_json(pretty, live, records::JsonStyle::Pretty);
  EXPECT_EQ(slurp(path + ".mismatch_000000FF.call.json"),
            "c(x)\ncount=0, size=" + std::to_string(pretty.size()) + "\n__DATA(JSON)__\n" + pretty);
  // A dump moved to the cache path is a valid cache file of the call.
  EXPECT_EQ(read_cached<Value>("c(x)", path + ".mismatch_000000FF.call.json").value(), live);
}

// 255 is taken by an old reference dump and 256 by an old call dump, so either file alone rules an
// identifier out. 257 (hex 101) is used, the old files stay untouched, and neither missing half is
// written for 255 or 256.
TEST_F(VerifyFixture, TakenIdentifierIsDrawnAgain) {
  // An older mismatch left its reference dump under 255: this mismatch must not name files of it.
  spit(path + ".mismatch_000000FF.ref.json", "old");
  spit(path + ".mismatch_00000100.call.json", "old");
  ScopedMismatchIds ids({255, 256, 257});
  EXPECT_EQ(compare_with_cached<Value>("c", path, std::nullopt, tp::token_info()), 257u);
  EXPECT_EQ(slurp(path + ".mismatch_000000FF.ref.json"), "old");
  EXPECT_FALSE(std::filesystem::exists(path + ".mismatch_000000FF.call.json"));
  EXPECT_FALSE(std::filesystem::exists(path + ".mismatch_00000100.ref.json"));
  EXPECT_TRUE(std::filesystem::exists(path + ".mismatch_00000101.ref.json"));
  EXPECT_TRUE(std::filesystem::exists(path + ".mismatch_00000101.call.json"));
}

}  // namespace
}  // namespace corvane::market::cache
