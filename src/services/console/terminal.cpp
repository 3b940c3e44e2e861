// SPDX-License-Identifier: MIT
#include "services/console/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "services/process/signals.h"
#include "services/process/stalled_write.h"

namespace velmarot {

int Terminal::Open() {
  line_.out_fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (line_.out_fd < 0) return errno;
  line_.in_fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  int error = line_.in_fd < 0 ? errno : 0;
  if (line_.in_fd >= 0) error = settings_.Read();
  if (line_.in_fd < 0 || error != 0) {
    close(line_.out_fd);
    if (line_.in_fd >= 0) close(line_.in_fd);
    line_.out_fd = line_.in_fd = -1;
    return error != 0 ? error : ENOTTY;
  }
  ReadSize();
  input_.SetEraseByte(settings_.erase_byte());
  settings_.Take();
  return 0;
}

void Terminal::ReadSize() {
  winsize size = {};
  if (ioctl(line_.out_fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0) columns_ = size.ws_col;
    if (size.ws_row > 0) rows_ = size.ws_row;
  }
}

void Terminal::GiveBack(Rendition rendition) {
  if (!settings_.held()) return;
  // The answer to a question out would reach whoever reads next.
  input_.AwaitAnswer(MonotonicMs() + kAnswerMs);
  if (rendition == Rendition::kSendDefault && !line_.gone) output_.SendDefaultRenditionNow();
  settings_.GiveBack();
}

void Terminal::TakeAgain() {
  if (settings_.ReadAfresh()) input_.SetEraseByte(settings_.erase_byte());
  settings_.Take();
  resumed_ = true;
}

void Terminal::Stop() {
  HandOn();
  // A break or an end that came meanwhile ends the program instead; a
  // terminal that stalled had the hand-on stop the program already.
  if (BreakPending() || EndPending() || line_.gone || !StopPending()) return;
  // The default rendition only where the terminal is not inside a sequence
  // of ours.
  StopHere(output_.at_boundary() ? Rendition::kSendDefault : Rendition::kLeaveAsIs);
}

void Terminal::StopHere(Rendition rendition) {
  GiveBack(rendition);
  // Dropped in a group no shell looks after: a stop of our own stands for
  // the refusal (EIO) the system gives such a group's background access.
  if (StopUntilContinued() == StopOutcome::kDropped && line_.own_stop) line_.gone = true;
  line_.own_stop = false;
  TakeContinued();
  TakeAgain();
}

Terminal::Event Terminal::TakeDueEvent() {
  // Cleared before the records are read: one that comes meanwhile sets it
  // again, and one left for a later call keeps it.
  ClearMarkUnlessPending();
  if (!StopPending() && TakeContinued()) {
    // Continued without having stopped here (SIGSTOP from outside).
    settings_.Forget();
    TakeAgain();
  }
  // Back from a stop: the screen is put right first, so that a "^C" that
  // follows goes where the cursor stands.
  if (resumed_) {
    resumed_ = false;
    return Event::kResumed;
  }
  if (TakeBreak()) return Event::kBreak;
  if (EndPending() || line_.gone) return Event::kEnd;
  if (StopPending()) return Event::kStop;
  if (TakeResized()) {
    ReadSize();
    return Event::kResized;
  }
  return Event::kNone;
}

bool Terminal::Ask() {
  // Held means in the foreground: the settings are taken only there, and
  // given back at every stop.
  if (!input_.MayAsk() || !settings_.held() || line_.gone) return false;
  constexpr char kQuestion[] = "\x1b[c";
  if (!output_.Append(kQuestion, sizeof kQuestion - 1)) return false;
  input_.Asked();
  return true;
}

void Terminal::NoticeHangup() {
  if (line_.gone || line_.out_fd < 0) return;
  const long now = MonotonicMs();
  if (now - last_look_ms_ < kHangupLookMs) return;
  last_look_ms_ = now;
  // A stop from outside sends no signal either while the walk goes on; it
  // is looked for as seldom as the waits look for it.
  if (now - stop_look_ms_ >= kStopLookMs) {
    stop_look_ms_ = now;
    NoticeHeldStop();
  }
  if (HungUp(line_.out_fd)) line_.gone = true;
}

Terminal::Read Terminal::ReadKey(Key* key) {
  if (!settings_.held()) settings_.Take();
  HandOn();
  // A stop during the hand-on is put right before any key.
  if (resumed_) return Read::kEvent;
  return input_.ReadKey(key);
}

bool Terminal::ReadLent(int fd, unsigned char* bytes, std::size_t count, ssize_t* got) {
  // Only the controlling terminal, which /dev/tty is, tells its session.
  if (line_.in_fd < 0 || tcgetsid(fd) < 0) return false;
  *got = -1;
  if (line_.gone) {
    errno = EIO;
    return true;
  }
  // Lent only in the foreground: from the background the read stops us
  // first, and the next call lends them once we are continued.
  if (input_.StopsBeforeReading()) {
    errno = EINTR;
    return true;
  }
  const bool lent = InForeground(line_.out_fd);
  if (lent) {
    // An answer would be echoed into the line typed.
    input_.AwaitAnswer(MonotonicMs() + kAnswerMs);
    settings_.Lend();
  }
  const int error = input_.ReadTypedLine(bytes, count, got);
  if (lent) settings_.Take();
  errno = error;
  return true;
}

void Terminal::Restore(EndRoad road) {
  // The fault road also runs when a fault cuts the ordinary road short.
  if (line_.out_fd < 0 || given_back_) return;
  if (road == EndRoad::kFaultSignal) {
    output_.FinishAtFault();
  } else {
    if (restoring_) return;
    restoring_ = true;
    output_.HandOnAtEnd();
    // The answer to a question out must not reach the shell.
    input_.AwaitAnswer(output_.EndBy());
  }
  settings_.GiveBackAtEnd();
  given_back_ = true;
}

}  // namespace velmarot
