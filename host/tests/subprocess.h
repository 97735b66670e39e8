// Runs a program with a given environment, collecting standard error and the exit status (tests only).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace qw::testing {

// Everything run_process collects. The default values are what a failed pipe or spawn returns.
struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal or the timeout
  // The terminating signal when the child was killed, 0 otherwise.
  int signal = 0;
  bool timed_out = false;
  std::string err;
  std::string out;
};

// argv[0] must be a path, because posix_spawn does not search PATH. env replaces the child's whole
// environment. Standard input is /dev/null, and output is read until both pipes close or the
// timeout passes.
inline ProcessResult run_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 std::chrono::seconds timeout = std::chrono::seconds(30)) {
  ProcessResult result;
  int err_pipe[2], out_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of the child except the two that are dup2'd onto descriptors
  // 1 and 2.
  if (pipe2(err_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends, so a read returns EOF once the child and its descendants
  // close theirs; otherwise the loop could never end.
  close(err_pipe[1]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(err_pipe[0]);
    close(out_pipe[0]);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{err_pipe[0], POLLIN, 0}, {out_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  // Both pipes are drained together, so a child that fills one pipe never blocks while the other
  // is being read.
  while (open_fds > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // A timeout or an interrupted poll goes back to recompute the time left. The deadline check
    // then decides whether to kill the child.
    if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a closed pipe is read once more, returns 0, and is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.err : result.out).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  // The child is reaped even after SIGKILL; in that case status stays -1 and signal becomes
  // SIGKILL.
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace qw::testing
