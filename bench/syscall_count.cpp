// SPDX-License-Identifier: MIT
#include "syscall_count.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace velmarot::bench {
namespace {

// mkstemp creates the file and so reserves the name; the descriptor is closed because strace opens
// the file by name. The caller removes it.
std::string TracePath() {
  char path[] = "/tmp/syscall_count.XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::exit(2);
  close(fd);
  return path;
}

// The "--" ends strace's own options, so that a dash in the command's arguments is not taken for
// one. With -f child processes are traced too.
std::vector<std::string> Traced(const std::vector<std::string>& strace_args,
                                const std::vector<std::string>& args) {
  std::vector<std::string> all = {"strace", "-f", "-qq"};
  all.insert(all.end(), strace_args.begin(), strace_args.end());
  all.push_back("--");
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// "NAME(FD</path>, ..." gives the path that strace -y shows for the first
// argument, or empty text.
std::string FirstPath(const std::string& line, std::size_t open) {
  // A '<' behind the first comma belongs to a later argument: mmap(NULL, 4096, ..., 3</lib/x>, 0)
  // gives empty text, read(3</tmp/a>, ...) gives /tmp/a.
  const std::size_t lt = line.find('<', open);
  const std::size_t comma = line.find_first_of(",)", open);
  if (lt == std::string::npos || lt > comma) return "";
  const std::size_t gt = line.find(">,", lt);
  return gt == std::string::npos ? "" : line.substr(lt + 1, gt - lt - 1);
}

bool IsTerminal(const std::string& path) {
  return path.starts_with("/dev/pts/") || path.starts_with("/dev/tty");
}

}  // namespace

bool StraceWorks() { return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0; }

SyscallCount CountSyscalls(const std::vector<std::string>& args, const std::string& list,
                           const PtyOptions& options, const std::string& only) {
  const std::string trace = TracePath();
  // FirstPath needs the paths that -y adds; -s 0 keeps the transferred data out of the lines,
  // where it could pass for a path or a result.
  std::vector<std::string> strace_args = {"-y", "-s", "0", "-o", trace};
  // The set in `only` must let execve through, as "!read" does: counting starts at its line, and
  // without it all counts stay zero.
  if (!only.empty())
    strace_args.insert(strace_args.end(), {"--seccomp-bpf", "-e", "trace=" + only});
  RunOnPty(Traced(strace_args, args), options);
  SyscallCount count;
  std::ifstream in(trace);
  std::string line;
  bool execed = false;
  while (std::getline(in, line)) {
    // Skips the process id in front: "4711  write(1</dev/pts/3>, ""..., 12) = 12" yields the name
    // write and adds 12 to tty_bytes.
    std::size_t at = line.find_first_not_of("0123456789");
    if (at == std::string::npos) continue;
    at = line.find_first_not_of(' ', at);
    // Signals, exits and the second half of an interrupted call.
    if (at == std::string::npos || line[at] == '-' || line[at] == '+' || line[at] == '<') continue;
    const std::size_t open = line.find('(', at);
    if (open == std::string::npos) continue;
    const std::string name = line.substr(at, open - at);
    // A later successful execve starts the count anew as well, so a launcher's calls before it are
    // dropped.
    if (name == "execve" && line.find(" = 0") != std::string::npos) {
      // strace's own start up to the command's exec is not the command's.
      count = SyscallCount();
      execed = true;
      continue;
    }
    if (!execed) continue;
    ++count.total;
    const std::string path = FirstPath(line, open);
    // Compared as text with the path strace prints, so `list` must be absolute and free of
    // symbolic links. These reads count in total but not in beyond_list_reads.
    if (name == "read" && path == list) {
      ++count.list_reads;
      continue;
    }
    ++count.beyond_list_reads[name];
    if (name == "write" && path.size() >= 8 && path.compare(path.size() - 8, 8, "/Req.MSG") == 0) {
      ++count.message_writes;
    }
    if (name == "write" && IsTerminal(path)) {
      ++count.tty_writes;
      // The result follows the last " = ". A call whose line was cut off has none and counts as a
      // write without bytes; "-1 EAGAIN" adds no bytes but counts in eagain.
      const std::size_t equals = line.rfind(" = ");
      if (equals == std::string::npos) continue;
      const long result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
      if (result > 0) count.tty_bytes += result;
      if (line.find("EAGAIN", equals) != std::string::npos) ++count.eagain;
    }
  }
  std::remove(trace.c_str());
  return count;
}

}  // namespace velmarot::bench
