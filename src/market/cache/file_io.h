#pragma once

// File operations of the caches. Files are created under a temporary name in their directory
// (exclusively, permission 0644, never through a symlink) and published whole: `link()` for files
// that are never replaced (an entry already at the path wins), `rename()` for files that are.
// A crash or a full disk therefore never leaves a partial file at a cache path. The final
// component of a path is never followed when it is a symlink.
//
// A writer killed between creating its temporary and publishing it leaves the temporary behind.
// The first time a process writes into a directory, it removes such leftovers there
// (`remove_stale_temporaries`): entries named as this code names its temporaries
// (".<name>.<pid>-<8 hex digits>.tmp"), regular files (not followed when a symlink), last modified
// more than `kStaleTemporaryAgeSeconds` (a minute) ago, and not locked. A writer holds an exclusive flock() on its
// temporary from creation until it is closed, just before publication, so a live writer's
// temporary is never taken; the age covers the instants between creating and locking, and between
// closing and publishing. Nothing else in the directory is touched.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace corvane::market::cache {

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

// How long an unlocked temporary must have been left unmodified before it counts as a dead
// writer's leftover.
inline constexpr int kStaleTemporaryAgeSeconds = 60;

// Whether a file name (no directory) has the form of this code's temporaries.
bool is_temporary_name(std::string_view name);

// Removes the stale temporaries of `dir` (see above); the number removed. Errors (an unreadable
// directory, an entry that vanished) skip the entry: this is housekeeping, never a failure.
std::size_t remove_stale_temporaries(const std::string& dir);

// Opens for appending (created 0644 when missing, a symlink at the path refused) and writes the
// whole text in one write; an error number on failure.
tl::expected<void, int> append_to_file(const std::string& path, std::string_view text);

// A uniformly drawn 32-bit number from this thread's generator, seeded from the system's entropy.
std::uint32_t random_u32();

}  // namespace corvane::market::cache
