// SPDX-License-Identifier: MIT

#include <cstddef>

#include "output_vocabulary.h"
#include "session_runner.h"

namespace velmarot::sessionfuzz::run {

// Compares a session that is over with what the model predicts and adds findings where they
// differ. Judge goes from standard error and the terminal's bytes to the exit status, the terminal
// settings, Req.MSG and standard output. A killed or abandoned session stops after the first two,
// and one the model cannot follow stops before Req.MSG. WithoutOtherMessage first cuts the other
// program's text from the transcript, so that it is not taken for foreign output. How the program
// ended decides which rule JudgeMessage applies.
std::string SessionRunner::WithoutOtherMessage(const PtySession& p) {
  std::string raw = p.Transcript();
  if (other_message_.empty()) return raw;
  std::size_t at = raw.find(other_message_);
  std::size_t end = at == std::string::npos ? at : at + other_message_.size();
  if (at == std::string::npos) {
    // When the message is not there byte for byte, its text is looked for without the first and
    // last two bytes, so that changed line ends do not hide it.
    const std::string text = other_message_.substr(2, other_message_.size() - 4);
    at = raw.find(text);
    end = at == std::string::npos ? at : at + text.size();
    const auto line_end = [&](std::size_t i) { return raw[i] == '\r' || raw[i] == '\n'; };
    // Up to three line-end bytes on each side go too. In "ab\nhello\r\ncd" the text spans 3 to 8;
    // the cut grows to 2 to 10 and leaves "abcd".
    for (int k = 0; k < 3 && at != std::string::npos && at > 0 && line_end(at - 1); ++k) --at;
    for (int k = 0; k < 3 && end != std::string::npos && end < raw.size() && line_end(end); ++k)
      ++end;
  }
  if (at != std::string::npos) {
    raw.erase(at, end - at);
  } else if (ending_ != Ending::kHangup && !p.killed() && !abandoned_) {
    Add("other-writer", "another program's output dropped",
        "the message written to the terminal in a stall never came through: " +
            Quoted(other_message_, 80));
  }
  return raw;
}

void SessionRunner::Judge() {
  const PtySession& p = *pty_;
  if (!p.Errors().empty()) {
    const std::string& e = p.Errors();
    const bool sanitizer =
        e.find("Sanitizer") != std::string::npos || e.find("runtime error:") != std::string::npos;
    std::string first = e.substr(0, e.find('\n'));
    const std::size_t summary = e.find("SUMMARY: ");
    // Without a newline after the summary, find gives npos; the count is then larger than what is
    // left, and substr stops at the end of the text.
    if (summary != std::string::npos) first = e.substr(summary, e.find('\n', summary) - summary);
    Add(sanitizer ? "sanitizer" : "stderr", first.substr(0, 80) + " after " + EndWords(),
        "standard error: " + Quoted(e, 600));
  }
  const std::string raw = WithoutOtherMessage(p);
  // A typed list is echoed by the terminal itself, in its own bytes.
  const auto foreign = typed_ ? std::nullopt : FindForeignOutput(raw, gap_from_);
  if (foreign) {
    Add("output", foreign->what,
        foreign->what + " at byte " + std::to_string(foreign->offset) + ": " +
            HexAround(raw, foreign->offset));
  }
  if (p.killed() || abandoned_) return;  // a hang, reported as such

  // Without a child for the sync the end reports that Req.MSG was not made
  // durable (160), in place of the 0 or 255 of the end it was.
  constexpr std::string_view kNoSync = "Runtime error 160 at 0006:0001.\r\n";
  const bool refused_fork = Takes(around_.roads, Road::kRefusedFork);
  // The exit code alone is not enough: the report must be the whole standard output, unless that
  // output was closed or full and could not show it.
  const bool unsynced = refused_fork && p.TermSignal() == 0 && p.ExitCode() == 160 &&
                        (p.Output() == kNoSync || around_.closed_stream == 1 ||
                         Takes(around_.roads, Road::kFullStdout));

  if (ending_ == Ending::kNone && report_.ending.empty()) report_.ending = "dialogue over";
  // Keys typed last may or may not have been settled: the longer reading
  // bounds what can have been ordered.
  if (open_key_) model_.TimeOut();
  const Prediction predicted = Predict(passes_, model_.answers(), list_ends_);
  // Puts back the code the end would have had with a sync, so the checks below need no case for
  // refused forks. After an ending action 160 becomes 255, after a predicted normal end 0;
  // otherwise it stays 160 and matches no natural end.
  const int exit_code = unsynced ? (ending_ != Ending::kNone                    ? 255
                                    : predicted.end == Prediction::End::kNormal ? 0
                                                                                : 160)
                                 : p.ExitCode();
  // Accepted even when an ending action was sent, since the program may have finished its list
  // before the action reached it.
  const bool natural_end = (predicted.end == Prediction::End::kNormal && exit_code == 0) ||
                           (predicted.end == Prediction::End::kOverflow && exit_code == 205);
  const bool core = ending_ == Ending::kSignal && IsCoreSignal(ending_signal_);
  bool handled = false;
  if (ending_ != Ending::kNone) {
    // A core signal must kill the program by that very signal; other endings, a hangup included,
    // must lead to exit code 255.
    handled = core ? p.TermSignal() == ending_signal_ : exit_code == 255;
    // A fault signal during the end may kill the program, once the
    // settings are back (judged below).
    handled = handled || (IsCoreSignal(second_signal_) && p.TermSignal() == second_signal_);
  }
  // Req.MSG's reader gone quiet: the end gives the file up as it can; any
  // exit the program chooses, so long as it comes and the terminal is back.
  const bool message_stalls = message_fd_ >= 0 && around_.message_stall_ms >= 0;
  const bool status_ok = natural_end || handled || (message_stalls && p.TermSignal() == 0);
  if (!status_ok) {
    std::string expected;
    // Both acceptable ends are named when there are two: a non-core signal with a predicted
    // overflow gives "255 or 205".
    if (ending_ != Ending::kNone)
      expected = core ? "death by " + SignalName(ending_signal_) : "255";
    if (predicted.end != Prediction::End::kWaiting) {
      if (!expected.empty()) expected += " or ";
      expected += predicted.end == Prediction::End::kNormal ? "0" : "205";
    }
    if (expected.empty()) expected = "none: the model waits at a prompt";
    if (p.TermSignal() != 0) {
      Add("signal", "died by " + SignalName(p.TermSignal()) + " after " + EndWords(),
          "died by " + SignalName(p.TermSignal()) + " after " + EndWords() + "; expected " +
              expected);
    } else {
      // Reports the real exit code, not the translated one, so a 160 is shown as 160.
      Add("exit", std::to_string(p.ExitCode()) + " after " + EndWords(),
          "exit code " + std::to_string(p.ExitCode()) + " after " + EndWords() + "; expected " +
              expected);
    }
  }

  // After a hangup there is no terminal left to compare. Otherwise the settings must be right
  // however the program ended, death by a signal included.
  if (!p.hung_up() && !SameSettings(p.Settings(), expected_end_)) {
    const bool changed = !SameSettings(expected_end_, p.InitialSettings());
    Add("settings",
        std::string(changed ? "not the ones changed while stopped" : "not given back") + " after " +
            EndWords(),
        "settings at the end differ: " + SettingsDifference(p.Settings(), expected_end_));
  }
  if (!model_.modelled()) return;  // a write the key table does not name: answers unknown

  // The second flag is also true for a normal end, so JudgeMessage has to test the first one
  // before it. Death by a core signal sets neither of these nor the third, and falls to the
  // loosest rule that still wants the header.
  const std::size_t message_size = JudgeMessage(predicted, natural_end && exit_code == 0,
                                                natural_end, handled && !core, message_stalls);

  std::size_t offered = 0;
  for (const ListPass& pass : passes_) offered += pass.size.offered() ? 1 : 0;
  report_.summary = (p.TermSignal() != 0 ? "died by " + SignalName(p.TermSignal())
                                         : "exit " + std::to_string(p.ExitCode())) +
                    " after " + EndWords() + "; " + std::to_string(passes_.size()) + " passes, " +
                    std::to_string(offered) + " offered, " +
                    std::to_string(model_.answers().size()) + " answers typed, " +
                    std::to_string(predicted.lines.size()) + " lines ordered by the model, " +
                    "Req.MSG " + std::to_string(message_size) + " bytes" +
                    (stalled_writes_ != 0 ? "; seen waiting in a stalled write" : "");

  const std::string& out = p.Output();
  const bool unread_stdout =
      Takes(around_.roads, Road::kFullStdout) || message_stalls || around_.closed_stream == 1;
  // The sync report was already matched above, so it is not counted as unexpected output here.
  const std::string_view shown = unsynced ? std::string_view() : std::string_view(out);
  // Only a natural end with 205 may print, and then it must be the overflow report; after other
  // ends standard output must be empty.
  if (!unread_stdout &&
      (status_ok && natural_end && exit_code == 205 ? !IsOverflowReport(shown) : !shown.empty())) {
    Add("stdout", "unexpected after " + EndWords(), "standard output " + Quoted(out));
  }
}

std::size_t SessionRunner::JudgeMessage(const Prediction& predicted, bool normal, bool run_error,
                                        bool ended, bool message_stalls) {
  bool present = message_fd_ >= 0;
  // A message FIFO was read while the session ran, so its bytes are already in `message_`;
  // otherwise the file is read now, and `present` tells an absent file from an empty one.
  const std::string message =
      message_fd_ >= 0 ? message_
                       : ReadFile(dir_.Path(typed_ ? "root/Req.MSG" : "Req.MSG"), &present);
  const std::string recipient = typed_ ? "" : kRecipient;
  const std::string server = typed_ ? "" : kServer;
  const std::string header = MessageBytes(recipient, server, {});
  const std::string full = MessageBytes(recipient, server, predicted.lines);
  std::string rule;
  bool message_ok = false;
  if (message_stalls) {
    rule = "a prefix of";
    // A message longer than `full` fails as well, because compare then sets all of `full` against
    // more bytes. An empty message passes here.
    message_ok = full.compare(0, message.size(), message) == 0;
  } else if (normal) {
    rule = "exactly";
    message_ok = present && message == full;
  } else if (run_error) {
    // What of the last lines a run error leaves in the file is open: at
    // most one buffer's worth may be missing.
    rule = "a prefix of, at most 127 bytes short of,";
    // With 500 bytes predicted, a matching file of 373 bytes passes and one of 372 does not.
    message_ok = present && full.compare(0, message.size(), message) == 0 &&
                 message.size() + 127 >= full.size();
  } else if (ended) {
    rule = "the header and whole ordered lines of";
    std::vector<std::string> lines;
    message_ok = present && message == header;
    // Tries the header with one line, then two, and so on until one matches, so the file may stop
    // after any ordered line but not inside one.
    for (std::size_t i = 0; i < predicted.lines.size() && !message_ok; ++i) {
      lines.push_back(predicted.lines[i]);
      message_ok = message == MessageBytes(recipient, server, lines);
    }
  } else {
    rule = "the header and a prefix of";
    // Here the file may break off inside a line, but the header must be complete.
    message_ok =
        present && message.size() >= header.size() && full.compare(0, message.size(), message) == 0;
  }
  if (!message_ok) {
    Add("message", "not " + rule + " the model after " + EndWords(),
        "Req.MSG " + (present ? Quoted(message, 400) : std::string("absent")) + " is not " + rule +
            " " + Quoted(full, 400));
  }
  return message.size();
}

std::string SessionRunner::EndWords() const {
  // `report_.ending` reads "dialogue over" when no action ended the session, which would not fit
  // after the word "after" in the findings.
  return ending_ == Ending::kNone ? std::string("the dialogue") : report_.ending;
}

}  // namespace velmarot::sessionfuzz::run
