// SPDX-License-Identifier: MIT
#include <signal.h>
#include <termios.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <limits>

#include "key_table.h"
#include "session_runner.h"

namespace velmarot::sessionfuzz::run {

// Plays a fuzzed session against the program on its terminal and reports where it departs from
// what is expected. Start waits for the program to come up and records its raw settings; Act then
// carries out the case's actions in order, TypedAct does so for a list typed line by line, and
// Finish brings about an end if none came and judges the exit. Ended divides the session: before
// it, keys and stops are checked against model_ and raw_settings_; after it, only the few actions
// in AfterTheEnd count. Where the program is stuck, a step may kill it and set abandoned_, so a
// false result has to be heeded.
bool SessionRunner::Background() {
  if (!Takes(around_.roads, Road::kBackground)) return true;
  return StopAndContinue(SIGTTIN, nullptr);
}

bool SessionRunner::RealBackground() {
  if (!Takes(around_.roads, Road::kTostop)) return true;
  if (!WaitUntil([&] { return pty().stopped(); }, kHangTime)) {
    if (pty().Exited()) return false;
    Add("background", "no stop as a background writer with tostop",
        "5 s after the start as a background job with tostop the program is in state " +
            std::string(1, ProcessState()));
    report_.timing_sensitive = true;
    abandoned_ = true;
    pty().Kill();
    return false;
  }
  pty().Foreign(kShellText);
  // fg: the part that holds the front gives it to the job and continues it.
  const std::vector<pid_t> children = harness::ChildrenOf(pty_->pid());
  // Without a child the holder is 0, and the checks for that matter: kill with pid 0 signals the
  // caller's own process group.
  const pid_t holder = children.empty() ? 0 : children.front();
  if (holder > 0) kill(holder, SIGUSR1);
  // A zombie still answers signal 0, so state Z counts as gone too. The job is continued only
  // afterwards: in the background with tostop it would be stopped again at its next write.
  WaitUntil([&] { return holder <= 0 || kill(holder, 0) != 0 || ProcessState(holder) == 'Z'; },
            kHangTime);
  pty().Continue();
  return true;
}

// If kShellMark still shows once output is quiet, the program has not drawn over what Foreign put
// there during the stop. Typed lists, sessions already ending and stalled terminals are left
// unjudged.
void SessionRunner::CheckRedrawn(const std::string& after) {
  const bool judged = Takes(around_.roads, Road::kStops) ||
                      Takes(around_.roads, Road::kBackground) || Takes(around_.roads, Road::kStty);
  if (!judged || typed_ || ending_ != Ending::kNone || pty().stalled() || pty().Exited()) return;
  WaitQuiet();
  // Checked again, because the program may have ended while WaitQuiet waited.
  if (pty().Exited() || pty().killed() || pty().stalled()) return;
  if (pty().screen().ShowsText(kShellMark)) {
    Add("redraw", "screen not drawn again after " + after,
        "after " + after + " the screen still shows what the shell wrote meanwhile");
  }
}

bool SessionRunner::Start() {
  const bool up = WaitUntil(
      [&] {
        // A typed list is read with line editing on, so there the first output alone is enough;
        // otherwise ICANON must be off as well.
        return !pty().Transcript().empty() && (typed_ || (pty().Settings().c_lflag & ICANON) == 0);
      },
      kStartTime);
  if (up) {
    raw_settings_ = pty().Settings();
    return true;
  }
  if (!pty().Exited() && !pty().killed()) {
    HangFound("no first screen (or terminal still canonical) 10 s after the start");
  }
  return false;
}

void SessionRunner::Act() {
  for (const Action& action : case_.actions) {
    // The predicate is never true, so this is a plain delay: 250 ms waits 0.25 s.
    WaitUntil([] { return false; }, action.delay_ms / 1000.0);
    if (pty().Exited()) return;
    if (ending_ != Ending::kNone) {
      AfterTheEnd(action);
      continue;
    }
    // Bytes typed into a program that is ending come back as the
    // terminal's echo once it has given back the settings: once the model
    // has the dialogue over, or the settings are no longer the program's,
    // nothing more is typed.
    const bool typing = action.kind == ActionKind::kKey || action.kind == ActionKind::kBreak ||
                        action.kind == ActionKind::kStop || action.kind == ActionKind::kStty ||
                        action.kind == ActionKind::kStall;
    if (typing && (DialogueOver() || !SameSettings(pty().Settings(), raw_settings_))) continue;
    if (action.kind == ActionKind::kKey && pty().stalled()) continue;
    switch (action.kind) {
      case ActionKind::kKey:
        Type(action.bytes);
        break;
      case ActionKind::kStall:
        Settle();
        pty().Stall(true);
        // A duration of 0 means a stall for good, marked by 1e300, which Finish recognises by
        // comparing with 1e299; 1500 ms ends the stall at Now() + 1.5.
        stall_until_ = action.duration_ms == 0 ? 1e300 : Now() + action.duration_ms / 1000.0;
        // The model takes the bytes one by one, each as a write of its own, though the terminal
        // gets them in a single write.
        for (const char c : action.bytes) model_.Type(std::string(1, c));
        pty().Type(action.bytes);
        last_write_ = Now();
        // What comes next in the stall should find the program in its write.
        if (WaitUntil([&] { return InWrite(); }, 2)) stalled_writes_ += 1;
        // Another program's message goes in behind the program's output;
        // once the stall ends it must come through. A stall for good is
        // never read to its end, so it proves nothing.
        if (Takes(around_.roads, Road::kOtherWriter) && action.duration_ms > 0 &&
            other_message_.empty()) {
          const std::string message =
              "\r\nNachricht von nebenan " + std::to_string(stalled_writes_ + 1000) + "\r\n";
          if (pty().WriteOther(message)) other_message_ = message;
        }
        break;
      case ActionKind::kStop:
        if (!StopAndContinue(action.signal, nullptr)) return;
        break;
      case ActionKind::kStty:
        if (!StopAndContinue(action.signal, &action)) return;
        break;
      case ActionKind::kResize:
        pty().Resize(action.rows, action.columns);
        break;
      case ActionKind::kSignal:
        if (action.signal == SIGWINCH || action.signal == SIGCONT) {
          pty().Signal(action.signal);
          // A stalled terminal is left out, since the program may be held in its write and unable
          // to take the settings back yet.
          if (action.signal == SIGCONT && !pty().stalled() && !Retaken("SIGCONT", raw_settings_)) {
            return;
          }
          break;
        }
        [[fallthrough]];
      case ActionKind::kBreak:
      case ActionKind::kHangup:
        End(action);
        break;
      case ActionKind::kSecond:
        break;
    }
  }
}

void SessionRunner::End(const Action& action) {
  switch (action.kind) {
    case ActionKind::kBreak:
      // What has arrived is read before the size is taken, because the break flushes the
      // terminal's queue: output from gap_from_ on may have a hole in it.
      pty().Pump(0);
      gap_from_ = pty().Transcript().size();
      pty().Type(std::string(1, kBreakKey));
      Ended(Ending::kBreak, SIGINT, "Ctrl+\\ typed");
      break;
    case ActionKind::kHangup:
      pty().Hangup();
      Ended(Ending::kHangup, SIGHUP, "hangup");
      break;
    default:
      // If the program is already gone, no signal was sent and no ending is recorded.
      if (pty().Signal(action.signal)) {
        Ended(Ending::kSignal, action.signal, SignalName(action.signal) + " sent");
      }
      break;
  }
}

void SessionRunner::AfterTheEnd(const Action& action) {
  if (action.kind == ActionKind::kStop) {
    // Makes Finish skip the short limit for a hangup, as time spent stopped would count against
    // the program.
    stopped_in_end_ = true;
    StopAndContinue(action.signal, nullptr);
  } else if (action.kind == ActionKind::kStall) {
    pty().Stall(true);
    stall_until_ = 1e300;
  } else if (action.kind == ActionKind::kSecond && pty().Signal(action.signal)) {
    second_signal_ = action.signal;
    report_.ending += ", then " + SignalName(action.signal);
  }
}

bool SessionRunner::TypedOver(const std::vector<ListPass>& passes, bool list_ended) const {
  // An open key is timed out on a copy, so asking the question leaves the live model as it was.
  AnswerModel settled = model_;
  if (open_key_) settled.TimeOut();
  return Predict(passes, settled.answers(), list_ended).end != Prediction::End::kWaiting;
}

void SessionRunner::TypedAct() {
  std::vector<std::string> answers;
  const Action* ending = nullptr;
  for (const Action& a : case_.actions) {
    if (a.kind == ActionKind::kKey && !MeaningOf(a.bytes, case_.settings.erase).waits) {
      answers.push_back(a.bytes);
    }
    if (ending == nullptr &&
        (a.kind == ActionKind::kBreak || a.kind == ActionKind::kHangup ||
         (a.kind == ActionKind::kSignal && a.signal != SIGCONT && a.signal != SIGWINCH))) {
      ending = &a;
    }
  }
  const std::vector<std::string>& lines = around_.typed_lines;
  std::string so_far;
  std::size_t answered = 0;
  std::size_t next = 0;
  long reads = -1;  // before the last line or answer typed
  // One round more than there are lines: with 3 lines, rounds 0 to 2 type them and round 3 sends
  // kEndOfTypedList. An ending due after 2 lines comes at the top of round 2.
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (ending != nullptr && static_cast<int>(i) == around_.typed_end_after) {
      End(*ending);
      return;
    }
    if (!WaitUntil([&] { return WaitsForTypedLine(reads); }, kHangTime)) {
      if (pty().Exited() || pty().killed()) return;
      Add("typed", "no line editing while a list line is read",
          "5 s after the program began to read list line " + std::to_string(i + 1) +
              " the terminal still has " + SettingsDifference(pty().Settings(), expected_end_));
      abandoned_ = true;
      pty().Kill();
      return;
    }
    // Taken before typing, so that the next WaitsForTypedLine can tell a new read from the one
    // this line answers.
    reads = ReadsDone();
    if (i < lines.size()) {
      pty().Type(lines[i]);
      // Mirrors what the program should read: the line's last character is cut, erasures are
      // applied and CR LF is added, so "abc\n" adds "abc\r\n".
      so_far += EditedLine(lines[i].substr(0, lines[i].size() - 1), case_.settings.erase) + "\r\n";
    } else {
      pty().Type(std::string(1, kEndOfTypedList));
    }
    last_write_ = Now();
    // Until the list has ended only complete passes count, since the last one may still grow.
    const std::vector<ListPass> done =
        i < lines.size() ? CompletePasses(so_far) : ScanPasses(so_far);
    std::size_t offers = 0;
    for (const ListPass& pass : done) offers += pass.size.offered() ? 1 : 0;
    // Brings the answers level with the prompts: with 2 offers and 1 answered, one more prompt is
    // dealt with.
    for (; answered < offers; ++answered) {
      if (TypedOver(done, i == lines.size())) return;
      // A key without a character code answered the prompt before this
      // one: this prompt reads its scan code without waiting for a key.
      if (model_.answers().size() > answered) continue;
      if (!WaitUntil([&] { return (pty().Settings().c_lflag & ICANON) == 0; }, kHangTime)) {
        if (pty().Exited() || pty().killed()) return;
        Add("typed", "no prompt after a typed entry",
            "5 s after list line " + std::to_string(i + 1) + " the terminal is still canonical");
        abandoned_ = true;
        pty().Kill();
        return;
      }
      WaitQuiet();
      // A write that gives no key leaves the prompt waiting.
      while (model_.answers().size() <= answered && !pty().Exited()) {
        reads = ReadsDone();
        // Once the case's own answers run out, n is typed so that the prompt is not left waiting.
        Type(next < answers.size() ? answers[next++] : std::string("n"));
      }
    }
    if (TypedOver(done, i == lines.size())) return;
  }
}

