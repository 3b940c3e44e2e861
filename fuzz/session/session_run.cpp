// SPDX-License-Identifier: MIT
#include "session_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "key_table.h"
#include "output_vocabulary.h"
#include "background_job.h"
#include "private_root.h"
#include "proc_state.h"
#include "pty_session.h"
#include "session_model.h"
#include "sync_filter.h"

namespace velmarot::sessionfuzz {
namespace {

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

std::string LauncherPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) throw std::runtime_error("readlink /proc/self/exe");
  return std::string(path, static_cast<std::size_t>(n));
}

std::string Numbers(const std::vector<int>& signals) {
  std::string out;
  for (const int s : signals) out += (out.empty() ? "" : ",") + std::to_string(s);
  return out.empty() ? "-" : out;
}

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
      : case_(session),
        around_(session.around),
        model_(session.settings.erase),
        typed_(!session.around.typed_lines.empty()) {
    for (const std::string& keys : around_.typed_lines) {
      typed_list_ += EditedLine(keys.substr(0, keys.size() - 1), session.settings.erase) + "\r\n";
    }
    const std::string& list = typed_ ? typed_list_ : session.list;
    const bool stream = !around_.chunks.empty() || around_.list_stalls;
    if (stream && around_.list_stalls) {
      std::size_t given = 0;
      for (const Chunk& c : around_.chunks) given += c.bytes;
      const std::string_view prefix = std::string_view(list).substr(0, given);
      list_ends_ = prefix.find('\x1a') != std::string_view::npos;
      passes_ = list_ends_ ? ScanPasses(prefix) : CompletePasses(prefix);
    } else {
      passes_ = ScanPasses(list);
    }
    std::string list_path = dir_.Path("offers.lst");
    if (!stream) {
      std::ofstream(list_path, std::ios::binary) << list;
    } else if (around_.list_pipe) {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
      list_read_ = fds[0];
      list_fd_ = fds[1];
      list_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(list_read_);
    } else {
      if (mkfifo(list_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
      list_fd_ = open(list_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    if (Takes(around_.roads, Road::kMessageFifo)) {
      const std::string path = dir_.Path("Req.MSG");
      if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
      message_fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (around_.message_small) fcntl(message_fd_, F_SETPIPE_SZ, 4096);
    }
    harness::PtySessionOptions options;
    std::vector<std::string>& argv = options.child.argv;
    argv = {program};
    if (!typed_) argv.insert(argv.end(), {list_path, dir_.path(), kRecipient, kServer});
    std::string flags;
    if (Takes(around_.roads, Road::kFullStdout)) flags += 'o';
    if (typed_) flags += 'r';
    if (around_.closed_stream >= 0) flags += static_cast<char>('0' + around_.closed_stream);
    if (Takes(around_.roads, Road::kTostop)) flags += 'b';
    if (Takes(around_.roads, Road::kRefusedFork)) flags += 'f';
    if (!flags.empty() || !around_.ignored.empty() || !around_.blocked.empty()) {
      argv.insert(argv.begin(),
                          {LauncherPath(), "--launch", Numbers(around_.ignored),
                           Numbers(around_.blocked), flags.empty() ? "-" : flags, "--"});
    }
    options.child.directory = dir_.path();
    // A terminal that never answers the program's questions, keeps no
    // scrollback, and notices every stop as a shell does.
    options.answers = false;
    options.scrollback = harness::ScrollOff::kDropped;
    options.report_stops = true;
    options.rows = session.rows;
    options.columns = session.columns;
    const bool tostop = Takes(around_.roads, Road::kTostop);
    options.settings = [&session, tostop](termios& t) {
      Apply(session.settings, t);
      if (tostop) t.c_lflag |= TOSTOP;
    };
    if (!around_.chunks.empty()) next_due_ = around_.chunks[0].delay_ms / 1000.0;
    started_ = Now();
    pty_ = std::make_unique<PtySession>(options);
    pty_->SetXoff(Takes(around_.roads, Road::kXoff));
    expected_end_ = pty_->InitialSettings();
  }

  ~SessionRunner() {
    for (int fd : {list_fd_, list_read_, message_fd_}) {
      if (fd >= 0) close(fd);
    }
  }
  SessionRunner(const SessionRunner&) = delete;
  SessionRunner& operator=(const SessionRunner&) = delete;

  SessionReport Run() {
    if (RealBackground() && Start() && (typed_ || Background())) {
      if (typed_) {
        TypedAct();
      } else {
        Act();
      }
      Finish();
    }
    pty().Stall(false);
    pty_->Drain(5);
    Service();
    Judge();
    report_.screen = pty_->screen().TrimmedScreen() + '\n';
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
      Service();
      if (done()) return true;
      if (pty().Exited()) return false;
      const double now = Now();
      const int unread = pty().UnreadInput();
      if (unread > 0 && !pty().stopped() && !pty().stalled() && !WaitsForList() &&
          !WaitsOnMessage() && now - pty().last_output() > kHangTime &&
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
          return (pty().UnreadInput() == 0 || WaitsForList() || WaitsOnMessage()) &&
                 now - pty().last_output() > kQuietTime && now - last_write_ > kQuietTime;
        },
        60);
    if (!quiet && !pty().Exited() && !pty().killed()) HangFound("output for 60 s without settling");
  }

  // A key begun waits for the escape time: the program must have seen it
  // run out before anything more is typed, or the model would not know how
  // the bytes were cut.
  // While the program waits for the list it reads no keys: the begun key
  // then waits unread, and what is typed next would join it. It is given
  // the time a stream takes to be read; a key still unread after that may
  // be read with what follows, so the model no longer knows the answers.
  void Settle() {
    if (!open_key_) return;
    WaitQuiet();
    if (pty().UnreadInput() > 0) {
      WaitUntil(
          [&] {
            return pty().UnreadInput() == 0 && Now() - pty().last_output() > kQuietTime &&
                   Now() - last_write_ > kQuietTime;
          },
          kHangTime);
    }
    const bool unread = pty().UnreadInput() > 0;
    if (!unread && (!AwayFromKeys() || WaitUntil([&] { return InKeyWait(); }, kHangTime))) {
      model_.TimeOut();
    } else if (!pty().Exited()) {
      model_.LoseTrack();
    }
    open_key_ = false;
  }

  // The program may hold a begun key read with the one before it while it
  // waits for the list or for Req.MSG's reader: the escape time runs only
  // at its next key read, and what is typed meanwhile joins the key.
  bool AwayFromKeys() const { return WaitsForList() || WaitsOnMessage(); }

  // Asleep in a read of the terminal: its key decoder holds no begun key
  // then (one is waited out in a poll for the escape time, not a read).
  bool InKeyWait() const { return harness::ReadsATerminal(pty_->pid()); }

  void Type(std::string_view bytes) {
    Settle();
    if (pty().Exited()) return;
    pty().Type(bytes);
    last_write_ = Now();
    open_key_ = model_.Type(bytes);
    report_.timing_sensitive = report_.timing_sensitive || open_key_;
  }

  // Whether the keys typed so far end the dialogue, a key begun included.
  bool DialogueOver() const {
    AnswerModel settled = model_;
    if (open_key_) settled.TimeOut();
    return Predict(passes_, settled.answers(), list_ends_).end != Prediction::End::kWaiting;
  }

  // The stream is still being written, or stalls for good: keys can wait
  // unread while the program waits for the list.
  bool WaitsForList() const {
    return list_fd_ >= 0 && (chunk_ < around_.chunks.size() || around_.list_stalls);
  }

  // Writes the list's chunks when they are due, reads Req.MSG's FIFO, ends
  // a terminal stall whose time is up.
  void Service() {
    const double t = Now() - started_;
    const std::string& list = typed_ ? typed_list_ : case_.list;
    while (list_fd_ >= 0 && chunk_ < around_.chunks.size()) {
      if (pending_.empty()) {
        if (t < next_due_) break;
        const Chunk& c = around_.chunks[chunk_];
        pending_ = list.substr(std::min(offset_, list.size()), c.bytes);
        offset_ += c.bytes;
      }
      // A write past the list's end (a kept session's list shorter than its
      // writes) gives nothing, and the next one is due all the same.
      if (!pending_.empty()) {
        const ssize_t n = write(list_fd_, pending_.data(), pending_.size());
        if (n <= 0) break;
        list_moved_ = Now();
        pending_.erase(0, static_cast<std::size_t>(n));
        if (!pending_.empty()) break;
      }
      if (++chunk_ < around_.chunks.size())
        next_due_ = t + around_.chunks[chunk_].delay_ms / 1000.0;
    }
    if (list_fd_ >= 0 && chunk_ == around_.chunks.size() && pending_.empty() &&
        !around_.list_stalls) {
      // Closed once the program has read it all: the list's end.
      int unread = 0;
      ioctl(list_read_ >= 0 ? list_read_ : list_fd_, FIONREAD, &unread);
      if (unread == 0) {
        close(list_fd_);
        list_fd_ = -1;
        list_moved_ = Now();
      }
    }
    if (message_fd_ >= 0 &&
        (around_.message_stall_ms < 0 || t < around_.message_stall_ms / 1000.0)) {
      char buffer[65536];
      for (ssize_t n; (n = read(message_fd_, buffer, sizeof buffer)) > 0;) {
        message_.append(buffer, static_cast<std::size_t>(n));
      }
    }
    if (pty_ && pty().stalled() && Now() > stall_until_) pty().Stall(false);
  }

  // The program waits in a write (the terminal takes no output).
  bool InWrite() const { return WriteTarget() != nullptr; }

  // What the program waits to write to, by /proc: its descriptor's link
  // ("/dev/pts/N", ".../Req.MSG"); nullptr when it is not in a write.
  std::unique_ptr<std::string> WriteTarget() const {
    bool in_write = false;
    std::string target = harness::WriteTarget(pty_->pid(), &in_write);
    return in_write ? std::make_unique<std::string>(std::move(target)) : nullptr;
  }

  // The read() calls the program has finished so far; -1 when unknown.
  long ReadsDone() const { return harness::ReadCallsDone(pty_->pid()); }

  // The program sleeps in read() with the terminal canonical, all typed
  // so far taken, and has finished a read since `reads`: it waits for the
  // next list line, not still in the read that takes the last one. Typed
  // any earlier, a line could come while the program's own settings are
  // back between two lines, and be taken unedited.
  bool WaitsForTypedLine(long reads) const {
    if ((pty_->Settings().c_lflag & ICANON) == 0 || pty_->UnreadInput() != 0) return false;
    if (reads >= 0 && ReadsDone() <= reads) return false;
    return harness::SystemCallNow(pty_->pid()) == SYS_read;
  }

  // Req.MSG's FIFO is no longer read and the program waits to write to it:
  // it can neither read keys nor take the terminal back until the end.
  bool WaitsOnMessage() const {
    if (message_fd_ < 0 || around_.message_stall_ms < 0 || !pty_ || pty_->Exited()) return false;
    const std::unique_ptr<std::string> target = WriteTarget();
    return target != nullptr && target->size() >= 7 &&
           target->compare(target->size() - 7, 7, "Req.MSG") == 0;
  }

  // Started as a background job from a shell: the program draws its first
  // screen over the shell's lines and stops at its first key read
  // (SIGTTIN); the shell reports the stop and the user types fg.
  bool Background() {
    if (!Takes(around_.roads, Road::kBackground)) return true;
    return StopAndContinue(SIGTTIN, nullptr);
  }

  // Started as a background job on a terminal with tostop: the program
  // stops at its first write to the terminal (or read of it), as every
  // background job does, and never spins on the refused write; the shell
  // reports the stop and the user types fg. A program that ends before it
  // writes anything is judged as it ends.
  bool RealBackground() {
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
    const pid_t holder = children.empty() ? 0 : children.front();
    if (holder > 0) kill(holder, SIGUSR1);
    WaitUntil([&] { return holder <= 0 || kill(holder, 0) != 0 || ProcessState(holder) == 'Z'; },
              kHangTime);
    pty().Continue();
    return true;
  }

  // The state letter of /proc/PID/stat ('T' stopped); '?' when gone.
  char ProcessState(pid_t pid = 0) const {
    const char state = harness::StateOf(pid > 0 ? pid : pty_->pid());
    return state == '\0' ? '?' : state;
  }

  // What others wrote while the program was stopped is gone once it has
  // taken the terminal back and settled.
  void CheckRedrawn(const std::string& after) {
    const bool judged = Takes(around_.roads, Road::kStops) ||
                        Takes(around_.roads, Road::kBackground) ||
                        Takes(around_.roads, Road::kStty);
    if (!judged || typed_ || ending_ != Ending::kNone || pty().stalled() || pty().Exited())
      return;
    WaitQuiet();
    if (pty().Exited() || pty().killed() || pty().stalled()) return;
    if (pty().screen().ShowsText(kShellMark)) {
      Add("redraw", "screen not drawn again after " + after,
          "after " + after + " the screen still shows what the shell wrote meanwhile");
    }
  }

  // Waits for the first screen: the program has the terminal then.
  bool Start() {
    const bool up = WaitUntil(
        [&] {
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

  void Act() {
    for (const Action& action : case_.actions) {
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
          stall_until_ = action.duration_ms == 0 ? 1e300 : Now() + action.duration_ms / 1000.0;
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
            if (action.signal == SIGCONT && !pty().stalled() &&
                !Retaken("SIGCONT", raw_settings_)) {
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

  // An ending action: the break, an ending signal or a hangup.
  void End(const Action& action) {
    switch (action.kind) {
      case ActionKind::kBreak:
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
        if (pty().Signal(action.signal)) {
          Ended(Ending::kSignal, action.signal, SignalName(action.signal) + " sent");
        }
        break;
    }
  }

  // While the end runs: a stop and SIGCONT, a terminal that takes no more
  // output, a second signal.
  void AfterTheEnd(const Action& action) {
    if (action.kind == ActionKind::kStop) {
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

  // Whether the keys typed so far end the dialogue over the passes of the
  // lines typed so far: until the list's end is typed, running out of
  // passes waits for more lines rather than ends.
  bool TypedOver(const std::vector<ListPass>& passes, bool list_ended) const {
    AnswerModel settled = model_;
    if (open_key_) settled.TimeOut();
    return Predict(passes, settled.answers(), list_ended).end != Prediction::End::kWaiting;
  }

  // A typed list: each line typed while the program reads the list with
  // the user's line editing, each offer answered once it holds the
  // terminal again, and Ctrl+D for the list's end.
  void TypedAct() {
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
      reads = ReadsDone();
      if (i < lines.size()) {
        pty().Type(lines[i]);
        so_far +=
            EditedLine(lines[i].substr(0, lines[i].size() - 1), case_.settings.erase) + "\r\n";
      } else {
        pty().Type(std::string(1, kEndOfTypedList));
      }
      last_write_ = Now();
      const std::vector<ListPass> done =
          i < lines.size() ? CompletePasses(so_far) : ScanPasses(so_far);
      std::size_t offers = 0;
      for (const ListPass& pass : done) offers += pass.size.offered() ? 1 : 0;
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
          Type(next < answers.size() ? answers[next++] : std::string("n"));
        }
      }
      if (TypedOver(done, i == lines.size())) return;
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
  bool Retaken(const std::string& after, const termios& old_raw) {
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
    if (pty().Exited() || WaitsOnMessage()) return false;
    Add("stop", "terminal not taken back after " + after,
        "5 s after " + after + " the terminal still has " +
            SettingsDifference(pty().Settings(), raw_settings_));
    report_.timing_sensitive = true;
    abandoned_ = true;
    pty().Kill();
    return false;
  }

  // A stop and SIGCONT; `stty` changes the settings while it is stopped.
  // During the end the program need not take the terminal back.
  bool StopAndContinue(int stop_signal, const Action* stty) {
    const bool ending = ending_ != Ending::kNone;
    const std::string name = SignalName(stop_signal);
    if (stty == nullptr && stop_signal != SIGSTOP && Takes(around_.roads, Road::kQuickContinue)) {
      return QuickContinue(stop_signal, ending);
    }
    if (!pty().Signal(stop_signal)) return false;
    const bool stopped = WaitUntil([&] { return pty().stopped(); }, kHangTime);
    if (!stopped) {
      if (pty().Exited()) return false;
      Add("stop",
          std::string("no stop on ") + name + (pty().stalled() ? " while output stalls" : ""),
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
      change(expected_end_);
      raw_settings_.c_cc[VERASE] = stty->erase;
      report_.ending += std::string(report_.ending.empty() ? "" : "; ") + "stty while stopped";
    }
    if (stopped && !ending) pty().Foreign(kShellText);
    pty().Stall(false);
    pty().Continue();
    if (ending) return true;
    if (!Retaken("SIGCONT after " + name, old_raw)) return false;
    if (stty != nullptr) model_.SetErase(stty->erase);
    if (stopped) CheckRedrawn("SIGCONT after " + name);
    return true;
  }

  // A stop signal and SIGCONT a few microseconds after it, before the
  // program can have stopped: it may stop or not, but a stop never outlives
  // its continue. Seen stopped for a second after the SIGCONT, it stays so.
  bool QuickContinue(int stop_signal, bool ending) {
    const long gap_us = ++quick_stops_ * 7 % 60;
    const std::string name = SignalName(stop_signal);
    if (!pty().Signal(stop_signal)) return false;
    const double from = Now();
    while ((Now() - from) * 1e6 < static_cast<double>(gap_us)) {
    }
    pty().Signal(SIGCONT);
    const double seen = Now();
    double stopped_since = -1;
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

  void Finish() {
    if (pty().Exited()) return;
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
            if (WaitsForList()) give_up = Now() + kEndCap;
            const double busy = std::max({pty().last_output(), last_write_, list_moved_});
            if (Now() - busy > kHangTime) {
              HangFound("no exit 5 s after the dialogue should have ended" +
                        std::string(WaitsForList() ? " (the list stream unread)" : ""));
              return true;
            }
            return Now() > give_up;
          },
          std::numeric_limits<double>::infinity());
      if (!held_by_message) {
        if (!pty().Exited() && !pty().killed()) HangFound("no exit 20 s after the dialogue ended");
        return;
      }
      pty().Signal(SIGTERM);
      Ended(Ending::kSignal, SIGTERM, "SIGTERM sent (Req.MSG's reader stalls for good)");
    }
    if (ending_ == Ending::kHangup && !stopped_in_end_) {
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
          const double quiet_since = std::max(end_sent_, pty().last_output());
          if (Now() - quiet_since > kHangTime || Now() > give_up) {
            HangFound("no exit 5 s after " + report_.ending);
            return true;
          }
          return false;
        },
        kEndCap + 1);
  }

  // The program's output with another program's message taken out: the
  // message is its own, whatever it cut into, and must have come through
  // unless the terminal hung up. Its line ends are as the settings in force
  // then made them (CR LF for LF with the user's).
  std::string WithoutOtherMessage(const PtySession& p) {
    std::string raw = p.Transcript();
    if (other_message_.empty()) return raw;
    std::size_t at = raw.find(other_message_);
    std::size_t end = at == std::string::npos ? at : at + other_message_.size();
    if (at == std::string::npos) {
      const std::string text = other_message_.substr(2, other_message_.size() - 4);
      at = raw.find(text);
      end = at == std::string::npos ? at : at + text.size();
      const auto line_end = [&](std::size_t i) { return raw[i] == '\r' || raw[i] == '\n'; };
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

  void Judge() {
    const PtySession& p = *pty_;
    if (!p.Errors().empty()) {
      const std::string& e = p.Errors();
      const bool sanitizer =
          e.find("Sanitizer") != std::string::npos || e.find("runtime error:") != std::string::npos;
      std::string first = e.substr(0, e.find('\n'));
      const std::size_t summary = e.find("SUMMARY: ");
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
    const bool unsynced = refused_fork && p.TermSignal() == 0 && p.ExitCode() == 160 &&
                          (p.Output() == kNoSync || around_.closed_stream == 1 ||
                           Takes(around_.roads, Road::kFullStdout));

    if (ending_ == Ending::kNone && report_.ending.empty()) report_.ending = "dialogue over";
    // Keys typed last may or may not have been settled: the longer reading
    // bounds what can have been ordered.
    if (open_key_) model_.TimeOut();
    const Prediction predicted = Predict(passes_, model_.answers(), list_ends_);
    const int exit_code = unsynced ? (ending_ != Ending::kNone                    ? 255
                                      : predicted.end == Prediction::End::kNormal ? 0
                                                                                  : 160)
                                   : p.ExitCode();
    const bool natural_end = (predicted.end == Prediction::End::kNormal && exit_code == 0) ||
                             (predicted.end == Prediction::End::kOverflow && exit_code == 205);
    const bool core = ending_ == Ending::kSignal && IsCoreSignal(ending_signal_);
    bool handled = false;
    if (ending_ != Ending::kNone) {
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
        Add("exit", std::to_string(p.ExitCode()) + " after " + EndWords(),
            "exit code " + std::to_string(p.ExitCode()) + " after " + EndWords() + "; expected " +
                expected);
      }
    }

    if (!p.hung_up() && !SameSettings(p.Settings(), expected_end_)) {
      const bool changed = !SameSettings(expected_end_, p.InitialSettings());
      Add("settings",
          std::string(changed ? "not the ones changed while stopped" : "not given back") +
              " after " + EndWords(),
          "settings at the end differ: " + SettingsDifference(p.Settings(), expected_end_));
    }
    if (!model_.modelled()) return;  // a write the key table does not name: answers unknown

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
    const std::string_view shown = unsynced ? std::string_view() : std::string_view(out);
    if (!unread_stdout && (status_ok && natural_end && exit_code == 205 ? !IsOverflowReport(shown)
                                                                        : !shown.empty())) {
      Add("stdout", "unexpected after " + EndWords(), "standard output " + Quoted(out));
    }
  }

  // Req.MSG against the model: exactly after a normal end; after a run
  // error at most one buffer short; after an end by the break or a signal
  // the header and whole lines; otherwise a prefix. Returns its size.
  std::size_t JudgeMessage(const Prediction& predicted, bool normal, bool run_error, bool ended,
                           bool message_stalls) {
    bool present = message_fd_ >= 0;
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
      message_ok = full.compare(0, message.size(), message) == 0;
    } else if (normal) {
      rule = "exactly";
      message_ok = present && message == full;
    } else if (run_error) {
      // What of the last lines a run error leaves in the file is open: at
      // most one buffer's worth may be missing.
      rule = "a prefix of, at most 127 bytes short of,";
      message_ok = present && full.compare(0, message.size(), message) == 0 &&
                   message.size() + 127 >= full.size();
    } else if (ended) {
      rule = "the header and whole ordered lines of";
      std::vector<std::string> lines;
      message_ok = present && message == header;
      for (std::size_t i = 0; i < predicted.lines.size() && !message_ok; ++i) {
        lines.push_back(predicted.lines[i]);
        message_ok = message == MessageBytes(recipient, server, lines);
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
    return message.size();
  }

  std::string EndWords() const {
    return ending_ == Ending::kNone ? std::string("the dialogue") : report_.ending;
  }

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

std::vector<int> SignalNumbers(const char* text) {
  std::vector<int> out;
  if (std::string_view(text) == "-") return out;
  for (const char* at = text; *at != 0;) {
    char* end = nullptr;
    out.push_back(static_cast<int>(std::strtol(at, &end, 10)));
    at = *end == ',' ? end + 1 : end;
    if (end == at && *at != 0) break;
  }
  return out;
}

// Fills a pipe to the brim and makes it the standard output; its reading
// end stays open and unread, so that every write waits.
bool FullStandardOutput() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const char block[4096] = {};
  while (write(fds[1], block, sizeof block) > 0) {
  }
  while (write(fds[1], block, 1) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  if (dup2(fds[1], STDOUT_FILENO) < 0) return false;
  close(fds[1]);
  return true;
}

// A mount namespace of the program's own whose root is ./root, with the
// machine's top-level folders bound into it: what the program writes to
// "/" lands in ./root and nowhere else.
bool PrivateRoot() {
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return false;
  return harness::EnterPrivateRoot(std::string(cwd) + "/root", harness::RootTmp::kShown).empty();
}

// Makes the caller a background job of its terminal, as a shell's `&`.
bool BecomeBackgroundJob() {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  const bool set = harness::BecomeBackgroundJob(tty);
  close(tty);
  return set;
}

}  // namespace

SessionReport RunSession(const SessionCase& session, const std::string& program) {
  return SessionRunner(session, program).Run();
}

int Launch(int argc, char** argv) {
  if (argc < 7 || std::string_view(argv[5]) != "--") return 126;
  for (const int s : SignalNumbers(argv[2])) signal(s, SIG_IGN);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int s : SignalNumbers(argv[3])) sigaddset(&blocked, s);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  const std::string_view flags = argv[4];
  if (flags.find('o') != std::string_view::npos && !FullStandardOutput()) return 126;
  for (const char fd : {'0', '1'}) {
    if (flags.find(fd) != std::string_view::npos) close(fd - '0');
  }
  if (flags.find('b') != std::string_view::npos && !BecomeBackgroundJob()) return 126;
  // Opened before the root changes: the program may live where the new root
  // does not show (under /tmp).
  const int program = open(argv[6], O_PATH | O_CLOEXEC);
  if (program < 0) return 127;
  // Never go on without the namespace: the program would write /Req.MSG.
  if (flags.find('r') != std::string_view::npos && !PrivateRoot()) return 126;
  if (flags.find('f') != std::string_view::npos && !harness::FilterSyncsAndForks(harness::SyncAnswer::kStall, true)) return 126;
  fexecve(program, argv + 6, environ);
  return 127;
}

}  // namespace velmarot::sessionfuzz
