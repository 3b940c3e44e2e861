// SPDX-License-Identifier: MIT
// The runner of one fuzzed session, split by what it does: the set-up, the
// waits and the looks at the program (session_run.cpp), the actions it
// takes (session_acts.cpp) and the verdict (session_judge.cpp). Private to
// the session fuzzer.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "proc_state.h"
#include "pty_session.h"
#include "session_case.h"
#include "session_model.h"
#include "session_run.h"

namespace velmarot::sessionfuzz::run {

using harness::Now;
using harness::PtySession;
using harness::SameSettings;

constexpr double kStartTime = 10;    // for the first screen
constexpr double kHangTime = 5;      // without output while keys wait, or after an ending signal
constexpr double kQuietTime = 0.25;  // several escape times: the program is idle
constexpr double kEndCap = 20;       // at most, after an ending event
constexpr double kHangupTime = 1.5;  // from a hangup to the exit, SIGHUP ignored or not
constexpr const char* kRecipient = "Sysop";
constexpr const char* kServer = "SRV";
constexpr char kBreakKey = 0x1C;
constexpr char kEndOfTypedList = 0x04;  // Ctrl+D, the terminal's end of file
// What a shell writes while the program is stopped: gone once it has
// drawn its screen again.
constexpr std::string_view kShellText = "\r\n[1]+  Stopped    velmarot\r\n$ fg\r\n";
constexpr std::string_view kShellMark = "Stopped    velmarot";

// This program's own path: the launcher it runs on the terminal.
std::string LauncherPath();
// Signal numbers as the launcher reads them: comma-separated, "-" for none.
std::string Numbers(const std::vector<int>& signals);
// A signal whose default action dumps core.
bool IsCoreSignal(int s);
// The regular file's bytes; `present` false (and nothing) for anything else.
std::string ReadFile(const std::string& path, bool* present);
// Bytes in double quotes, escaped, at most `limit` of them.
std::string Quoted(std::string_view bytes, std::size_t limit = 200);
// The flags and control characters that differ, in words; empty when none.
std::string SettingsDifference(const termios& now, const termios& before);
// The session's start settings put on `t`.
void Apply(const StartSettings& s, termios& t);
// "Runtime error 205 at SSSS:OOOO." and CR LF.
bool IsOverflowReport(std::string_view text);

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/velmarot-sfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

enum class Ending { kNone, kBreak, kSignal, kHangup };

class SessionRunner {
 public:
  SessionRunner(const SessionCase& session, const std::string& program);

  ~SessionRunner();
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  SessionReport Run();

 private:
  PtySession& pty() { return *pty_; }

  void Add(const std::string& kind, const std::string& signature, const std::string& detail);

  void HangFound(const std::string& detail);

  // Pumps until `done`, the exit, or `seconds`; false unless `done`. A
  // program that writes nothing for kHangTime while typed bytes wait
  // unread is hung: it is killed.
  bool WaitUntil(const std::function<bool()>& done, double seconds);

  // Until the program is idle: all typed bytes read, no output for a while.
  // Then every key begun has been settled by the escape time.
  void WaitQuiet();

  // A key begun waits for the escape time: the program must have seen it
  // run out before anything more is typed, or the model would not know how
  // the bytes were cut.
  // While the program waits for the list it reads no keys: the begun key
  // then waits unread, and what is typed next would join it. It is given
  // the time a stream takes to be read; a key still unread after that may
  // be read with what follows, so the model no longer knows the answers.
  void Settle();

  // The program may hold a begun key read with the one before it while it
  // waits for the list or for Req.MSG's reader: the escape time runs only
  // at its next key read, and what is typed meanwhile joins the key.
  bool AwayFromKeys() const { return WaitsForList() || WaitsOnMessage(); }

  // Asleep in a read of the terminal: its key decoder holds no begun key
  // then (one is waited out in a poll for the escape time, not a read).
  bool InKeyWait() const { return harness::ReadsATerminal(pty_->pid()); }

  void Type(std::string_view bytes);

  // Whether the keys typed so far end the dialogue, a key begun included.
  bool DialogueOver() const;

  // The stream is still being written, or stalls for good: keys can wait
  // unread while the program waits for the list.
  bool WaitsForList() const;

  // Writes the list's chunks when they are due, reads Req.MSG's FIFO, ends
  // a terminal stall whose time is up.
  void Service();

  // The program waits in a write (the terminal takes no output).
  bool InWrite() const { return WriteTarget() != nullptr; }

  // What the program waits to write to, by /proc: its descriptor's link
  // ("/dev/pts/N", ".../Req.MSG"); nullptr when it is not in a write.
  std::unique_ptr<std::string> WriteTarget() const;

  // The read() calls the program has finished so far; -1 when unknown.
  long ReadsDone() const { return harness::ReadCallsDone(pty_->pid()); }

