/*
 * Starts a program with `posix_spawn`, its standard output sent to a file and its standard error
 * to the same name plus ".err", both truncated and created with mode 0600. `exited` polls with
 * `waitpid(WNOHANG)` and caches the result in `status_`. `first_line`, `wait_for_exit` and
 * `signal` all go through it, so the process is reaped once and never signalled after that. The
 * destructor kills and reaps a child still running.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

// Passed to `posix_spawn` so the child gets this process's environment.
extern char** environ;

namespace service::test_support {

// A missing file reads as an empty string.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The pointers in `args` point into the strings of the by-value `argv`, which stays alive until
// `posix_spawn` returns.
ChildProcess::ChildProcess(std::vector<std::string> argv, std::string out_file) : out_file_(std::move(out_file)) {
  std::vector<char*> args;
  for (auto& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  const std::string err_file = out_file_ + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // `posix_spawn` takes `args[0]` as a path without searching PATH. On failure `pid_` becomes -1,
  // which `exited` then reports as exited with status -1.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
}

// Waiting after SIGKILL reaps the child, so no zombie is left behind.
ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

// Reads the whole file every 20 ms and returns the text before the first newline, without the
// newline. It gives up early once the process has exited.
std::optional<std::string> ChildProcess::first_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto text = file_text(out_file_);
    if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
    if (exited()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Once a status is cached it is returned without calling `waitpid` again, since a reaped pid must
// not be waited for twice. A signal gives 128 plus its number, so SIGKILL (9) gives 137.
bool ChildProcess::exited() {
  if (status_) return true;
  if (pid_ <= 0) {
    status_ = -1;
    return true;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_)
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_.has_value();
}

int ChildProcess::wait_for_exit(int timeout_ms) {
  // Counts the time slept in 20 ms steps, not the real time elapsed, so the real wait can run
  // longer than `timeout_ms`.
  for (int waited = 0; waited < timeout_ms && !exited(); waited += 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_.value_or(-1);
}

// A child already reaped is never signalled, so a reused pid is not hit.
void ChildProcess::signal(int number) {
  if (pid_ > 0 && !exited()) kill(pid_, number);
}

std::string ChildProcess::out() const { return file_text(out_file_); }
std::string ChildProcess::err() const { return file_text(out_file_ + ".err"); }

}  // namespace service::test_support
