#pragma once
// A program started with its standard output and error in files, killed (SIGKILL) at the end if still running.

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace service::test_support {

class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::string out_file);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The first line of output once complete, or nothing when the program ended or took longer than the timeout.
  std::optional<std::string> first_line(int timeout_ms = 20000);
  bool exited();
  int wait_for_exit(int timeout_ms = 10000);  // the exit status, 128+signal, or -1 when still running
  void signal(int number);
  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;

 private:
  std::string out_file_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Reads a whole file; empty when it does not exist.
std::string file_text(const std::string& path);

}  // namespace service::test_support
