/*
 * Brings up a machine in private mount, network and pid namespaces: unshare runs
 * PRIVATE_MACHINE_SCRIPT with the shared directory, user name and uid, and the constructor waits
 * for the namespace's first process and the script's "ready" file. Every later program is wrapped
 * by inside(), which points nsenter at that first process, and optionally by as_user(), which
 * switches to the test's user with setpriv. run waits for one program, writing its output to a
 * numbered file. run_as_user_on_terminal drives one over a pseudo-terminal, and the ssh and sshd
 * helpers build on run.
 */
#include "support/private_machine.h"

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace service::test_support {
namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kNsenter = "/usr/bin/nsenter";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kJournald = "/lib/systemd/systemd-journald";
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSsh = "/usr/bin/ssh";
constexpr const char* kSudo = "/usr/bin/sudo";

using Clock = std::chrono::steady_clock;

// Gives a shell-like code for a waitpid status: exit 3 gives 3, death by SIGKILL (9) gives 137,
// anything else -1.
int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// With -f, unshare forks once, so the first pid in its children list is the namespace's first
// process as this machine numbers it. A value of 0 or below means none yet, and the constructor
// polls again.
pid_t first_child_of(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// Mode 0755 lets the machine's programs run the script whatever user they run as.
void write_executable(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  chmod(path.c_str(), 0755);
}

}  // namespace

// Called before building a machine so a test can skip with a reason. Root is checked first, then
// each program must be executable, and the first missing one is named.
std::optional<std::string> PrivateMachine::unavailable() {
  if (geteuid() != 0) return "needs root: private namespaces, a journald of its own, sudo, su and sshd";
  for (const char* program : {kUnshare, kNsenter, kSetpriv, kJournald, kSshd, kSsh, kSudo}) {
    if (access(program, X_OK) != 0) {
      return std::string(program) + " is missing (scripts/install-deps.sh installs what the tests need)";
    }
  }
  return std::nullopt;
}

PrivateMachine::PrivateMachine() {
  // The machine's /tmp is this one's: the test's directory must be one its users may enter.
  chmod(directory_.path().c_str(), 0755);
  // -f makes the script pid 1 of the new pid namespace, --mount-proc gives it a /proc of its own,
  // and --kill-child kills it when unshare ends. unshare's output goes to machine.out.
  unshare_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{kUnshare, "-m", "-n", "-p", "-f", "--mount-proc", "--kill-child", "/bin/bash",
                               PRIVATE_MACHINE_SCRIPT, directory_.path().string(), kUser, std::to_string(kUid)},
      directory_.file("machine.out"));
  // Polls every 20 ms for up to 20 s. It first learns the first process's pid, then waits for the
  // ready file. Both are needed because inside() aims nsenter at that pid. The loop stops early if
  // unshare ends.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline && !unshare_->exited()) {
    if (init_pid_ <= 0) init_pid_ = first_child_of(unshare_->pid());
    if (init_pid_ > 0 && access(directory_.file("ready").c_str(), F_OK) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The reason is unshare's stderr when it ended, otherwise the timeout.
  const std::string why = unshare_->exited() ? "it ended: " + unshare_->err() : "not ready within 20 s";
  unshare_.reset();
  throw std::runtime_error("the private machine did not come up (" + why + ")");
}

PrivateMachine::~PrivateMachine() {
  // SIGKILL to the namespace's first process makes the kernel kill every other process in that pid
  // namespace. This is skipped when no first process was found, and unshare_ is released after it.
  if (init_pid_ > 0) kill(init_pid_, SIGKILL);
  unshare_.reset();
}

std::string PrivateMachine::journald_log() const { return file_text(directory_.file("journald.log")); }

std::vector<std::string> PrivateMachine::inside(const std::vector<std::string>& argv) const {
  // nsenter joins the first process's mount, network and pid namespaces, so argv[0] must be a path
  // as the machine sees it. For example, {"/usr/bin/id"} runs as nsenter -t <pid> -m -n -p --
  // /usr/bin/id.
  std::vector<std::string> all{kNsenter, "-t", std::to_string(init_pid_), "-m", "-n", "-p", "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

std::vector<std::string> PrivateMachine::as_user(const std::vector<std::string>& argv) const {
  // setpriv sets the real and effective uid and gid to kUid (1500), takes that user's
  // supplementary groups and clears the environment. inside() wraps this, so the change happens
  // within the machine.
  std::vector<std::string> all{kSetpriv, "--reuid=" + std::to_string(kUid), "--regid=" + std::to_string(kUid),
                               "--init-groups", "--reset-env"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

std::unique_ptr<ChildProcess> PrivateMachine::start(const std::vector<std::string>& argv, const std::string& out_file) {
  return std::make_unique<ChildProcess>(inside(argv), out_file);
}

PrivateMachine::Outcome PrivateMachine::run(const std::vector<std::string>& argv, int timeout_ms) {
  // Each run has its own output file: run-1.out, run-2.out, and so on. runs_ also numbers the
  // askpass scripts, so the numbers of run files may skip.
  const auto out = directory_.file("run-" + std::to_string(++runs_) + ".out");
  ChildProcess child(inside(argv), out);
  const int status = child.wait_for_exit(timeout_ms);
  // The two texts ChildProcess keeps are concatenated, out() first, not interleaved as they were
  // written.
  return {status, child.out() + child.err()};
}

PrivateMachine::Outcome PrivateMachine::run_as_user(const std::vector<std::string>& argv, int timeout_ms) {
  return run(as_user(argv), timeout_ms);
}

PrivateMachine::Outcome PrivateMachine::run_as_user_on_terminal(const std::vector<std::string>& argv,
                                                                const std::string& prompt,
                                                                const std::vector<std::string>& answers,
                                                                int timeout_ms) {
  // The argument array is built before forking, so the child only has to call execv. The strings
  // live in args_text until this method returns.
  const auto args_text = inside(as_user(argv));
  std::vector<char*> args;
  for (const auto& argument : args_text) args.push_back(const_cast<char*>(argument.c_str()));
  args.push_back(nullptr);
  int terminal = -1;
  // forkpty gives the child a new session with the pseudo-terminal as its controlling terminal,
  // which su needs to read a password. The parent reads and writes through terminal.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  // If execv fails, the child leaves with 127 through _exit, so it runs no destructors and flushes
  // none of the buffers copied from the parent.
  if (pid == 0) {
    execv(args[0], args.data());
    _exit(127);
  }
  Outcome outcome;
  std::size_t answered = 0;
  std::size_t looked_from = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // Reads in waits of at most 200 ms until the deadline or the end of output. After each wait it
  // looks for the prompt only past the one last answered, so one prompt gets one answer. For
  // example, prompt "Password:" with answers {"pw"} sends "pw\n" once, when the prompt first
  // appears.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd readable{terminal, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(std::min<long long>(left, 200))) < 0 && errno != EINTR) break;
    if (readable.revents != 0) {
      char buffer[1024];
      const auto n = read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO: the program and everything it started on the terminal have ended
      outcome.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (answered < answers.size()) {
      if (const auto at = outcome.output.find(prompt, looked_from); at != std::string::npos) {
        const auto line = answers[answered++] + "\n";
        (void)!write(terminal, line.data(), line.size());
        looked_from = at + prompt.size();
      }
    }
  }
  // The terminal closes as the program ends: give it until the deadline to be gone.
  int status = 0;
  pid_t ended = 0;
  while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A program that ended in time gives its exit code. Otherwise it is killed and reaped, and
  // status keeps Outcome's default of -1.
  if (ended == pid) {
    outcome.status = exit_code(status);
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(terminal);
  return outcome;
}

void PrivateMachine::start_sshd(const std::vector<std::string>& options) {
  // Runs inside the machine, so the host keys it makes for each missing type go into the machine's
  // own /etc.
  const auto keys = run({"/usr/bin/ssh-keygen", "-A"});
  if (keys.status != 0) throw std::runtime_error("ssh-keygen -A failed: " + keys.output);
  // sshd goes to the background itself; its listening socket is there when it has.
  std::vector<std::string> argv{kSshd, "-o", "ListenAddress=127.0.0.1", "-o", "PasswordAuthentication=yes"};
  for (const auto& option : options) {
    argv.push_back("-o");
    argv.push_back(option);
  }
  // A nonzero status from the sshd launch throws with its output.
  const auto started = run(argv);
  if (started.status != 0) throw std::runtime_error("sshd did not start: " + started.output);
}

std::string PrivateMachine::make_key(const std::string& name) {
  const auto path = directory_.file(name);
  // -N "" gives the key no passphrase and -q hides progress. ssh-keygen writes path and path.pub.
  const auto made = run({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", name, "-f", path});
  if (made.status != 0) throw std::runtime_error("ssh-keygen failed: " + made.output);
  return path;
}

PrivateMachine::Outcome PrivateMachine::ssh_with_keys(const std::string& user,
                                                      const std::vector<std::string>& key_files) {
  // Uses an empty config (-F /dev/null), no host key checking and no known-hosts file. Batch mode
  // means nothing prompts, and only the -i keys are offered. The remote command true makes a
  // successful login exit 0.
  std::vector<std::string> argv{kSsh, "-n",
                                "-F", "/dev/null",
                                "-o", "StrictHostKeyChecking=no",
                                "-o", "UserKnownHostsFile=/dev/null",
                                "-o", "BatchMode=yes",
                                "-o", "IdentitiesOnly=yes",
                                "-o", "IdentityAgent=none",
                                "-o", "PreferredAuthentications=publickey",
                                "-o", "ConnectTimeout=10"};
  for (const auto& key : key_files) {
    argv.push_back("-i");
    argv.push_back(key);
  }
  argv.insert(argv.end(), {"-l", user, "127.0.0.1", "true"});
  return run(argv);
}

PrivateMachine::Outcome PrivateMachine::ssh_with_password(const std::string& user, const std::string& password,
                                                          int tries, const std::string& method) {
  // The password goes into a script that ssh runs as SSH_ASKPASS. SSH_ASKPASS_REQUIRE=force makes
  // ssh use it without a terminal, once per prompt, so tries prompts mean tries attempts.
  const auto askpass = directory_.file("askpass-" + std::to_string(++runs_));
  write_executable(askpass, "#!/bin/sh\necho '" + password + "'\n");
  return run({"/usr/bin/env",
              "SSH_ASKPASS=" + askpass,
              "SSH_ASKPASS_REQUIRE=force",
              kSsh,
              "-n",
              "-F",
              "/dev/null",
              "-o",
              "StrictHostKeyChecking=no",
              "-o",
              "UserKnownHostsFile=/dev/null",
              "-o",
              "BatchMode=no",
              "-o",
              "PreferredAuthentications=" + method,
              "-o",
              "NumberOfPasswordPrompts=" + std::to_string(tries),
              "-o",
              "ConnectTimeout=10",
              "-l",
              user,
              "127.0.0.1",
              "true"});
}

}  // namespace service::test_support
