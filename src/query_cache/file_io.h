#pragma once

// File operations of the caches. Files are created under a temporary name in their directory
// (exclusively, permission 0644, never through a symlink) and published whole: `link()` for files
// that are never replaced (an entry already at the path wins), `rename()` for files that are.
// A crash or a full disk therefore never leaves a partial file at a cache path. The final
// component of a path is never followed when it is a symlink.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::query_cache {

// The system's description of an error number and " (os error N)".
std::string os_error_text(int error);
// The short description of an error's kind ("entity not found", "permission denied", ...).
std::string_view error_kind_text(int error);

struct ReadFailure {
  int error = 0;
  bool at_open = false;  // false: the open succeeded and the read failed
};
// The whole file; the final component is not followed when it is a symlink.
tl::expected<std::string, ReadFailure> read_file(const std::string& path);

struct WriteOutcome {
  enum class Kind : std::uint8_t { Published, Exists, OpenFailed, WriteFailed } kind = Kind::Published;
  int error = 0;  // errno of the failure; 0 for a short write ("failed to write whole buffer")
};
// The text of a WriteFailed outcome.
std::string write_failure_text(const WriteOutcome& outcome);

enum class Publish : std::uint8_t {
  Create,   // link(): an entry already at the path (of any kind) wins, silently
  Replace,  // rename(): the new file replaces a regular file at the path
};
// Writes the pieces in order to a fresh temporary file beside `path` and publishes it; the
// temporary name is removed on every path. With Create, an existing entry at `path` is detected
// before anything is written.
WriteOutcome publish_file(const std::string& path, std::initializer_list<std::string_view> pieces,
                          Publish mode = Publish::Create);

// Opens for appending (created 0644 when missing, a symlink at the path refused) and writes the
// whole text in one write; an error number on failure.
tl::expected<void, int> append_to_file(const std::string& path, std::string_view text);

// A uniformly drawn 32-bit number from this thread's generator, seeded from the system's entropy.
std::uint32_t random_u32();

}  // namespace corvane::query_cache
