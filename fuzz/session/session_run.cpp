// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "session_runner.h"

namespace velmarot::sessionfuzz::run {

// Prepares one fuzzed session, starts the program on a pseudo-terminal and takes it from its first
// screen to the verdict. The constructor works out the passes the model expects, opens the list
// and message channels and launches the program, through this binary's own launch mode when
// signals or streams need changing first. Run then drives it. Waiting goes through WaitUntil,
// which pumps the terminal and calls Service, so list chunks, the message FIFO and terminal stalls
// keep moving meanwhile. Type settles a key begun earlier before writing more, to keep model_ in
// step with what the program read.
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

// The file type is checked before the open because opening a FIFO for reading can block until a
// writer comes. An empty regular file also returns an empty string, so only `present` tells it
// from a missing one.
std::string ReadFile(const std::string& path, bool* present) {
  struct stat info {};
  *present = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (!*present) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string Quoted(std::string_view bytes, std::size_t limit) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    // Unsigned, so that byte 0x80 prints as \x80; a negative char would be widened to an int and
    // print as \xffffff80.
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
  // The limit counts input bytes, not escaped characters: with a limit of 2, a, LF, b gives
  // "a\n..." inside the quotes.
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
  // Control characters are compared one by one. c_cflag and the line speeds are not looked at, so
  // a difference there gives an empty result.
  for (std::size_t i = 0; i < NCCS; ++i) {
    if (now.c_cc[i] == before.c_cc[i]) continue;
    char text[64];
    std::snprintf(text, sizeof text, "c_cc[%zu] %02x (was %02x) ", i, now.c_cc[i], before.c_cc[i]);
    out += text;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

// Changes four flag bits and two control characters; everything else in `t` stays as the caller
// had it.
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
  // The head has 21 characters, so only a text of exactly 33 passes. This also keeps the substr
  // calls below in range.
  if (text.size() != kHead.size() + 9 + 3 || text.substr(0, kHead.size()) != kHead) return false;
  const std::string_view place = text.substr(kHead.size(), 9);
  for (std::size_t i = 0; i < place.size(); ++i) {
    const char c = place[i];
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    // In 0A1F:00C3 index 4 must be the colon and the other eight upper-case hex digits; 0a1f:00c3
    // is refused.
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return text.substr(kHead.size() + 9) == ".\r\n";
}

// case_ and around_ are references into `session`, which must outlive the runner. The channels are
// made before the program starts because it gets their paths or finds them in its directory.
SessionRunner::SessionRunner(const SessionCase& session, const std::string& program)
    : case_(session),
      around_(session.around),
      model_(session.settings.erase),
      typed_(!session.around.typed_lines.empty()) {
  for (const std::string& keys : around_.typed_lines) {
    // The last byte of each typed line is dropped before editing, and CR LF stands in its place in
    // the list the model reads.
    typed_list_ += EditedLine(keys.substr(0, keys.size() - 1), session.settings.erase) + "\r\n";
  }
  const std::string& list = typed_ ? typed_list_ : session.list;
  const bool stream = !around_.chunks.empty() || around_.list_stalls;
  if (stream && around_.list_stalls) {
    // A stalled stream delivers only its chunks and is never closed: chunks of 100 and 50 bytes
    // let the program see the first 150. A 0x1A among them still ends the list; without one no end
    // arrives, so only complete passes count.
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
    // The temporary stream is flushed and closed at the end of this statement, so the whole list
    // is on disk before the program starts.
    std::ofstream(list_path, std::ios::binary) << list;
  } else if (around_.list_pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2");
    list_read_ = fds[0];
    list_fd_ = fds[1];
    // Close-on-exec keeps the program from inheriting the pipe, so it opens the reading end
    // through this process's /proc entry. list_read_ must therefore stay open for as long as the
    // program may open the path.
    list_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(list_read_);
  } else {
    if (mkfifo(list_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    // Opening a FIFO for both reading and writing does not wait for the other side, and since this
    // process then counts as a reader, a write before the program opens it raises no SIGPIPE.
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
  // The launcher is put in front only when there is something for it to set. Ignored signal 1,
  // none blocked, closed stream 1 and tostop give: --launch 1 - 1b -- and then the program with
  // its own arguments.
  if (!flags.empty() || !around_.ignored.empty() || !around_.blocked.empty()) {
    argv.insert(argv.begin(), {LauncherPath(), "--launch", Numbers(around_.ignored),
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
  // Delays are in milliseconds and the clock in seconds from started_: a first delay of 250 is due
  // at 0.25.
  if (!around_.chunks.empty()) next_due_ = around_.chunks[0].delay_ms / 1000.0;
  started_ = Now();
  pty_ = std::make_unique<PtySession>(options);
  pty_->SetXoff(Takes(around_.roads, Road::kXoff));
  expected_end_ = pty_->InitialSettings();
}

// Service sets list_fd_ to -1 when it closes it, so it is not closed twice. Members go in reverse
// order of declaration after this body: pty_ before dir_, so the scratch directory is removed
// last.
SessionRunner::~SessionRunner() {
  for (int fd : {list_fd_, list_read_, message_fd_}) {
    if (fd >= 0) close(fd);
  }
}

SessionReport SessionRunner::Run() {
  // Each step runs only if the one before succeeded. A failed start skips the actions, but the
  // session is still judged below.
  if (RealBackground() && Start() && (typed_ || Background())) {
    if (typed_) {
      TypedAct();
    } else {
      Act();
    }
    Finish();
  }
  // The stall is lifted first, or the remaining output could not be drained. Service then collects
  // what is left in the message FIFO before Judge compares it.
  pty().Stall(false);
  pty_->Drain(5);
  Service();
  Judge();
  report_.screen = pty_->screen().TrimmedScreen() + '\n';
  return report_;
}

void SessionRunner::Add(const std::string& kind, const std::string& signature,
                        const std::string& detail) {
  report_.findings.push_back({kind, kind + ": " + signature, detail});
}

void SessionRunner::HangFound(const std::string& detail) {
  // The signature stops before the bracket, so hangs with 3 and with 7 unread bytes share one
  // signature while the detail keeps the count.
  Add("hang", detail.substr(0, detail.find(" (")), detail);
  report_.timing_sensitive = true;
  pty().Kill();
}

bool SessionRunner::WaitUntil(const std::function<bool()>& done, double seconds) {
  const double give_up = Now() + seconds;
  for (;;) {
    pty().Pump(10);
    Service();
    // `done` is tested before the exit, so a condition met by the program's last output still
    // counts as success.
    if (done()) return true;
    if (pty().Exited()) return false;
    const double now = Now();
    const int unread = pty().UnreadInput();
    // Silence counts as a hang only when nothing excuses it: the program is not stopped, its
    // terminal not stalled, and it waits neither for the list nor on the message FIFO. Both the
    // last output and the last typing must be over kHangTime old.
    if (unread > 0 && !pty().stopped() && !pty().stalled() && !WaitsForList() &&
        !WaitsOnMessage() && now - pty().last_output() > kHangTime &&
        now - last_write_ > kHangTime) {
      HangFound("no output for 5 s while typed bytes wait (" + std::to_string(unread) + " unread)");
      return false;
    }
    if (now > give_up) return false;
  }
}

void SessionRunner::WaitQuiet() {
  const bool quiet = WaitUntil(
      [&] {
        const double now = Now();
        return (pty().UnreadInput() == 0 || WaitsForList() || WaitsOnMessage()) &&
               now - pty().last_output() > kQuietTime && now - last_write_ > kQuietTime;
      },
      60);
  // WaitUntil may already have reported a hang and killed the program; testing killed() avoids a
  // second finding for it.
  if (!quiet && !pty().Exited() && !pty().killed()) HangFound("output for 60 s without settling");
}

void SessionRunner::Settle() {
  if (!open_key_) return;
  WaitQuiet();
  // WaitQuiet accepts unread bytes while the program waits elsewhere, so the key gets one more
  // chance to be read.
  if (pty().UnreadInput() > 0) {
    WaitUntil(
        [&] {
          return pty().UnreadInput() == 0 && Now() - pty().last_output() > kQuietTime &&
                 Now() - last_write_ > kQuietTime;
        },
        kHangTime);
  }
  const bool unread = pty().UnreadInput() > 0;
  // An empty input queue is proof enough unless the program is away from its keys; then it must
  // also be seen sleeping in a terminal read before the model may time the key out.
  if (!unread && (!AwayFromKeys() || WaitUntil([&] { return InKeyWait(); }, kHangTime))) {
    model_.TimeOut();
  } else if (!pty().Exited()) {
    model_.LoseTrack();
  }
  open_key_ = false;
}

void SessionRunner::Type(std::string_view bytes) {
  Settle();
  // Settle can wait for seconds, and the program may have ended meanwhile.
  if (pty().Exited()) return;
  pty().Type(bytes);
  last_write_ = Now();
  open_key_ = model_.Type(bytes);
  report_.timing_sensitive = report_.timing_sensitive || open_key_;
}

bool SessionRunner::DialogueOver() const {
  // A copy is timed out, so that asking leaves the real model's begun key open.
  AnswerModel settled = model_;
  if (open_key_) settled.TimeOut();
  return Predict(passes_, settled.answers(), list_ends_).end != Prediction::End::kWaiting;
}

bool SessionRunner::WaitsForList() const {
  return list_fd_ >= 0 && (chunk_ < around_.chunks.size() || around_.list_stalls);
}

void SessionRunner::Service() {
  const double t = Now() - started_;
  const std::string& list = typed_ ? typed_list_ : case_.list;
  while (list_fd_ >= 0 && chunk_ < around_.chunks.size()) {
    if (pending_.empty()) {
      if (t < next_due_) break;
      const Chunk& c = around_.chunks[chunk_];
      // offset_ advances by the full chunk size even past the end, and min keeps substr from
      // throwing. A 10-byte list with chunks of 6 and 8 gives 6 bytes, then 4, then nothing.
      pending_ = list.substr(std::min(offset_, list.size()), c.bytes);
      offset_ += c.bytes;
    }
    // A write past the list's end (a kept session's list shorter than its
    // writes) gives nothing, and the next one is due all the same.
    if (!pending_.empty()) {
      const ssize_t n = write(list_fd_, pending_.data(), pending_.size());
      // A full pipe refuses the write; the bytes stay in pending_ and the same chunk is tried
      // again at the next call.
      if (n <= 0) break;
      list_moved_ = Now();
      pending_.erase(0, static_cast<std::size_t>(n));
      if (!pending_.empty()) break;
    }
    // The next delay runs from the call that finished this chunk, not from when it was due. With a
    // delay of 0 the loop goes straight on.
    if (++chunk_ < around_.chunks.size()) next_due_ = t + around_.chunks[chunk_].delay_ms / 1000.0;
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
  // A negative stall time means the FIFO is read throughout; 1500 means it is read for the first
  // 1.5 s only, after which the program's writes can fill it and block.
  if (message_fd_ >= 0 && (around_.message_stall_ms < 0 || t < around_.message_stall_ms / 1000.0)) {
    char buffer[65536];
    for (ssize_t n; (n = read(message_fd_, buffer, sizeof buffer)) > 0;) {
      message_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  if (pty_ && pty().stalled() && Now() > stall_until_) pty().Stall(false);
}

std::unique_ptr<std::string> SessionRunner::WriteTarget() const {
  bool in_write = false;
  std::string target = harness::WriteTarget(pty_->pid(), &in_write);
  return in_write ? std::make_unique<std::string>(std::move(target)) : nullptr;
}

bool SessionRunner::WaitsForTypedLine(long reads) const {
  if ((pty_->Settings().c_lflag & ICANON) == 0 || pty_->UnreadInput() != 0) return false;
  // An unknown count of -1 fails this test too, so the answer is then no; a negative `reads` skips
  // it.
  if (reads >= 0 && ReadsDone() <= reads) return false;
  return harness::SystemCallNow(pty_->pid()) == SYS_read;
}

bool SessionRunner::WaitsOnMessage() const {
  if (message_fd_ < 0 || around_.message_stall_ms < 0 || !pty_ || pty_->Exited()) return false;
  const std::unique_ptr<std::string> target = WriteTarget();
  // The size test comes first because size() - 7 would wrap round for a shorter target.
  return target != nullptr && target->size() >= 7 &&
         target->compare(target->size() - 7, 7, "Req.MSG") == 0;
}

char SessionRunner::ProcessState(pid_t pid) const {
  const char state = harness::StateOf(pid > 0 ? pid : pty_->pid());
  return state == '\0' ? '?' : state;
}

}  // namespace velmarot::sessionfuzz::run

namespace velmarot::sessionfuzz {

SessionReport RunSession(const SessionCase& session, const std::string& program) {
  // The report is returned by value, so it outlives the temporary runner, whose scratch directory
  // is gone when this returns.
  return run::SessionRunner(session, program).Run();
}

}  // namespace velmarot::sessionfuzz