  // The program sleeps in read() with the terminal canonical, all typed
  // so far taken, and has finished a read since `reads`: it waits for the
  // next list line, not still in the read that takes the last one. Typed
  // any earlier, a line could come while the program's own settings are
  // back between two lines, and be taken unedited.
  bool WaitsForTypedLine(long reads) const;

  // Req.MSG's FIFO is no longer read and the program waits to write to it:
  // it can neither read keys nor take the terminal back until the end.
  bool WaitsOnMessage() const;

  // Started as a background job from a shell: the program draws its first
  // screen over the shell's lines and stops at its first key read
  // (SIGTTIN); the shell reports the stop and the user types fg.
  bool Background();

  // Started as a background job on a terminal with tostop: the program
  // stops at its first write to the terminal (or read of it), as every
  // background job does, and never spins on the refused write; the shell
  // reports the stop and the user types fg. A program that ends before it
  // writes anything is judged as it ends.
  bool RealBackground();

  // The state letter of /proc/PID/stat ('T' stopped); '?' when gone.
  char ProcessState(pid_t pid = 0) const;

  // What others wrote while the program was stopped is gone once it has
  // taken the terminal back and settled.
  void CheckRedrawn(const std::string& after);

  // Waits for the first screen: the program has the terminal then.
  bool Start();

  void Act();

  // An ending action: the break, an ending signal or a hangup.
  void End(const Action& action);

  // While the end runs: a stop and SIGCONT, a terminal that takes no more
  // output, a second signal.
  void AfterTheEnd(const Action& action);

  // Whether the keys typed so far end the dialogue over the passes of the
  // lines typed so far: until the list's end is typed, running out of
  // passes waits for more lines rather than ends.
  bool TypedOver(const std::vector<ListPass>& passes, bool list_ended) const;

  // A typed list: each line typed while the program reads the list with
  // the user's line editing, each offer answered once it holds the
  // terminal again, and Ctrl+D for the list's end.
  void TypedAct();

  void Ended(Ending how, int signal_number, const std::string& words);

  // After SIGCONT the program must take the terminal again before more is
  // typed; keys typed into the shell's settings would be read otherwise.
  bool Retaken(const std::string& after, const termios& old_raw);

  // A stop and SIGCONT; `stty` changes the settings while it is stopped.
  // During the end the program need not take the terminal back.
  bool StopAndContinue(int stop_signal, const Action* stty);

  // A stop signal and SIGCONT a few microseconds after it, before the
  // program can have stopped: it may stop or not, but a stop never outlives
  // its continue. Seen stopped for a second after the SIGCONT, it stays so.
  bool QuickContinue(int stop_signal, bool ending);

  void Finish();

  // The program's output with another program's message taken out: the
  // message is its own, whatever it cut into, and must have come through
  // unless the terminal hung up. Its line ends are as the settings in force
  // then made them (CR LF for LF with the user's).
  std::string WithoutOtherMessage(const PtySession& p);

  void Judge();

  // Req.MSG against the model: exactly after a normal end; after a run
  // error at most one buffer short; after an end by the break or a signal
  // the header and whole lines; otherwise a prefix. Returns its size.
  std::size_t JudgeMessage(const Prediction& predicted, bool normal, bool run_error, bool ended,
                           bool message_stalls);

  std::string EndWords() const;

  ScratchDir dir_;
  const SessionCase& case_;
  const Surroundings& around_;
  AnswerModel model_;
  const bool typed_;
  std::string typed_list_;  // the typed list as the model reads it, edits applied
  bool list_ends_ = true;
  std::vector<ListPass> passes_;
  double started_ = 0;
  int list_fd_ = -1;    // the stream's writing end
  int list_read_ = -1;  // a pipe's reading end, which the program opens by name
  std::size_t chunk_ = 0;
  double next_due_ = 0;
  std::size_t offset_ = 0;
  std::string pending_;
  int message_fd_ = -1;
  std::string message_;
  double stall_until_ = 0;
  int second_signal_ = 0;
  int stalled_writes_ = 0;
  long quick_stops_ = 0;
  bool stopped_in_end_ = false;
  termios expected_end_ = {};  // the settings the end must leave
  std::unique_ptr<PtySession> pty_;
  SessionReport report_;
  termios raw_settings_ = {};
  double last_write_ = 0;
  double list_moved_ = 0;  // the last chunk of the stream taken, or its close
  bool open_key_ = false;
  bool abandoned_ = false;
  Ending ending_ = Ending::kNone;
  int ending_signal_ = 0;
  double end_sent_ = 0;
  std::size_t gap_from_ = std::string_view::npos;
  std::string other_message_;  // written by another program in a stall
};

}  // namespace velmarot::sessionfuzz::run