// Records an ending but sends nothing. Finish measures its time limits from end_sent_, so this has
// to follow directly on the act itself.
void SessionRunner::Ended(Ending how, int signal_number, const std::string& words) {
  ending_ = how;
  ending_signal_ = signal_number;
  report_.ending = words;
  end_sent_ = Now();
}

bool SessionRunner::Retaken(const std::string& after, const termios& old_raw) {
  // Either is accepted, as the program may come back with its settings from before the stop or
  // with those stty changed.
  if (WaitUntil(
          [&] {
            const termios now = pty().Settings();
            return SameSettings(now, raw_settings_) || SameSettings(now, old_raw);
          },
          kHangTime)) {
    // The settings the program holds now, whichever it took: what it
    // should have kept is judged at the end.
    raw_settings_ = pty().Settings();
    return true;
  }
  // An exit or a wait on the message is not counted as a failure to take the terminal back, so
  // nothing is added.
  if (pty().Exited() || WaitsOnMessage()) return false;
  Add("stop", "terminal not taken back after " + after,
      "5 s after " + after + " the terminal still has " +
          SettingsDifference(pty().Settings(), raw_settings_));
  report_.timing_sensitive = true;
  abandoned_ = true;
  pty().Kill();
  return false;
}

// Stops the program, checks that it gave the settings back, optionally changes them as stty would,
// then continues it and waits for its own settings again. The order matters: what the program gave
// back can be judged and changed only between the stop and SIGCONT.
bool SessionRunner::StopAndContinue(int stop_signal, const Action* stty) {
  const bool ending = ending_ != Ending::kNone;
  const std::string name = SignalName(stop_signal);
  if (stty == nullptr && stop_signal != SIGSTOP && Takes(around_.roads, Road::kQuickContinue)) {
    return QuickContinue(stop_signal, ending);
  }
  if (!pty().Signal(stop_signal)) return false;
  const bool stopped = WaitUntil([&] { return pty().stopped(); }, kHangTime);
  if (!stopped) {
    if (pty().Exited()) return false;
    Add("stop", std::string("no stop on ") + name + (pty().stalled() ? " while output stalls" : ""),
        "not stopped 5 s after " + name);
    report_.timing_sensitive = true;
  } else if (stop_signal != SIGSTOP && !SameSettings(pty().Settings(), expected_end_)) {
    Add("settings",
        std::string("kept while stopped by ") + name +
            (pty().stalled() ? " in a stalled write" : ""),
        "stopped by " + name + " with the terminal's settings not given back: " +
            SettingsDifference(pty().Settings(), expected_end_));
  }
  const termios old_raw = raw_settings_;
  if (stopped && stty != nullptr) {
    // As stty in the shell: a new erase character, flow control turned over.
    auto change = [stty](termios& t) {
      t.c_cc[VERASE] = stty->erase;
      t.c_iflag ^= IXON;
    };
    termios now = pty().Settings();
    change(now);
    pty().ChangeSettings(now);
    // The settings expected at the end change too. raw_settings_ gets just the erase character,
    // while old_raw keeps the earlier state for Retaken.
    change(expected_end_);
    raw_settings_.c_cc[VERASE] = stty->erase;
    report_.ending += std::string(report_.ending.empty() ? "" : "; ") + "stty while stopped";
  }
  if (stopped && !ending) pty().Foreign(kShellText);
  // The stall is lifted before SIGCONT, so the program does not come back to a blocked terminal.
  pty().Stall(false);
  pty().Continue();
  if (ending) return true;
  if (!Retaken("SIGCONT after " + name, old_raw)) return false;
  if (stty != nullptr) model_.SetErase(stty->erase);
  if (stopped) CheckRedrawn("SIGCONT after " + name);
  return true;
}

