// SPDX-License-Identifier: MIT
#include "session_run.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "output_vocabulary.h"
#include "pty_session.h"
#include "session_model.h"
#include "terminal_session.h"

namespace velmarot::sessionfuzz {
namespace {

using testing::SameSettings;

constexpr double kStartTime = 10;    // for the first screen
constexpr double kHangTime = 5;      // without output while keys wait, or after an ending signal
constexpr double kQuietTime = 0.25;  // several escape times: the program is idle
constexpr double kEndCap = 20;       // at most, after an ending event
constexpr const char* kRecipient = "Sysop";
constexpr const char* kServer = "SRV";
constexpr char kBreakKey = 0x1C;

bool IsCoreSignal(int s) {
  return s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL || s == SIGABRT ||
         s == SIGTRAP || s == SIGSYS || s == SIGXCPU;
}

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

std::string ReadFile(const std::string& path, bool* present) {
  struct stat info {};
  *present = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (!*present) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Quoted(std::string_view bytes, std::size_t limit = 200) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  if (bytes.size() > limit) out += "...";
  return out + "\"";
}

std::string SettingsDifference(const termios& now, const termios& before) {
  std::string out;
  auto flags = [&](const char* name, tcflag_t a, tcflag_t b) {
    if (a == b) return;
    char text[96];
    std::snprintf(text, sizeof text, "%s %#o (was %#o) ", name, a, b);
    out += text;
  };
  flags("c_iflag", now.c_iflag, before.c_iflag);
  flags("c_oflag", now.c_oflag, before.c_oflag);
  flags("c_lflag", now.c_lflag, before.c_lflag);
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (now.c_cc[i] == before.c_cc[i]) continue;
    char text[64];
    std::snprintf(text, sizeof text, "c_cc[%zu] %02x (was %02x) ", i, now.c_cc[i], before.c_cc[i]);
    out += text;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

void Apply(const StartSettings& s, termios& t) {
  auto set = [](tcflag_t& flags, tcflag_t bit, bool on) {
    flags = on ? (flags | bit) : (flags & ~bit);
  };
  set(t.c_lflag, ECHO, s.echo);
  set(t.c_lflag, ICANON, s.canonical);
  set(t.c_iflag, IXON, s.flow_control);
  set(t.c_oflag, OPOST, s.output_processing);
  t.c_cc[VERASE] = s.erase;
  t.c_cc[VINTR] = s.interrupt;
}

// "Runtime error 205 at SSSS:OOOO." and CR LF.
bool IsOverflowReport(std::string_view text) {
  constexpr std::string_view kHead = "Runtime error 205 at ";
  if (text.size() != kHead.size() + 9 + 3 || text.substr(0, kHead.size()) != kHead) return false;
  const std::string_view place = text.substr(kHead.size(), 9);
  for (std::size_t i = 0; i < place.size(); ++i) {
    const char c = place[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return text.substr(kHead.size() + 9) == ".\r\n";
}

enum class Ending { kNone, kBreak, kSignal, kHangup };

class SessionRunner {
 public:
  SessionRunner(const SessionCase& session, const std::string& program)
      : case_(session), model_(session.settings.erase), passes_(ScanPasses(session.list)) {
    { std::ofstream(dir_.Path("offers.lst"), std::ios::binary) << session.list; }
    PtyOptions options;
    options.argv = {program, dir_.Path("offers.lst"), dir_.path(), kRecipient, kServer};
    options.directory = dir_.path();
    options.rows = session.rows;
    options.columns = session.columns;
    options.settings = [&session](termios& t) { Apply(session.settings, t); };
    pty_ = std::make_unique<PtySession>(options);
  }

  SessionReport Run() {
    if (Start()) {
      Act();
      Finish();
    }
    pty_->Drain();
    Judge();
    report_.screen = pty_->Screen();
    return report_;
  }

 private:
  PtySession& pty() { return *pty_; }

  void Add(const std::string& kind, const std::string& signature, const std::string& detail) {
    report_.findings.push_back({kind, kind + ": " + signature, detail});
  }

  void HangFound(const std::string& detail) {
    Add("hang", detail.substr(0, detail.find(" (")), detail);
    report_.timing_sensitive = true;
    pty().Kill();
  }

  // Pumps until `done`, the exit, or `seconds`; false unless `done`. A
  // program that writes nothing for kHangTime while typed bytes wait
  // unread is hung: it is killed.
  bool WaitUntil(const std::function<bool()>& done, double seconds) {
    const double give_up = Now() + seconds;
    for (;;) {
      pty().Pump(10);
      if (done()) return true;
      if (!pty().running()) return false;
      const double now = Now();
      const int unread = pty().UnreadInput();
      if (unread > 0 && !pty().stopped() && now - pty().last_output() > kHangTime &&
          now - last_write_ > kHangTime) {
        HangFound("no output for 5 s while typed bytes wait (" + std::to_string(unread) +
                  " unread)");
        return false;
      }
      if (now > give_up) return false;
    }
  }

  // Until the program is idle: all typed bytes read, no output for a while.
  // Then every key begun has been settled by the escape time.
  void WaitQuiet() {
    const bool quiet = WaitUntil(
        [&] {
          const double now = Now();
          return pty().UnreadInput() == 0 && now - pty().last_output() > kQuietTime &&
                 now - last_write_ > kQuietTime;
        },
        60);
    if (!quiet && pty().running() && !pty().killed()) HangFound("output for 60 s without settling");
  }

  // A key begun waits for the escape time: the program must have seen it
  // run out before anything more is typed, or the model would not know how
  // the bytes were cut.
  void Settle() {
    if (!open_key_) return;
    WaitQuiet();
    model_.TimeOut();
    open_key_ = false;
  }

  void Type(std::string_view bytes) {
    Settle();
    if (!pty().running()) return;
    pty().Type(bytes);
    last_write_ = Now();
    open_key_ = model_.Type(bytes);
    report_.timing_sensitive = report_.timing_sensitive || open_key_;
  }

  // Whether the keys typed so far end the dialogue, a key begun included.
  bool DialogueOver() const {
    AnswerModel settled = model_;
    if (open_key_) settled.TimeOut();
    return Predict(passes_, settled.answers()).end != Prediction::End::kWaiting;
  }

  // Waits for the first screen: the program has the terminal then.
  bool Start() {
    const bool up =
        WaitUntil([&] { return !pty().raw().empty() && (pty().Settings().c_lflag & ICANON) == 0; },
                  kStartTime);
    if (up) {
      raw_settings_ = pty().Settings();
      return true;
    }
    if (pty().running() && !pty().killed()) {
      HangFound("no first screen (or terminal still canonical) 10 s after the start");
    }
    return false;
  }

  void Act() {
    for (const Action& action : case_.actions) {
      WaitUntil([] { return false; }, action.delay_ms / 1000.0);
      if (!pty().running()) return;
      // Bytes typed into a program that is ending come back as the
      // terminal's echo once it has given back the settings: once the model
      // has the dialogue over, or the settings are no longer the program's,
      // nothing more is typed.
      const bool typing = action.kind == ActionKind::kKey || action.kind == ActionKind::kBreak ||
                          action.kind == ActionKind::kStop;
      if (typing && (DialogueOver() || !SameSettings(pty().Settings(), raw_settings_))) continue;
      switch (action.kind) {
        case ActionKind::kKey:
          Type(action.bytes);
          break;
        case ActionKind::kBreak:
          pty().Pump(0);
          gap_from_ = pty().raw().size();
          pty().Type(std::string(1, kBreakKey));
          Ended(Ending::kBreak, SIGINT, "Ctrl+\\ typed");
          return;
        case ActionKind::kSignal:
          if (action.signal == SIGWINCH || action.signal == SIGCONT) {
            pty().Signal(action.signal);
            if (action.signal == SIGCONT && !Retaken("SIGCONT")) return;
            break;
          }
          if (pty().Signal(action.signal)) {
            Ended(Ending::kSignal, action.signal, SignalName(action.signal) + " sent");
          }
          return;
        case ActionKind::kStop:
          if (!StopAndContinue(action.signal)) return;
          break;
        case ActionKind::kResize:
          pty().Resize(action.rows, action.columns);
          break;
        case ActionKind::kHangup:
          pty().Hangup();
          Ended(Ending::kHangup, SIGHUP, "hangup");
          return;
      }
    }
  }

  void Ended(Ending how, int signal_number, const std::string& words) {
    ending_ = how;
    ending_signal_ = signal_number;
    report_.ending = words;
    end_sent_ = Now();
  }

  // After SIGCONT the program must take the terminal again before more is
  // typed; keys typed into the shell's settings would be read otherwise.
  bool Retaken(const std::string& after) {
    if (WaitUntil([&] { return SameSettings(pty().Settings(), raw_settings_); }, kHangTime)) {
      return true;
    }
    if (!pty().running()) return false;
    Add("stop", "terminal not taken back after " + after,
        "5 s after " + after + " the terminal still has " +
            SettingsDifference(pty().Settings(), raw_settings_));
    report_.timing_sensitive = true;
    abandoned_ = true;
    pty().Kill();
    return false;
  }

  bool StopAndContinue(int stop_signal) {
    const std::string name = SignalName(stop_signal);
    if (!pty().Signal(stop_signal)) return false;
    if (!WaitUntil([&] { return pty().stopped(); }, kHangTime)) {
      if (!pty().running()) return false;
      Add("stop", "no stop on " + name, "not stopped 5 s after " + name);
      report_.timing_sensitive = true;
    } else if (stop_signal != SIGSTOP && !SameSettings(pty().Settings(), pty().initial())) {
      Add("settings", "kept while stopped by " + name,
          "stopped by " + name + " with the terminal's settings not given back: " +
              SettingsDifference(pty().Settings(), pty().initial()));
    }
    pty().Continue();
    return Retaken("SIGCONT after " + name);
  }

  void Finish() {
    if (!pty().running()) return;
    if (ending_ == Ending::kNone) {
      // Answer with Q until the model says the dialogue is over.
      for (int i = 0; i < 3 && pty().running(); ++i) {
        Settle();
        if (!pty().running()) break;
        if (Predict(passes_, model_.answers()).end != Prediction::End::kWaiting) break;
        Type("q");
        WaitQuiet();
      }
      Settle();
      if (pty().running() && Predict(passes_, model_.answers()).end == Prediction::End::kWaiting) {
        pty().Signal(SIGTERM);
        Ended(Ending::kSignal, SIGTERM, "SIGTERM sent (the model still waits for a key)");
      }
    }
    if (ending_ == Ending::kNone) {
      report_.ending = "dialogue over";
      const double give_up = Now() + kEndCap;
      WaitUntil(
          [&] {
            if (Now() - pty().last_output() > kHangTime && Now() - last_write_ > kHangTime) {
              HangFound("no exit 5 s after the dialogue should have ended");
              return true;
            }
            return Now() > give_up;
          },
          kEndCap + 1);
      if (pty().running() && !pty().killed()) HangFound("no exit 20 s after the dialogue ended");
      return;
    }
    const double give_up = end_sent_ + kEndCap;
    WaitUntil(
        [&] {
          const double quiet_since = std::max(end_sent_, pty().last_output());
          if (Now() - quiet_since > kHangTime || Now() > give_up) {
            HangFound("no exit 5 s after " + report_.ending);
            return true;
          }
          return false;
        },
        kEndCap + 1);
  }

  void Judge() {
    const PtySession& p = *pty_;
    if (!p.errors().empty()) {
      const std::string& e = p.errors();
      const bool sanitizer =
          e.find("Sanitizer") != std::string::npos || e.find("runtime error:") != std::string::npos;
      std::string first = e.substr(0, e.find('\n'));
      const std::size_t summary = e.find("SUMMARY: ");
      if (summary != std::string::npos) first = e.substr(summary, e.find('\n', summary) - summary);
      Add(sanitizer ? "sanitizer" : "stderr", first.substr(0, 80) + " after " + EndWords(),
          "standard error: " + Quoted(e, 600));
    }
    if (const auto foreign = FindForeignOutput(p.raw(), gap_from_)) {
      Add("output", foreign->what,
          foreign->what + " at byte " + std::to_string(foreign->offset) + ": " +
              HexAround(p.raw(), foreign->offset));
    }
    if (p.killed() || abandoned_) return;  // a hang, reported as such

    if (ending_ == Ending::kNone && report_.ending.empty()) report_.ending = "dialogue over";
    // Keys typed last may or may not have been settled: the longer reading
    // bounds what can have been ordered.
    if (open_key_) model_.TimeOut();
    const Prediction predicted = Predict(passes_, model_.answers());
    const bool natural_end = (predicted.end == Prediction::End::kNormal && p.exit_code() == 0) ||
                             (predicted.end == Prediction::End::kOverflow && p.exit_code() == 205);
    const bool core = ending_ == Ending::kSignal && IsCoreSignal(ending_signal_);
    bool handled = false;
    if (ending_ != Ending::kNone) {
      handled = core ? p.term_signal() == ending_signal_ : p.exit_code() == 255;
    }
    const bool status_ok = natural_end || handled;
    if (!status_ok) {
      std::string expected;
      if (ending_ != Ending::kNone)
        expected = core ? "death by " + SignalName(ending_signal_) : "255";
      if (predicted.end != Prediction::End::kWaiting) {
        if (!expected.empty()) expected += " or ";
        expected += predicted.end == Prediction::End::kNormal ? "0" : "205";
      }
      if (expected.empty()) expected = "none: the model waits at a prompt";
      if (p.term_signal() != 0) {
        Add("signal", "died by " + SignalName(p.term_signal()) + " after " + EndWords(),
            "died by " + SignalName(p.term_signal()) + " after " + EndWords() + "; expected " +
                expected);
      } else {
        Add("exit", std::to_string(p.exit_code()) + " after " + EndWords(),
            "exit code " + std::to_string(p.exit_code()) + " after " + EndWords() + "; expected " +
                expected);
      }
    }

    if (!p.hung_up() && !SameSettings(p.Settings(), p.initial())) {
      Add("settings", "not given back after " + EndWords(),
          "settings at the end differ: " + SettingsDifference(p.Settings(), p.initial()));
    }

    bool present = false;
    const std::string message = ReadFile(dir_.Path("Req.MSG"), &present);
    const std::string header = MessageBytes(kRecipient, kServer, {});
    const std::string full = MessageBytes(kRecipient, kServer, predicted.lines);
    std::string rule;
    bool message_ok = false;
    if (natural_end && p.exit_code() == 0) {
      rule = "exactly";
      message_ok = present && message == full;
    } else if (natural_end) {
      // What of the last lines a run error leaves in the file is open: at
      // most one buffer's worth may be missing.
      rule = "a prefix of, at most 127 bytes short of,";
      message_ok = present && full.compare(0, message.size(), message) == 0 &&
                   message.size() + 127 >= full.size();
    } else if (handled && !core) {
      rule = "the header and whole ordered lines of";
      std::vector<std::string> lines;
      message_ok = present && message == header;
      for (std::size_t i = 0; i < predicted.lines.size() && !message_ok; ++i) {
        lines.push_back(predicted.lines[i]);
        message_ok = message == MessageBytes(kRecipient, kServer, lines);
      }
    } else {
      rule = "the header and a prefix of";
      message_ok = present && message.size() >= header.size() &&
                   full.compare(0, message.size(), message) == 0;
    }
    if (!message_ok) {
      Add("message", "not " + rule + " the model after " + EndWords(),
          "Req.MSG " + (present ? Quoted(message, 400) : std::string("absent")) + " is not " +
              rule + " " + Quoted(full, 400));
    }

    std::size_t offered = 0;
    for (const ListPass& pass : passes_) offered += SizeIsZero(pass.size) ? 0 : 1;
    report_.summary = (p.term_signal() != 0 ? "died by " + SignalName(p.term_signal())
                                            : "exit " + std::to_string(p.exit_code())) +
                      " after " + EndWords() + "; " + std::to_string(passes_.size()) + " passes, " +
                      std::to_string(offered) + " offered, " +
                      std::to_string(model_.answers().size()) + " answers typed, " +
                      std::to_string(predicted.lines.size()) + " lines ordered by the model, " +
                      "Req.MSG " + std::to_string(message.size()) + " bytes";

    const std::string& out = p.output();
    if (status_ok && natural_end && p.exit_code() == 205 ? !IsOverflowReport(out) : !out.empty()) {
      Add("stdout", "unexpected after " + EndWords(), "standard output " + Quoted(out));
    }
  }

  std::string EndWords() const {
    return ending_ == Ending::kNone ? std::string("the dialogue") : report_.ending;
  }

  ScratchDir dir_;
  const SessionCase& case_;
  AnswerModel model_;
  std::vector<ListPass> passes_;
  std::unique_ptr<PtySession> pty_;
  SessionReport report_;
  termios raw_settings_ = {};
  double last_write_ = 0;
  bool open_key_ = false;
  bool abandoned_ = false;
  Ending ending_ = Ending::kNone;
  int ending_signal_ = 0;
  double end_sent_ = 0;
  std::size_t gap_from_ = std::string_view::npos;
};

}  // namespace

SessionReport RunSession(const SessionCase& session, const std::string& program) {
  return SessionRunner(session, program).Run();
}

}  // namespace velmarot::sessionfuzz
