// SPDX-License-Identifier: MIT
#include "proc_state.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace velmarot::harness {
namespace {

std::string ProcPath(pid_t pid, std::string_view name) {
  return "/proc/" + std::to_string(pid) + "/" + std::string(name);
}

// The file's text; empty when the process is gone (a read of a file of a
// process that ended fails with ESRCH, which a stream would throw).
std::string ProcText(pid_t pid, std::string_view name) {
  const int fd = open(ProcPath(pid, name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  // A read error ends the loop as the end of the file does, so what was read before it is still
  // returned.
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

}  // namespace

// "0 0x3 0x7ffc..." gives number 0 and descriptor 3, while "running" or an empty text matches
// nothing and leaves both defaults. A process blocked outside a system call shows -1 and then its
// stack pointer, so `descriptor` means something only when `number` is not -1.
SystemCall SystemCallOf(pid_t pid) {
  // "running", or the call's number and its arguments in hexadecimal.
  const std::string text = ProcText(pid, "syscall");
  SystemCall call;
  long number = -1;
  unsigned long descriptor = 0;
  const int got = std::sscanf(text.c_str(), "%ld 0x%lx", &number, &descriptor);
  if (got >= 1 && number >= 0) call.number = number;
  if (got == 2) call.descriptor = descriptor;
  return call;
}

long SystemCallNow(pid_t pid) { return SystemCallOf(pid).number; }

std::string DescriptorTarget(pid_t pid, unsigned long fd) {
  char target[4096];
  const std::string link = ProcPath(pid, "fd/" + std::to_string(fd));
  // readlink adds no terminator, so the string is made from the length returned.
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool ReadsATerminal(pid_t pid) {
  const SystemCall call = SystemCallOf(pid);
  // The number is checked first because only for some calls is the first argument a descriptor;
  // for poll it is a pointer.
  if (call.number != SYS_read) return false;
  const std::string target = DescriptorTarget(pid, call.descriptor);
  return target == "/dev/tty" || target.rfind("/dev/pts/", 0) == 0;
}

bool SomeReadsATerminal(pid_t pid) {
  if (ReadsATerminal(pid)) return true;
  // Goes depth first and stops at the first reader found. Each level is a fresh look, so a child
  // that ends meanwhile just counts as not reading.
  for (const pid_t child : ChildrenOf(pid)) {
    if (SomeReadsATerminal(child)) return true;
  }
  return false;
}

// A poll counts whatever it waits for, since its descriptors lie in the process's memory and are
// not looked at.
bool WaitsToWrite(pid_t pid) {
  const long number = SystemCallNow(pid);
  return number == SYS_write || number == SYS_poll;
}

std::string WriteTarget(pid_t pid, bool* in_write) {
  // One look gives both the number and the descriptor, so they belong to the same call; two looks
  // could mix two calls.
  const SystemCall call = SystemCallOf(pid);
  *in_write = call.number == SYS_write || call.number == SYS_writev;
  return *in_write ? DescriptorTarget(pid, call.descriptor) : std::string();
}

char StateOf(pid_t pid) {
  const std::string stat = ProcText(pid, "stat");
  // The command name stands in parentheses and may itself hold spaces or ")". In "12 (a) b) S 1"
  // the last ")" is the one after "b", and two places on is the "S".
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '\0';
}

bool HasEnded(pid_t pid) {
  const char state = StateOf(pid);
  return state == 'Z' || state == '\0';
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  // The kernel lists here the children of the process's main thread, not those forked by its other
  // threads.
  std::istringstream in(ProcText(pid, "task/" + std::to_string(pid) + "/children"));
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

namespace {

// The number after `key` in a /proc file of "key value" lines; -1 without it.
long Field(const std::string& text, std::string_view key) {
  // A match counts only at the start of a line: "voluntary_ctxt_switches:" is also found three
  // characters into "nonvoluntary_ctxt_switches:", where the character before it is "n", and the
  // search goes on behind it.
  std::size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') {
      return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
    }
    at += key.size();
  }
  return -1;
}

}  // namespace

long WaitsSoFar(pid_t pid) { return Field(ProcText(pid, "status"), "voluntary_ctxt_switches:"); }

long ReadCallsDone(pid_t pid) { return Field(ProcText(pid, "io"), "syscr:"); }

}  // namespace velmarot::harness
