// Our sshd parser alone, in-process: every line of a "pid<TAB>message" file through the parser and the per-connection
// pairing, as the journal reader calls them, repeated until at least a second of CPU time has passed. Prints lines
// per CPU second (user + system, getrusage) and how many lines made a record.
#include "sources/journal/auth_line_parser.h"
#include "sources/journal/sshd_attempts.h"

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace service::sources::journal;
  if (argc != 2) {
    std::cerr << "usage: sshd_parser_bench MESSAGES\n";
    return 2;
  }
  struct Line {
    std::string pid, message;
  };
  std::vector<Line> lines;
  std::ifstream in(argv[1]);
  for (std::string text; std::getline(in, text);) {
    const auto tab = text.find('\t');
    if (tab != std::string::npos) lines.push_back({text.substr(0, tab), text.substr(tab + 1)});
  }
  if (lines.empty()) {
    std::cerr << "no lines in " << argv[1] << "\n";
    return 1;
  }
  std::size_t parsed = 0, records = 0, counted = 0;
  const double start = cpu_seconds();
  double spent = 0;
  do {
    SshdAttempts attempts;
    std::int64_t at_ms = 0;
    for (const auto& line : lines) {
      const auto record = parse_auth_line(AuthProgram::sshd, line.message);
      ++parsed;
      if (!record) continue;
      ++records;
      if (attempts.counts("web-01", line.pid, *record, ++at_ms) && record->type == "Failed Login") ++counted;
    }
    spent = cpu_seconds() - start;
  } while (spent < 1.0);
  const auto rounds = parsed / lines.size();
  std::printf(
      "%zu lines x %zu rounds in %.3f CPU s: %.0f lines per CPU second; %zu records, %zu failed logins counted "
      "per round\n",
      lines.size(), rounds, spent, static_cast<double>(parsed) / spent, records / rounds, counted / rounds);
  return 0;
}
