// SPDX-License-Identifier: MIT
#include "program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "proc_state.h"

namespace velmarot::testing {

// Builds the command lines for the program and its launchers, runs them on a terminal session and
// collects what a test compares. The functions that take a command and return one put their
// launcher in front of it, so they can be nested, and the one applied last runs first. RunOnList
// covers a run from writing the list to reading the results; the waiting functions watch a
// session's process from outside.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& line : lines) all += line + "\r\n";
  return all;
}

const char* ProgramPath() { return VELMAROT_PROGRAM; }

SessionOptions OnFiles(const ScratchDir& dir, const std::string& list) {
  SessionOptions options;
  options.argv = {ProgramPath(), list, dir.path(), "Sysop", "SRV"};
  options.directory = dir.path();
  return options;
}

bool BlockedIn(const TerminalSession& session, long number) {
  return harness::SystemCallNow(session.pid()) == number;
}

long ReadCallsDone(const TerminalSession& session) { return harness::ReadCallsDone(session.pid()); }

bool WaitUntilBlockedIn(TerminalSession& session, long number, WhileBlocked reading,
                        double timeout) {
  const auto blocked = [&] { return BlockedIn(session, number); };
  if (reading == WhileBlocked::kReadScreen) return session.WaitFor(blocked, timeout);
  // Looked at every few milliseconds: the look is the test, not the pause.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  // The loop does not look for an exit: after one it just runs to its limit and gives false.
  while (std::chrono::steady_clock::now() < give_up) {
    if (blocked()) return true;
    usleep(5 * 1000);
  }
  return false;
}

std::vector<std::string> InPrivateRoot(const ScratchDir& dir, std::vector<std::string> command) {
  command.insert(command.begin(), {PRIVATE_ROOT, dir.Path("root")});
  return command;
}

std::vector<std::string> WithSyncFilter(std::string_view mode, std::vector<std::string> command,
                                        bool refuse_fork) {
  command.insert(command.begin(), {SYNC_FILTER, std::string(mode)});
  // The filter command looks for this option only as its first argument, so it goes before the
  // mode: SYNC_FILTER, --refuse-fork, stall, then the command.
  if (refuse_fork) command.insert(command.begin() + 1, "--refuse-fork");
  return command;
}

std::vector<std::string> AsBackgroundJob(std::vector<std::string> command, bool tostop) {
  // Inserted before the launcher, which then lands ahead of it: BACKGROUND_JOB, --tostop, then the
  // command.
  if (tostop) command.insert(command.begin(), "--tostop");
  command.insert(command.begin(), BACKGROUND_JOB);
  return command;
}

void BringToFront(const TerminalSession& session) {
  // The job's only child until it ends is the part that holds the front.
  const std::vector<pid_t> children = harness::ChildrenOf(session.pid());
  // A process id of zero or below would make kill() signal more than one process.
  if (!children.empty() && children.front() > 0) kill(children.front(), SIGUSR1);
}

// Finds out by trying: /bin/true is run in such a root, and what arrives on its standard error
// becomes the reason.
std::string PrivateRootRefusal() {
  ScratchDir dir;
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) return "no pipe";
  const std::vector<std::string> command = InPrivateRoot(dir, {"/bin/true"});
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(errors[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // While the parent holds a write end, the read below never comes to the end of the file. Reading
  // to that end before waitpid() also keeps a child with much to say from blocking on a full pipe.
  close(errors[1]);
  std::string why;
  char bytes[512];
  for (ssize_t n; (n = read(errors[0], bytes, sizeof bytes)) > 0;) why.append(bytes, n);
  close(errors[0]);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
  return why.empty() ? "private_root failed" : why;
}

std::string TrimmedScreen(const TerminalSession& session) {
  return session.screen().TrimmedScreen();
}

RunResult RunOnList(const ScratchDir& dir, std::string_view list, std::string_view keys,
                    const RunOptions& options) {
  if (!options.no_list) dir.Write("offers.lst", list);
  SessionOptions session_options;
  session_options.argv = options.argv;
  if (session_options.argv.empty()) {
    session_options.argv = {ProgramPath(), dir.Path("offers.lst"), dir.path(), "Sysop", "SRV"};
  }
  session_options.directory = dir.path();
  session_options.rows = options.rows;
  session_options.columns = options.columns;
  session_options.controlling_terminal = options.controlling_terminal;
  TerminalSession session(session_options);
  RunResult result;
  // Keys typed before the program has taken the terminal would be echoed
  // and held for a line end by the line discipline.
  if (!keys.empty()) {
    // When the terminal does not leave canonical mode in time, the keys are not typed and the run
    // goes on to wait for the exit.
    if (session.WaitFor([&] { return (session.Settings().c_lflag & ICANON) == 0; })) {
      session.Type(keys);
    }
  }
  result.finished = session.WaitForExit();
  result.exit_code = session.ExitCode();
  result.screen = TrimmedScreen(session);
  result.cursor_row = session.CursorRow();
  result.cursor_column = session.CursorColumn();
  result.message = dir.Read("Req.MSG");
  result.output = session.Output();
  return result;
}

}  // namespace velmarot::testing