bool SessionRunner::QuickContinue(int stop_signal, bool ending) {
  // Steps through the gaps in a fixed order: 7 for the first stop, 56 for the eighth, then 63 % 60
  // = 3. As 7 and 60 share no factor, 60 stops in a row cover each value from 0 to 59 once.
  const long gap_us = ++quick_stops_ * 7 % 60;
  const std::string name = SignalName(stop_signal);
  if (!pty().Signal(stop_signal)) return false;
  const double from = Now();
  // Spins, because a sleep is too coarse for a few microseconds.
  while ((Now() - from) * 1e6 < static_cast<double>(gap_us)) {
  }
  pty().Signal(SIGCONT);
  const double seen = Now();
  double stopped_since = -1;
  // Ends when the program is seen out of state T more than 50 ms after SIGCONT, or has stayed in T
  // for over a second; a look that finds it out of T resets stopped_since.
  WaitUntil(
      [&] {
        if (ProcessState() != 'T') {
          stopped_since = -1;
          return Now() - seen > 0.05;
        }
        if (stopped_since < 0) stopped_since = Now();
        return Now() - stopped_since > 1;
      },
      kHangTime);
  if (stopped_since >= 0 && !pty().Exited()) {
    Add("stop", "stopped for good after SIGCONT right after " + name,
        "SIGCONT " + std::to_string(gap_us) + " us after " + name +
            ": the program is still stopped a second later");
    report_.timing_sensitive = true;
    abandoned_ = true;
    pty().Kill();
    return false;
  }
  // A stop the program took and was continued from: counted as running.
  if (pty().stopped()) pty().Continue();
  if (ending || pty().Exited()) return true;
  return Retaken("SIGCONT " + std::to_string(gap_us) + " us after " + name, raw_settings_);
}

