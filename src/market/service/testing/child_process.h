#pragma once

// Programs the tests and benchmarks start: the loopback stand-ins, and reference implementations
// timed in their own process. Each is started from an argument vector, never through a shell (an
// interpreter's or a script's path may hold spaces), with a pipe from its standard output and,
// when asked, one to its standard input. Header-only: a test program or benchmark of any component
// includes it without linking a library.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::market::service::testing {

// A started program: its id, the writing end of its standard input (-1 when it shares this
// process's) and the reading end of its standard output. Its standard error is this process's.
struct Child {
  pid_t pid = -1;
  int input = -1;
  int output = -1;
};

// Starts `args[0]` (a path, or a name looked up in PATH) with `args` as its arguments; nothing
// when a pipe or the start fails.
inline std::optional<Child> start_child(std::vector<std::string> args, bool with_input) {
  int out[2];
  int in[2] = {-1, -1};
  if (args.empty() || ::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  if (with_input && ::pipe2(in, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return std::nullopt;
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (with_input) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  Child child;
  const int started = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (with_input) ::close(in[0]);
  if (started != 0) {
    ::close(out[0]);
    if (with_input) ::close(in[1]);
    return std::nullopt;
  }
  child.input = in[1];
  child.output = out[0];
  return child;
}

// The exit status of a started program, once it has ended; -1 when it did not exit by itself.
inline int wait_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a program printed, or nothing when it could not start or did not exit with status 0.
inline std::optional<std::string> child_output(std::vector<std::string> args) {
  const auto child = start_child(std::move(args), false);
  if (!child) return std::nullopt;
  std::string text;
  char chunk[4096];
  for (ssize_t n = 0; (n = ::read(child->output, chunk, sizeof chunk)) != 0;) {
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(child->output);
  if (wait_child(child->pid) != 0) return std::nullopt;
  return text;
}

// A scripted stand-in server started as `args` followed by `extra`: it prints its port on its
// first line, and ends when its standard input closes (when this process ends, however it ends) or
// at SIGTERM, which its destructor sends. `name` names it in the errors its constructor throws.
class StandInServer {
 public:
  StandInServer(std::vector<std::string> args, const std::vector<std::string>& extra, const std::string& name) {
    args.insert(args.end(), extra.begin(), extra.end());
    const auto child = start_child(std::move(args), true);
    if (!child) throw std::runtime_error("cannot start " + name);
    pid_ = child->pid;
    input_ = child->input;
    FILE* port_text = ::fdopen(child->output, "r");
    char line[32] = {};
    const bool read = port_text != nullptr && std::fgets(line, sizeof line, port_text) != nullptr;
    if (port_text != nullptr) {
      std::fclose(port_text);
    } else {
      ::close(child->output);
    }
    if (!read) {
      stop();
      throw std::runtime_error(name + " printed no port");
    }
    port_ = std::stoi(line);
  }
  ~StandInServer() { stop(); }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;

  int port() const { return port_; }

 private:
  void stop() noexcept {
    ::close(input_);
    ::kill(pid_, SIGTERM);
    wait_child(pid_);
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int port_ = 0;
};

}  // namespace corvane::market::service::testing
