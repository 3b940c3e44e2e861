// SPDX-License-Identifier: MIT
// WaitSeam: the one way up out of the line files. A line file's call that may
// wait on another party (opening a FIFO, reading a pipe, a device or the
// terminal, writing to one of them) calls up through it into the console,
// which installs it once at its start. Through it a list read can draw the
// screen, read what is typed at the terminal, stop the process until it is
// continued, and end the program. Until it is installed, each call through it
// does nothing (reads nothing), and the line files make plain system calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace velmarot {

class WaitSeam {
 public:
  WaitSeam(const WaitSeam&) = delete;
  WaitSeam& operator=(const WaitSeam&) = delete;

  // Before a call that may wait: hands the screen output that waits on to
  // the terminal, waiting until it has taken it. A stop due meanwhile stops
  // the process there until it is continued; a break or an end due makes it
  // return early, for ActOnEvents to act on.
  virtual void ShowOutput() = 0;
  // After a call that a signal cut short, and after every block read: acts
  // on what came. The break, an ending signal or a hangup ends the program
  // (the end sequence; it does not return); a stop hands the terminal back
  // and stops the process until it is continued; a continue or a new window
  // size draws the screen again. Returns when nothing more is due.
  virtual void ActOnEvents() = 0;
  // When `fd` is the console's own terminal: reads up to `count` typed bytes
  // into `bytes` as read() would (the count, or -1 with errno, in `*got`),
  // with the user's settings lent for the typing, and draws the screen again
  // after it; true then. False, having read nothing, for any other file.
  virtual bool ReadTerminal(int fd, unsigned char* bytes, std::size_t count, ssize_t* got) = 0;

 protected:
  WaitSeam() = default;
  ~WaitSeam() = default;
};

// Once, by the console at its start: every line file calls up through `seam`
// from then on, for the rest of the run. `seam` must live as long.
void InstallWaitSeam(WaitSeam& seam);
// What the line files call through: the seam installed, or until then one
// that does nothing.
WaitSeam& InstalledWaitSeam();

}  // namespace velmarot
