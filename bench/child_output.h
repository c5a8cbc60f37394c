#pragma once
// The standard output of another program, for benchmarks that time a reference implementation in
// its own process (Python's msgpack, Python's pow). The program is started with an argument
// vector, not through a shell: the interpreter's path may hold spaces (a checkout in "My
// Projects"), and a script is passed as one argument whatever quotes it holds.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::bench {

// What `args[0]` (a path, or a name looked up in PATH) printed, or nothing when it could not start
// or did not exit with status 0. Its standard error goes where this program's goes.
inline std::optional<std::string> child_output(std::vector<std::string> args) {
  int out[2];
  if (args.empty() || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n = 0; started == 0 && ((n = ::read(out[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR));) {
    if (n > 0) text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (started != 0) return std::nullopt;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace corvane::bench
