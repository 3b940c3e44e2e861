// SPDX-License-Identifier: MIT
// One run of the whole program on a pseudo-terminal, captured for a test:
// the list is written into a scratch folder, the keys are typed once the
// first screen is up, and the final screen, Req.MSG, the exit code and the
// standard output are collected.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal_session.h"
#include "test_files.h"

namespace velmarot::testing {

// The list lines joined with CR LF, a line end after each.
std::string CrLfLines(const std::vector<std::string>& lines);

// The title row, and the question each entry with a size is offered with.
inline const std::string kTitle = std::string(32, ' ') + "Velmarot";
inline constexpr const char* kQuestion = "Bestellen? (J/N) >";
// Three entries of 1000, 2000 and 3000 bytes, the last without a separator.
inline const std::string kThree =
    CrLfLines({"Request:    A.ZIP", "Laenge:     1000", "-----", "Request:    B.ZIP",
               "Laenge:     2000", "-----", "Request:    C.ZIP", "Laenge:     3000"});

// The header that the runs below write (recipient "Sysop", server "SRV").
inline constexpr std::string_view kHeader =
    "Empfaenger: Sysop\r\nBetreff: REQUEST\r\nServer: SRV\r\n\r\n";

struct RunResult {
  bool finished = false;  // exited within the harness's timeout
  int exit_code = -1;
  std::string screen;  // rows joined by '\n', trailing empty rows dropped
  int cursor_row = -1;
  int cursor_column = -1;
  std::string message;  // Req.MSG, or "<absent>"
  std::string output;   // standard output
};

struct RunOptions {
  int rows = 25;
  int columns = 80;
  // The whole command, program included; empty: the program with
  // {LIST, DIR, "Sysop", "SRV"}, the scratch folder's list and folder.
  std::vector<std::string> argv;
  // The list is not written (a test that prepares its own files).
  bool no_list = false;
  // False: a session without a controlling terminal (as setsid or cron).
  bool controlling_terminal = true;
};

// Runs the program on `list` (written to DIR/offers.lst) and types `keys`
// as soon as the title is on the screen.
RunResult RunOnList(const ScratchDir& dir, std::string_view list, std::string_view keys,
                    const RunOptions& options = {});

// The program's path, for sessions a test starts itself.
const char* ProgramPath();
// A session of the program on the list file `list`, DIR its folder and
// working folder, recipient "Sysop", server "SRV".
SessionOptions OnFiles(const ScratchDir& dir, const std::string& list);

// Waits until the program is seen asleep in the system call `number` (as
// SYS_openat from <sys/syscall.h>): /proc/PID/syscall names a call only
// while the process sleeps in it, so a test that acts after this acts on a
// program that really waits there. False when it exited or the time ran out.
// kLeaveUnread leaves what the program writes to the terminal unread meanwhile
// (a terminal whose reader stalled).
enum class WhileBlocked { kReadScreen, kLeaveUnread };
// The look WaitUntilBlockedIn makes, once.
bool BlockedIn(const TerminalSession& session, long number);
// How many read() calls the program has finished so far (/proc/PID/io).
long ReadCallsDone(const TerminalSession& session);
bool WaitUntilBlockedIn(TerminalSession& session, long number,
                        WhileBlocked reading = WhileBlocked::kReadScreen,
                        double timeout = TerminalSession::kTimeout);

// The command run with DIR/root as its root (a folder of the scratch folder
// that shows the real root's folders, without its files), so that what it
// writes to "/" lands in DIR/root: "/Req.MSG" is DIR/root/Req.MSG.
std::vector<std::string> InPrivateRoot(const ScratchDir& dir, std::vector<std::string> command);
// Why such a root cannot be had here (no mount namespace for us), or empty.
std::string PrivateRootRefusal();

// The command with its fdatasync() answered by a filter: "skip" (succeeds
// without syncing), "fail" (EIO), "stall" (never answers) or "none" (the
// sync as it is); with `refuse_fork` every fork fails with EAGAIN as well.
std::vector<std::string> WithSyncFilter(std::string_view mode, std::vector<std::string> command,
                                        bool refuse_fork = false);

// The command run as a background job of its terminal (background_job.cpp);
// with `tostop` the terminal's TOSTOP is set first. BringToFront does what
// the shell's fg does.
std::vector<std::string> AsBackgroundJob(std::vector<std::string> command, bool tostop);
void BringToFront(const TerminalSession& session);

// The final screen from TerminalSession, as RunResult keeps it.
std::string TrimmedScreen(const TerminalSession& session);

}  // namespace velmarot::testing
