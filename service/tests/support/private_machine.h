#pragma once
// A machine of a test's own, for the real programs whose lines the service reads: private mount, pid and network
// namespaces (unshare -m -n -p -f --mount-proc) with a private /etc (a copy), /run, /dev, /home and
// /var/log/journal, the real systemd-journald writing persistent journal files there (split by uid, as by default),
// and a user of the test's. Programs run inside through nsenter: sudo, su on a terminal of their own, sshd on
// 127.0.0.1 of the private network, the service itself. Nothing in it reaches the real machine's /etc, journal or
// network, and everything in it is killed with it: the namespace's first process is killed, the kernel ends the
// rest. Needs root.

#include "support/child_process.h"
#include "support/temporary_directory.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace service::test_support {

class PrivateMachine {
 public:
  static constexpr const char* kUser = "qwtest";
  static constexpr int kUid = 1500;  // at or over 1000: journald keeps this user's entries in a file of its own

  // Why this machine cannot run here (not root, a program missing), or nothing.
  static std::optional<std::string> unavailable();

  PrivateMachine();  // throws std::runtime_error when it does not come up
  ~PrivateMachine();
  PrivateMachine(const PrivateMachine&) = delete;
  PrivateMachine& operator=(const PrivateMachine&) = delete;

  struct Outcome {
    int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
    std::string output;
  };
  // Runs argv inside and waits for it.
  Outcome run(const std::vector<std::string>& argv, int timeout_ms = 30000);
  // The same as the test's user (setpriv: real and effective ids, groups; setuid programs stay setuid).
  Outcome run_as_user(const std::vector<std::string>& argv, int timeout_ms = 30000);
  // Runs argv inside on a terminal of its own, as the test's user, and answers each prompt holding `prompt` with the
  // next of answers (su reads a password from its terminal only).
  Outcome run_as_user_on_terminal(const std::vector<std::string>& argv, const std::string& prompt,
                                  const std::vector<std::string>& answers, int timeout_ms = 30000);
  // Starts argv inside and leaves it running; its output goes to out_file.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv, const std::string& out_file);

  // sshd on 127.0.0.1 port 22 inside, with host keys of its own and password logins on; options are sshd_config
  // lines ("PermitRootLogin=no") on top.
  void start_sshd(const std::vector<std::string>& options = {});
  // One ssh connection to 127.0.0.1 as user, trying password `tries` times (one prompt each), nothing else; method
  // "keyboard-interactive" answers PAM's prompts instead.
  Outcome ssh_with_password(const std::string& user, const std::string& password, int tries,
                            const std::string& method = "password");
  // One ssh connection offering these private keys in turn, and nothing else.
  Outcome ssh_with_keys(const std::string& user, const std::vector<std::string>& key_files);
  // A new ed25519 key pair in the shared directory: the private key's path (the public one beside it, ".pub").
  std::string make_key(const std::string& name);

  // A directory shared with the machine at the same path, and the machine's /var/log/journal seen from outside.
  const TemporaryDirectory& directory() const { return directory_; }
  std::string journal_directory() const { return directory_.file("journal"); }
  // journald's own output, for failure messages.
  std::string journald_log() const;

 private:
  std::vector<std::string> inside(const std::vector<std::string>& argv) const;
  std::vector<std::string> as_user(const std::vector<std::string>& argv) const;

  TemporaryDirectory directory_;
  std::unique_ptr<ChildProcess> unshare_;
  pid_t init_pid_ = -1;  // the namespace's first process, as this machine numbers it
  int runs_ = 0;
};

}  // namespace service::test_support
