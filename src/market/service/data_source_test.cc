/*
 * Tests DataSource parsing, file reading with its size, key-depth and nesting bounds, the API-key
 * url and debug texts, and the once-per-process loaders. The parse and read_file cases compare the
 * full error text through error_of. The process-cell cases rely on each test running in a fresh
 * process, because the cell keeps the first result.
 */
#include "market/service/data_source.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// Its own namespace: the test program builds its files as one unit, and the query tests define
// fixtures of the same names.
namespace corvane::market::service::data_source_cases {
namespace {

std::string temp_file(const std::string& name, const std::string& content) {
  // The process id in the name keeps test processes that run at the same time from writing the
  // same file under the shared TempDir.
  const std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::string error_of(const tl::expected<DataSource, errors::ChainedError>& r) {
  // Gives "ok" on success, so accepted and refused texts fit one column of expectations.
  return r ? "ok" : r.error().message();
}

TEST(DataSourceParse, AcceptedFiles) {
  auto only_url = DataSource::parse("[grpc]\nurl = \"http://h:1\"\n");
  ASSERT_TRUE(only_url);
  EXPECT_EQ(only_url->grpc->url, "http://h:1");
  EXPECT_FALSE(only_url->grpc->api_key);
  EXPECT_FALSE(only_url->grpc->enable_compression);
  EXPECT_FALSE(only_url->grpc->allow_insecure_api_key);
  EXPECT_EQ(only_url->eth_rpc_endpoint().error().message(), "eth RPC configuration missing");

  // An empty api-key is kept as a present empty string, not as absent.
  auto only_eth = DataSource::parse("[eth-rpc]\nurl = \"http://e\"\napi-key = \"\"\n");
  ASSERT_TRUE(only_eth);
  // Asked twice, to show that a missing endpoint fails the same way on each call.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(only_eth->grpc_endpoint().error().message(), "gRPC configuration missing");
  EXPECT_EQ(only_eth->eth_rpc->api_key, "");

  auto array = DataSource::parse("grpc = [\"u\", \"k\"]\n");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->grpc->url, "u");
  EXPECT_EQ(array->grpc->api_key, "k");
  EXPECT_FALSE(array->grpc->enable_compression);

  auto array3 = DataSource::parse("grpc = [\"u\", \"k\", true]\n");
  ASSERT_TRUE(array3);
  EXPECT_TRUE(array3->grpc->enable_compression);

  auto inline_table = DataSource::parse(
      "grpc = { url = \"u\", enable-compression = true, allow-insecure-api-key = true }\n");
  ASSERT_TRUE(inline_table);
  EXPECT_TRUE(inline_table->grpc->enable_compression);
  EXPECT_TRUE(inline_table->grpc->allow_insecure_api_key);

  // An empty file is accepted with both endpoints absent; only their use fails.
  auto empty = DataSource::parse("");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->grpc);
  EXPECT_FALSE(empty->eth_rpc);
}

TEST(DataSourceParse, RefusedFiles) {
  struct Case {
    std::string text;
    std::string want;
  };
  // Positions point at the offending node: for `api_key = "k"`, column 11 is where the value "k"
  // begins, and a missing url or an unknown table is reported at its header.
  const Case cases[] = {
      {"[grpc]\nurl = \"u\"\napi_key = \"k\"\n",
       "unknown field `api_key`, expected one of `url`, `api-key`, `enable-compression`, `allow-insecure-api-key`, "
       "`timeout-seconds` at line 3 column 11"},
      {"[grpc]\nurll = \"u\"\n", "unknown field `urll`, expected one of `url`, `api-key`, `enable-compression`, "
                                  "`allow-insecure-api-key`, `timeout-seconds` at line 2 column 8"},
      {"[grpc]\nurl = \"u\"\n[other]\n", "unknown field `other`, expected one of `grpc`, `eth-rpc` at line 3 column 1"},
      {"[grpc]\nurl = \"u\"\nenable-compression = \"yes\"\n",
       "invalid type: a string, expected a boolean at line 3 column 22"},
      {"[grpc]\napi-key = \"k\"\n[eth-rpc]\nurl = \"e\"\n", "missing field `url` at line 1 column 1"},
      {"grpc = [\"u\"]\n", "invalid length 1, expected 2 or 3 elements in sequence at line 1 column 8"},
      {"grpc = [\"u\", 5]\n", "invalid type: an integer, expected a string at line 1 column 14"},
      {"grpc = 5\n", "invalid type: an integer, expected struct EndpointDescriptor at line 1 column 8"},
      {"[grpc\n", "Error while parsing table header: expected ']', saw '\\n' at line 1 column 6"},
      {std::string("[grpc]\nurl = \"\xff\"\n"), "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(DataSource::parse(c.text)), c.want) << c.text;
}

std::string repeated(std::string_view part, std::string_view separator, std::size_t n) {
  std::string out;
  // Joins n copies of part with separator: ("a", ".", 3) gives "a.a.a".
  for (std::size_t i = 0; i < n; ++i) out.append(i == 0 ? "" : separator).append(part);
  return out;
}

// The parser recurses once per key part and nesting level: such texts are refused before it runs,
// read from a file as KESTRIX_CONFIG names it.
TEST(DataSourceReadFile, DeepKeysNestingAndOverLongFilesAreRefusedBeforeParsing) {
  // The part limit is 64 and the nesting limit 16, each shown refused one above and passed at the
  // limit; the over-1 MiB text is "# ", 2^20 bytes and a newline, 3 bytes past the limit, so
  // read_file refuses it while reading.
  const std::string key_error = "key of more than 64 parts at line ";
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // Columns point at the start of the over-deep item: 17 arrays after "grpc = " (7 characters) put
  // the 17th '[' at column 8 + 16 = 24, and 17 "{ a = " groups of 6 put the 17th '{' at 8 + 16 × 6
  // = 104.
  const Case cases[] = {
      {"dotted key of 40,000 parts", repeated("a", ".", 40000) + " = 1\n", key_error + "1 column 1"},
      {"table header of 100,000 parts", "[" + repeated("a", ".", 100000) + "]\n", key_error + "1 column 2"},
      {"array-of-tables header of 65 parts", "\n[[ " + repeated("a", ".", 65) + " ]]\n", key_error + "2 column 4"},
      {"65 quoted parts with blanks", "[grpc]\n  " + repeated("\"é\" . 'b'", " . ", 33) + " = 1\n",
       key_error + "2 column 3"},
      {"inline table key of 65 parts", "grpc = { url = \"u\", " + repeated("k", ".", 65) + " = 1 }\n",
       key_error + "1 column 21"},
      {"arrays nested 17 deep", "grpc = " + std::string(17, '[') + std::string(17, ']') + "\n",
       "arrays, tables and inline tables nested more than 16 deep at line 1 column 24"},
      {"inline tables nested 17 deep", "grpc = " + repeated("{ a = ", "", 17) + "1" + std::string(17, '}') + "\n",
       "arrays, tables and inline tables nested more than 16 deep at line 1 column 104"},
      {"over 1 MiB", "# " + std::string(std::size_t{1} << 20, 'x') + "\n", "configuration file is larger than 1 MiB"},
      // Within the bounds the parser reads the text and its own checks apply.
      {"64 parts", repeated("a", ".", 64) + " = 1\n",
       "unknown field `a`, expected one of `grpc`, `eth-rpc` at line 1 column 1"},
      {"arrays nested 16 deep", "grpc = " + std::string(16, '[') + std::string(16, ']') + "\n",
       "invalid length 1, expected 2 or 3 elements in sequence at line 1 column 8"},
      {"dots in strings and comments",
       "[grpc] # " + repeated("c", ".", 100) + "\nurl = \"" + repeated("u", ".", 100) + "\"\napi-key = '''" +
           repeated("k", ".", 100) + "'''\n",
       "ok"},
  };
  for (const auto& c : cases) {
    // Every case rewrites the same bounds.toml, so each read sees only its own text.
    EXPECT_EQ(error_of(DataSource::read_file(temp_file("bounds.toml", c.text))), c.want) << c.name;
  }
}

TEST(DataSourceReadFile, OperatingSystemErrors) {
  // An empty path fails in open with ENOENT; TempDir is a directory, which opens read-only and
  // then fails on read with EISDIR.
  EXPECT_EQ(error_of(DataSource::read_file("")), "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(DataSource::read_file(::testing::TempDir())), "Is a directory (os error 21)");
  // A lone lead byte with no continuation byte after it fails the UTF-8 check once the file is
  // read.
  EXPECT_EQ(error_of(DataSource::read_file(temp_file("bad.toml", "grpc = \"\xc3\"\n"))),
            "stream did not contain valid UTF-8");
}

TEST(EndpointDescriptor, UrlWithApiKeyAndDebugText) {
  struct Case {
    EndpointDescriptor endpoint;
    std::string exposed;
    std::string redacted;
  };
  // Covers no key, an empty key, a key percent-encoded by libcurl (space %20, & %26, = %3D), and a
  // url that already has a query, which takes "&".
  const Case cases[] = {
      {{"http://n", std::nullopt}, "http://n", "http://n"},
      {{"http://n", ""}, "http://n?api-key=", "http://n?api-key=***"},
      {{"http://n/x", "a b&c=d"}, "http://n/x?api-key=a%20b%26c%3Dd", "http://n/x?api-key=***"},
      {{"http://n/x?chain=1", "k"}, "http://n/x?chain=1&api-key=k", "http://n/x?chain=1&api-key=***"},
  };
  for (const auto& c : cases) {
    const SecretUrl url = c.endpoint.url_with_api_key();
    EXPECT_EQ(url.expose(), c.exposed);
    EXPECT_EQ(url.redacted(), c.redacted);
  }
  DataSource source;
  source.grpc = EndpointDescriptor{"http://n", "SECRET-KEY-1234"};
  // The debug text must show the key only as "***" and an absent eth_rpc as None.
  EXPECT_EQ(source.debug_text(),
            "DataSource { grpc: Some(EndpointDescriptor { url: \"http://n\", api_key: Some(\"***\"), "
            "enable_compression: false, allow_insecure_api_key: false }), eth_rpc: None }");
}

// The cases below use the process-wide cell: ctest runs each test in its own process.

TEST(DataSourceProcessCell, FirstLoadWinsAndSecondFileIsNeverOpened) {
  const std::string a = temp_file("a.toml", "[grpc]\nurl = \"http://a:1\"\n");
  const std::string b = temp_file("b.toml", "[grpc]\nurl = \"http://b:1\"\n");
  auto first = DataSource::load_from_path(a);
  ASSERT_TRUE(first);
  ::unlink(b.c_str());  // a read of b would now fail
  // b no longer exists, so success here shows the second load never opened it and returned the
  // cell's value.
  auto second = DataSource::load_from_path(b);
  ASSERT_TRUE(second);
  // The same pointer, not just equal content: both calls share one DataSource.
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ((*second)->grpc->url, "http://a:1");
  ::unsetenv("KESTRIX_CONFIG");
  // An unset variable fails even though the cell holds a configuration.
  EXPECT_EQ(DataSource::load_from_env().error().message(), "KESTRIX_CONFIG environment variable not set");
  ::setenv("KESTRIX_CONFIG", b.c_str(), 1);
  // With the variable set, even to the deleted b, the cell's first configuration comes back.
  EXPECT_EQ(DataSource::load_from_env()->get(), first->get());
}

TEST(DataSourceProcessCell, FirstFailureIsKept) {
  const std::string good = temp_file("good.toml", "[grpc]\nurl = \"http://a:1\"\n");
  auto first = DataSource::load_from_path(::testing::TempDir() + "/missing-config.toml");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "No such file or directory (os error 2)");
  // The good file is never read: the cell keeps the first failure's text.
  auto second = DataSource::load_from_path(good);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "No such file or directory (os error 2)");
}

TEST(DataSourceProcessCell, EnvironmentUnset) {
  ::unsetenv("KESTRIX_CONFIG");
  EXPECT_EQ(DataSource::load_from_env().error().message(), "KESTRIX_CONFIG environment variable not set");
}

TEST(DataSourceProcessCell, EnvironmentEmptyIsAMissingFile) {
  ::setenv("KESTRIX_CONFIG", "", 1);
  // An empty value is not treated as unset; it goes to open("") and fails with ENOENT.
  EXPECT_EQ(DataSource::load_from_env().error().message(), "No such file or directory (os error 2)");
}

TEST(DataSourceProcessCell, EnvironmentNamesADirectory) {
  ::setenv("KESTRIX_CONFIG", ::testing::TempDir().c_str(), 1);
  // The directory opens, and then reading it fails with EISDIR (21).
  EXPECT_EQ(DataSource::load_from_env().error().message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace corvane::market::service::data_source_cases
