/*
 * Writes cache files by creating each under a unique temporary name beside its target and
 * publishing it whole with link() or rename(); it also reads files without following a final
 * symlink and appends text. publish_file first calls sweep_once, which runs
 * remove_stale_temporaries once per process and directory. That function lists the names that pass
 * is_temporary_name and hands each to remove_if_stale, which deletes it only when it is an old,
 * unlocked regular file still under that name. Writers and the sweep must agree on both the name
 * form and the flock on the temporary. The remaining functions turn error numbers into texts.
 */
#include "market/cache/file_io.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

namespace corvane::market::cache {
namespace {

// Permission asked for at every create; the process umask still applies.
constexpr mode_t kFileMode = 0644;

// Owns one descriptor and closes it on destruction; copying is deleted so no descriptor is closed
// twice, and close() may be called early to learn its result.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  int close() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    // Reset before returning, so a failed close is never retried by the destructor.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// 0 on success, the error number, or -1 when the device accepts no more bytes.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal that interrupts the call before any byte is written is retried, not reported.
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that makes no progress would otherwise loop forever; -1 keeps it apart from any
    // errno.
    if (n == 0) return -1;
    // Partial writes are normal for large buffers; the rest goes out in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Example: "cache/pool" in process 42 gives "cache/.pool.42-<8 hex>.tmp". The pid and the random
// part keep concurrent writers, even in one process, from colliding, and O_EXCL at open() catches
// any collision that is left.
std::string temporary_name(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name part is cut to 64 characters, which bounds the temporary's length.
  return fmt::format("{}.{}.{}-{:08x}.tmp", dir, name.substr(0, 64), ::getpid(), random_u32());
}

// The directory a path's temporaries go to: "." for a bare name, as temporary_name() does.
std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/x" the slash is at 0, so the directory is the root and not an empty string.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The first write of this process into a directory sweeps it; later writes do not scan again.
void sweep_once(const std::string& path) {
  // Shared by every thread. The mutex guards only the set, so the scan itself runs unlocked.
  static std::mutex mutex;
  static std::set<std::string> swept;
  const std::string dir = directory_of(path);
  {
    const std::lock_guard lock(mutex);
    // The directory is marked before it is scanned, so a failed or partial sweep is not retried in
    // this process.
    if (!swept.insert(dir).second) return;
  }
  (void)remove_stale_temporaries(dir);
}

// With the age at 60, a file last modified at time 1000 counts as stale from time 1060 on.
bool is_stale(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_mtime <= std::time(nullptr) - kStaleTemporaryAgeSeconds;
}

// Removes one entry when it is a stale temporary; whether it did.
bool remove_if_stale(int dir_fd, const char* name) {
  struct stat before{};
  // The check runs on the name without following it, so a symlink or a fresh file is dropped
  // before anything is opened.
  if (::fstatat(dir_fd, name, &before, AT_SYMLINK_NOFOLLOW) != 0 || !is_stale(before)) return false;
  // O_NONBLOCK keeps a FIFO under such a name from blocking the open; O_NOFOLLOW refuses a symlink
  // swapped in since the check.
  Fd fd(::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return false;
  struct stat opened{};
  // The opened file must be the one checked (same device and inode) and still stale, because the
  // name can be replaced between fstatat and openat.
  if (::fstat(fd.get(), &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino ||
      !is_stale(opened)) {
    return false;
  }
  // A live writer holds the lock; a dead one released it with its process.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // The name must still be this file: never remove what replaced it meanwhile.
  struct stat now{};
  if (::fstatat(dir_fd, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != opened.st_dev ||
      now.st_ino != opened.st_ino) {
    return false;
  }
  return ::unlinkat(dir_fd, name, 0) == 0;
}

}  // namespace

// Parses from the end. Example: ".pool.42-0a1b2c3d.tmp": strip ".tmp", check the 8 lower-case hex
// digits, require '-', strip the digits "42", and ".pool." remains and passes. The minimum length
// of 16 fits an empty name part with a one-digit pid.
bool is_temporary_name(std::string_view name) {
  // "." name "." pid "-" 8 hex ".tmp", as temporary_name() writes it.
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() < 1 + 1 + 1 + 1 + 8 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) {
    return false;
  }
  name.remove_suffix(kSuffix.size());
  const std::string_view hex = name.substr(name.size() - 8);
  for (const char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  name.remove_suffix(8);
  if (name.back() != '-') return false;
  name.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9') {
    ++digits;
  }
  // No digits means there is no pid; if every remaining character is a digit, there is no room
  // left for the dots.
  if (digits == 0 || digits == name.size()) return false;
  name.remove_suffix(digits);
  // What remains is "." name "."; the name part may be empty only if the path's name was.
  return name.size() >= 2 && name.back() == '.';
}

std::size_t remove_stale_temporaries(const std::string& dir) {
  // Every *at call below resolves names through this one descriptor, so all entries come from the
  // same directory even if the path is renamed meanwhile.
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.ok()) return 0;
  DIR* stream = ::fdopendir(::dup(dir_fd.get()));
  if (stream == nullptr) return 0;
  // Names are collected first and handled after the listing is closed, so no removal runs while
  // readdir walks the directory.
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(stream)) {
    if (is_temporary_name(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  ::closedir(stream);
  std::size_t removed = 0;
  for (const auto& name : candidates) removed += remove_if_stale(dir_fd.get(), name.c_str()) ? 1 : 0;
  return removed;
}

std::string os_error_text(int error) {
  char buf[256];
  // This form of strerror_r returns the text pointer, which may point to buf or to a static
  // string, so its result is used and not buf.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return fmt::format("{} (os error {})", text, error);
}

// Several numbers share one text, and any number not listed gives "uncategorized error".
std::string_view error_kind_text(int error) {
  switch (error) {
    case ENOENT: return "entity not found";
    case EACCES: case EPERM: return "permission denied";
    case ENOTDIR: return "not a directory";
    case EISDIR: return "is a directory";
    case EROFS: return "read-only filesystem or storage medium";
    case ENOSPC: return "no storage space";
    case EDQUOT: return "quota exceeded";
    case ENAMETOOLONG: return "invalid filename";
    case ELOOP: return "filesystem loop or indirection limit (e.g. symlink loop)";
    case EBUSY: return "resource busy";
    case ETXTBSY: return "executable file busy";
    case EINVAL: return "invalid input parameter";
    case ENOMEM: return "out of memory";
    case EFBIG: return "file too large";
    case EAGAIN: return "operation would block";
    case ESTALE: return "stale network file handle";
    case EOPNOTSUPP: case ENOSYS: return "unsupported";
    default: return "uncategorized error";
  }
}

tl::expected<std::string, ReadFailure> read_file(const std::string& path) {
  // Non-blocking: a FIFO at the path reads as empty instead of waiting for a writer forever.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // at_open set to true separates a failed open, such as a missing file, from a failure while
  // reading.
  if (!fd.ok()) return tl::make_unexpected(ReadFailure{errno, true});
  std::string out;
  struct stat st {};
  // The size is only a hint for reserving. Reading runs to end of file, so a file that grows or
  // shrinks meanwhile is still read whole.
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::make_unexpected(ReadFailure{errno, false});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::string write_failure_text(const WriteOutcome& outcome) {
  // A positive error gives the system text; 0, which is set for a short write, gives a fixed text.
  return outcome.error > 0 ? os_error_text(outcome.error) : std::string("failed to write whole buffer");
}

// Steps in order: existing-path check, sweep, exclusive create, lock, write, close, publish,
// cleanup. With Create, link() fails with EEXIST when another writer published first, and the
// result is Exists, so nothing is overwritten.
WriteOutcome publish_file(const std::string& path, std::initializer_list<std::string_view> pieces,
                          Publish mode) {
  struct stat st {};
  // lstat, so that even a dangling symlink counts as an existing entry.
  if (mode == Publish::Create && ::lstat(path.c_str(), &st) == 0) return {WriteOutcome::Kind::Exists};
  sweep_once(path);
  const std::string temp = temporary_name(path);
  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd.ok()) return {WriteOutcome::Kind::OpenFailed, errno};
  // Held until the file is closed: the sign to other processes' sweeps that a writer is alive.
  (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
  WriteOutcome outcome;
  for (const auto piece : pieces) {
    if (const int rc = write_all(fd.get(), piece); rc != 0) {
      // The -1 of a write with no progress becomes error 0, the short-write case.
      outcome = {WriteOutcome::Kind::WriteFailed, rc > 0 ? rc : 0};
      break;
    }
  }
  // Only the first failure is kept; a close error replaces the outcome only when every write
  // succeeded.
  if (fd.close() != 0 && outcome.kind == WriteOutcome::Kind::Published) {
    outcome = {WriteOutcome::Kind::WriteFailed, errno};
  }
  bool renamed = false;
  if (outcome.kind == WriteOutcome::Kind::Published) {
    const int rc = mode == Publish::Create ? ::link(temp.c_str(), path.c_str())
                                           : ::rename(temp.c_str(), path.c_str());
    if (rc != 0) {
      outcome = errno == EEXIST ? WriteOutcome{WriteOutcome::Kind::Exists}
                                : WriteOutcome{WriteOutcome::Kind::OpenFailed, errno};
    } else {
      // After link() the temporary name still exists beside the published one and is removed
      // below; after rename() it is gone.
      renamed = mode == Publish::Replace;
    }
  }
  if (!renamed) ::unlink(temp.c_str());
  return outcome;
}

tl::expected<void, int> append_to_file(const std::string& path, std::string_view text) {
  // O_APPEND puts each write at the current end of the file, even when others append too.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd.ok()) return tl::make_unexpected(errno);
  // A write with no progress is reported as ENOSPC.
  if (const int rc = write_all(fd.get(), text); rc != 0) return tl::make_unexpected(rc > 0 ? rc : ENOSPC);
  if (fd.close() != 0) return tl::make_unexpected(errno);
  return {};
}

std::uint32_t random_u32() {
  // One generator per thread, so no locking is needed; each is seeded once, on the thread's first
  // call.
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}

}  // namespace corvane::market::cache