void SessionRunner::Finish() {
  if (pty().Exited()) return;
  // Only a stall with a set end is waited out, with a second to spare; one for good is ended by
  // SIGTERM below.
  if (pty().stalled() && stall_until_ < 1e299) {
    WaitUntil([&] { return !pty().stalled(); }, stall_until_ - Now() + 1);
  }
  if (ending_ == Ending::kNone && pty().stalled()) {
    pty().Signal(SIGTERM);
    Ended(Ending::kSignal, SIGTERM, "SIGTERM sent (the terminal stalls for good)");
  }
  if (ending_ == Ending::kNone) {
    // Answer with Q until the model says the dialogue is over.
    for (int i = 0; i < 3 && !pty().Exited(); ++i) {
      Settle();
      if (pty().Exited()) break;
      if (Predict(passes_, model_.answers(), list_ends_).end != Prediction::End::kWaiting) break;
      Type("q");
      WaitQuiet();
    }
    Settle();
    if (!pty().Exited() &&
        Predict(passes_, model_.answers(), list_ends_).end == Prediction::End::kWaiting) {
      pty().Signal(SIGTERM);
      Ended(Ending::kSignal, SIGTERM, "SIGTERM sent (the model still waits for a key)");
    }
  }
  if (ending_ == Ending::kNone) {
    report_.ending = "dialogue over";
    double give_up = Now() + kEndCap;
    // A program that waits to write Req.MSG to a FIFO nobody reads any
    // more waits as long as the reader does, as any writer of a FIFO: it
    // is ended from outside then, and that end is judged.
    bool held_by_message = false;
    // The dialogue is over only once the program has met the list's end:
    // a stream still being written is waited for, however long it takes,
    // as long as the program goes on reading it (a list without a CR is
    // all one line, and gives no output while it is read).
    WaitUntil(
        [&] {
          if (WaitsOnMessage()) {
            held_by_message = true;
            return true;
          }
          // A list still being waited for moves the limit on, so a long one is not taken for a
          // hang; kHangTime without output, writes or list progress still is.
          if (WaitsForList()) give_up = Now() + kEndCap;
          const double busy = std::max({pty().last_output(), last_write_, list_moved_});
          if (Now() - busy > kHangTime) {
            HangFound("no exit 5 s after the dialogue should have ended" +
                      std::string(WaitsForList() ? " (the list stream unread)" : ""));
            return true;
          }
          // The wait itself has no limit because give_up moves, so this line bounds it.
          return Now() > give_up;
        },
        std::numeric_limits<double>::infinity());
    if (!held_by_message) {
      if (!pty().Exited() && !pty().killed()) HangFound("no exit 20 s after the dialogue ended");
      return;
    }
    // Goes on to the last wait below, which judges this end like any other signal.
    pty().Signal(SIGTERM);
    Ended(Ending::kSignal, SIGTERM, "SIGTERM sent (Req.MSG's reader stalls for good)");
  }
  if (ending_ == Ending::kHangup && !stopped_in_end_) {
    // Waits only for what is left of the limit: 0.4 s after the hangup, that is kHangupTime less
    // 0.4.
    WaitUntil([] { return false; }, kHangupTime - (Now() - end_sent_));
    if (!pty().Exited()) {
      const bool ignored = std::find(around_.ignored.begin(), around_.ignored.end(), SIGHUP) !=
                           around_.ignored.end();
      Add("hang",
          std::string("no exit 1.5 s after a hangup") + (ignored ? " with SIGHUP ignored" : ""),
          "still running 1.5 s after the terminal hung up" +
              std::string(WaitsForList() ? ", the list waiting in a stream" : ""));
      report_.timing_sensitive = true;
    }
  }
  const double give_up = end_sent_ + kEndCap;
  WaitUntil(
      [&] {
        // Output after the ending restarts the quiet time, but give_up stays put: a program that
        // keeps writing is reported once end_sent_ + kEndCap has passed.
        const double quiet_since = std::max(end_sent_, pty().last_output());
        if (Now() - quiet_since > kHangTime || Now() > give_up) {
          HangFound("no exit 5 s after " + report_.ending);
          return true;
        }
        return false;
      },
      kEndCap + 1);
}

}  // namespace velmarot::sessionfuzz::run
