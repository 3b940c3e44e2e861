// SPDX-License-Identifier: MIT
#include "case_generator.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "key_table.h"

namespace velmarot::sessionfuzz {
namespace {

// The writes cut or lengthened so that together they are `size` bytes: the
// last ones dropped or shortened, or one more write for the rest.
void FitChunks(std::size_t size, std::vector<Chunk>& chunks) {
  std::size_t given = 0;
  std::size_t kept = 0;
  while (kept < chunks.size() && given + chunks[kept].bytes <= size) given += chunks[kept++].bytes;
  if (kept < chunks.size()) {
    chunks[kept].bytes = size - given;
    chunks.resize(chunks[kept].bytes == 0 ? kept : kept + 1);
  } else if (given < size) {
    chunks.push_back({0, size - given});
  }
}

using Rng = std::mt19937_64;

int Uniform(Rng& rng, int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(rng);
}
bool Chance(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
template <typename T>
const T& Pick(Rng& rng, const std::vector<T>& from) {
  return from[static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(from.size()) - 1))];
}

// --- the list ---

std::string Printable(Rng& rng, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += Byte(Uniform(rng, 0x20, 0x7E));
  return text;
}

// Any bytes, with the ones that mean something to a line file or a terminal
// more often than chance would give them.
std::string AnyBytes(Rng& rng, int length) {
  static const std::vector<std::string> kSpecial = {
      "\x1b", "\x1b[2J",  "\x1b[31m",     "\t",   "\b", "\a",   "\x7f", std::string(1, '\0'),
      "\x9b", "\xc3\xa4", "\xe2\x82\xac", "\xff", "\n", "\x0c", "\x0e", "\x1b]0;x\a"};
  std::string text;
  while (static_cast<int>(text.size()) < length) {
    if (Chance(rng, 0.2)) {
      text += Pick(rng, kSpecial);
    } else {
      int b = Uniform(rng, 0, 255);
      if (b == 0x0D || b == 0x1A) b = 'x';  // line ends and the end mark come on purpose only
      text += Byte(b);
    }
  }
  return text;
}

std::string SizeText(Rng& rng) {
  static const std::vector<std::string> kForms = {
      "1.5E3", "1e$A",   "  123456", ".5",    "5.",   "1500.000", "+7",  "-.",
      "1E-$3", "0E38",   "1E0003",   "99951", "1250", "1050",     "150", "2E2",
      "1E-39", "0.0005", "12.34e2",  "$10",   "1e10", "99949"};
  static const std::vector<std::string> kHuge = {
      "1E38",  "1.7E38", "1.70141183460E38", "100000000000000000000000000000000000000",
      "-1E38", "9E37"};
  static const std::vector<std::string> kRefused = {
      "12 kB", "abc", "", "1,5", "1E", "\t5", "12 ", "- 5", "1E$", "2E38", "1E64", "0E39", "   "};
  const int form = Uniform(rng, 0, 99);
  if (form < 45) return std::to_string(Uniform(rng, 1, 10000000));
  if (form < 52) return "0";
  if (form < 57) return "-" + std::to_string(Uniform(rng, 1, 100000));
  if (form < 68) return Pick(rng, kForms);
  if (form < 76) return Pick(rng, kHuge);
  if (form < 81)
    return std::to_string(std::uniform_int_distribution<std::int64_t>(std::int64_t{1} << 40,
                                                                      std::int64_t{1} << 60)(rng));
  if (form < 91) return Pick(rng, kRefused);
  static const std::string kChars = "0123456789+-.eE$ABCDEFabcdef ";
  std::string text;
  for (int i = Uniform(rng, 1, 12); i > 0; --i) {
    text += kChars[static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(kChars.size()) - 1))];
  }
  return text;
}

std::string Filler(Rng& rng) {
  // Mostly seven characters, so that the value starts in column 13.
  static const std::vector<std::string> kSeven = {"st:    ", "e:     ", "       ", "xxxxxxx",
                                                  "t:\t\t   "};
  if (Chance(rng, 0.9)) return Pick(rng, kSeven);
  return Chance(rng, 0.5) ? "st:" : "";
}

std::string RequestValue(Rng& rng) {
  static const std::vector<std::string> kExt = {".ZIP", ".EXE", ".TXT", ".LZH", ""};
  const int form = Uniform(rng, 0, 9);
  if (form < 6) return Printable(rng, Uniform(rng, 1, 8)) + Pick(rng, kExt);
  if (form < 7) return "";
  if (form < 8) return " " + Printable(rng, Uniform(rng, 1, 10)) + " ";
  if (form < 9) return AnyBytes(rng, Uniform(rng, 1, 20));
  return Printable(rng, Uniform(rng, 240, 400));  // cut at 255 with the key
}

std::string OtherLine(Rng& rng) {
  const int form = Uniform(rng, 0, 19);
  if (form < 6) return "Datei:      " + Printable(rng, Uniform(rng, 1, 12));
  if (form < 9) return "            " + Printable(rng, Uniform(rng, 0, 60));
  if (form < 11) return "";
  if (form < 12) return "----";
  if (form < 13) return Chance(rng, 0.5) ? "reque" + Filler(rng) + "lower.case" : " Reque  x";
  if (form < 14) return Chance(rng, 0.5) ? "Laeng" : "Reque   short";
  if (form < 16) return AnyBytes(rng, Uniform(rng, 1, 80));
  if (form < 18) return Printable(rng, Uniform(rng, 256, 700));
  return AnyBytes(rng, Uniform(rng, 256, 600));
}

std::string GenerateList(Rng& rng) {
  if (Chance(rng, 0.03)) return AnyBytes(rng, Uniform(rng, 0, 3000));
  const int style = Uniform(rng, 0, 99);
  auto line_end = [&] {
    if (style < 85) return std::string("\r\n");
    if (style < 90) return std::string("\n");
    if (style < 95) return std::string("\r");
    static const std::vector<std::string> kEnds = {"\r\n", "\r", "\n", "\r\r\n", "\r\n\n"};
    return Pick(rng, kEnds);
  };
  const int shape = Uniform(rng, 0, 9);
  const int entries = shape < 6   ? Uniform(rng, 0, 8)
                      : shape < 9 ? Uniform(rng, 9, 40)
                                  : Uniform(rng, 41, 300);
  std::string list;
  for (int e = 0; e < entries; ++e) {
    std::vector<std::string> lines;
    for (int i = Uniform(rng, 0, 4); i > 0; --i) lines.push_back(OtherLine(rng));
    if (Chance(rng, 0.85)) lines.push_back("Reque" + Filler(rng) + RequestValue(rng));
    if (Chance(rng, 0.85)) lines.push_back("Laeng" + Filler(rng) + SizeText(rng));
    if (Chance(rng, 0.1)) lines.push_back("Laeng" + Filler(rng) + SizeText(rng));
    std::shuffle(lines.begin(), lines.end(), rng);
    const bool last = e + 1 == entries;
    if (!last || Chance(rng, 0.5)) {
      lines.push_back(Chance(rng, 0.9) ? "-----" + std::string(Uniform(rng, 0, 55), '-')
                                       : "-----" + Printable(rng, Uniform(rng, 1, 10)));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      list += lines[i];
      if (!last || i + 1 < lines.size() || Chance(rng, 0.7)) list += line_end();
    }
  }
  if (Chance(rng, 0.03) && !list.empty()) {
    list.insert(static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(list.size()))), "\x1a");
  }
  return list;
}

// --- the keys ---

std::string RandomKey(Rng& rng) {
  const int form = Uniform(rng, 0, 99);
  if (form < 50) {
    // Mostly orders, so that the file fills; Q seldom, as it ends the run.
    const int answer = Uniform(rng, 0, 99);
    if (answer < 60) return "j";
    if (answer < 68) return "J";
    if (answer < 93) return "n";
    if (answer < 96) return "N";
    return answer < 98 ? "q" : "Q";
  }
  if (form < 56) return std::string(1, Byte(Uniform(rng, 0x20, 0x7E)));
  if (form < 62) {
    int b = Uniform(rng, 0, 0x1F);
    if (b == 0x1C) b = 0x1D;  // Ctrl+\ is the break, an action of its own
    if (b == 0x1B) b = 0x1A;  // ESC alone is one of the table's writes
    return std::string(1, Byte(b));
  }
  if (form < 64) return Chance(rng, 0.5) ? "\x7f" : "\b";
  // Everything else the key table names: keys, Alt keys, characters, bytes
  // that start none, unknown sequences and begun ones.
  return Pick(rng, TableWrites());
}

int RandomDelay(Rng& rng) {
  const int form = Uniform(rng, 0, 99);
  if (form < 40) return Uniform(rng, 0, 20);
  if (form < 80) return Uniform(rng, 20, 200);
  if (form < 95) return Uniform(rng, 200, 800);
  return Uniform(rng, 1000, 2000);
}

// Signals that end the run as the break does, or as a termination does.
const std::vector<int>& EndingSignals() {
  static const std::vector<int> kSignals = {
      SIGINT,    SIGQUIT, SIGTERM,   SIGHUP,   SIGUSR1,      SIGUSR2,      SIGALRM,      SIGPWR,
      SIGVTALRM, SIGPROF, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMIN + 5, SIGRTMAX - 1, SIGRTMAX};
  return kSignals;
}
const std::vector<int>& CoreSignals() {
  static const std::vector<int> kSignals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                            SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};
  return kSignals;
}

Action EndingAction(Rng& rng) {
  Action action;
  action.delay_ms = RandomDelay(rng);
  const int form = Uniform(rng, 0, 99);
  if (form < 15) {
    action.kind = ActionKind::kBreak;
  } else if (form < 20) {
    action.kind = ActionKind::kHangup;
  } else if (form < 75) {
    action.kind = ActionKind::kSignal;
    action.signal = Pick(rng, EndingSignals());
  } else {
    action.kind = ActionKind::kSignal;
    action.signal = Pick(rng, CoreSignals());
  }
  return action;
}

Action GoingOnAction(Rng& rng, std::size_t& typed) {
  Action action;
  action.delay_ms = RandomDelay(rng);
  const int form = Uniform(rng, 0, 99);
  if (form < 84 && typed < 2000) {
    action.bytes = RandomKey(rng);
    typed += action.bytes.size();
  } else if (form < 92) {
    action.kind = ActionKind::kResize;
    action.rows = Uniform(rng, 1, 100);
    action.columns = Uniform(rng, 1, 300);
  } else if (form < 97) {
    action.kind = ActionKind::kStop;
    static const std::vector<int> kStops = {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP};
    action.signal = Pick(rng, kStops);
  } else {
    action.kind = ActionKind::kSignal;
    action.signal = Chance(rng, 0.5) ? SIGCONT : SIGWINCH;
  }
  return action;
}

// --- the roads ---

// Entries enough, with lines long enough, that a terminal which takes no
// output makes the program wait in its write.
std::string BigList(Rng& rng) {
  std::string list;
  for (int e = Uniform(rng, 200, 300); e > 0; --e) {
    list += "Request:    " + Printable(rng, Uniform(rng, 100, 240)) +
            "\r\nLaenge:     " + std::to_string(Uniform(rng, 1, 100000)) + "\r\n-----\r\n";
  }
  return list;
}

// One list line as typed: now and then a wrong character taken back with
// the erase character, a word taken back with word erase, or a false start
// killed whole.
std::string TypedKeystrokes(Rng& rng, const std::string& line, std::uint8_t erase) {
  std::string keys;
  if (Chance(rng, 0.15)) keys += Printable(rng, Uniform(rng, 1, 8)) + "\x15";
  for (const char c : line) {
    if (Chance(rng, 0.06)) keys += Printable(rng, 1) + static_cast<char>(erase);
    if (Chance(rng, 0.03)) keys += " junk\x17" + std::string(1, static_cast<char>(erase));
    keys += c;
  }
  if (Chance(rng, 0.1)) keys += "xy" + std::string(2, static_cast<char>(erase));
  return keys + "\r";
}

std::vector<std::string> TypedList(Rng& rng, std::uint8_t erase) {
  std::vector<std::string> lines;
  for (int e = Uniform(rng, 1, 6); e > 0; --e) {
    std::string value;
    for (int i = Uniform(rng, 1, 12); i > 0; --i) value += Byte(Uniform(rng, 0x21, 0x7E));
    const std::vector<std::string> entry = {
        "Reque" + Filler(rng) + value,
        "Laeng" + Filler(rng) + (Chance(rng, 0.85) ? std::to_string(Uniform(rng, 1, 100000)) : "x"),
        "-----"};
    for (const std::string& line : entry) {
      if (e == 1 && line == "-----" && Chance(rng, 0.5)) break;  // the list may end without one
      lines.push_back(TypedKeystrokes(rng, line, erase));
    }
  }
  return lines;
}

bool IsEnding(const Action& a) {
  return a.kind == ActionKind::kBreak || a.kind == ActionKind::kHangup ||
         (a.kind == ActionKind::kSignal && a.signal != SIGCONT && a.signal != SIGWINCH);
}

std::size_t EndingAt(const std::vector<Action>& actions) {
  for (std::size_t i = 0; i < actions.size(); ++i) {
    if (IsEnding(actions[i])) return i;
  }
  return actions.size();
}

Action StopAction(Rng& rng) {
  Action a;
  a.delay_ms = RandomDelay(rng);
  a.kind = ActionKind::kStop;
  static const std::vector<int> kStops = {SIGTSTP, SIGTTIN, SIGTTOU, SIGSTOP};
  a.signal = Pick(rng, kStops);
  return a;
}

void InsertAt(Rng& rng, std::vector<Action>& actions, std::size_t up_to, const Action& a) {
  const auto at = static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(up_to)));
  actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(at), a);
}

void ActionRoads(Rng& rng, SessionCase& session, const std::function<bool(Road, double)>& take) {
  std::vector<Action>& actions = session.actions;
  if (take(Road::kStops, 0.3)) {
    for (int i = Uniform(rng, 1, 3); i > 0; --i)
      InsertAt(rng, actions, EndingAt(actions), StopAction(rng));
    // One during the end too.
    if (EndingAt(actions) < actions.size()) {
      Action stop = StopAction(rng);
      stop.delay_ms = Uniform(rng, 0, 300);
      actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(EndingAt(actions)) + 1, stop);
    }
  }
  if (take(Road::kStty, 0.25)) {
    for (int i = Uniform(rng, 1, 2); i > 0; --i) {
      Action a = StopAction(rng);
      a.kind = ActionKind::kStty;
      if (a.signal == SIGSTOP) a.signal = SIGTSTP;
      a.erase = Chance(rng, 0.8)
                    ? static_cast<std::uint8_t>(session.settings.erase == 0x7F ? 0x08 : 0x7F)
                    : session.settings.erase;
      InsertAt(rng, actions, EndingAt(actions), a);
    }
  }
  if (take(Road::kQuickContinue, 0.3)) {
    for (int i = Uniform(rng, 1, 3); i > 0; --i) {
      Action stop = StopAction(rng);
      if (stop.signal == SIGSTOP) stop.signal = SIGTSTP;
      InsertAt(rng, actions, EndingAt(actions), stop);
    }
  }
  // Output stopped by flow control is a stall of its own kind.
  const bool xoff = take(Road::kXoff, 0.15);
  const bool stall = take(Road::kStall, 0.3) || xoff;
  if (stall) {
    take(Road::kOtherWriter, 0.5);
    if (Chance(rng, 0.5)) session.list = BigList(rng);
    Action a;
    a.kind = ActionKind::kStall;
    a.delay_ms = RandomDelay(rng);
    a.duration_ms = Chance(rng, 0.3) ? 0 : Uniform(rng, 300, 2500);
    for (int i = Uniform(rng, 0, 250); i > 0; --i) a.bytes += Chance(rng, 0.8) ? 'n' : 'j';
    std::size_t at = static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(EndingAt(actions))));
    actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(at), a);
    // Inside the stall: a stop, the break, a signal or a hangup, or nothing.
    const int inside = Uniform(rng, 0, 9);
    Action next = inside < 4 ? StopAction(rng) : EndingAction(rng);
    next.delay_ms = Uniform(rng, 0, 200);
    if (inside < 8) actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(at) + 1, next);
    if (a.duration_ms == 0) {
      // A stall for good ends only with the program: an ending comes in it.
      if (inside < 4 || inside >= 8) {
        Action ending = EndingAction(rng);
        ending.delay_ms = Uniform(rng, 0, 300);
        actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(at) + (inside < 8 ? 2 : 1),
                       ending);
      }
      actions.resize(EndingAt(actions) + 1);
    }
  }
  if (take(Road::kSecondSignal, 0.3)) {
    if (EndingAt(actions) == actions.size()) actions.push_back(EndingAction(rng));
    const std::size_t end = EndingAt(actions);
    actions.resize(end + 1);
    if (!stall && Chance(rng, 0.5)) {
      // A terminal that takes no output keeps the end waiting.
      Action hold;
      hold.kind = ActionKind::kStall;
      hold.delay_ms = Uniform(rng, 0, 100);
      actions.insert(actions.begin() + static_cast<std::ptrdiff_t>(end), hold);
    }
    Action second;
    second.kind = ActionKind::kSecond;
    second.delay_ms = Uniform(rng, 0, 300);
    second.signal = Chance(rng, 0.6) ? Pick(rng, CoreSignals()) : Pick(rng, EndingSignals());
    actions.push_back(second);
  }
}

void StartRoads(Rng& rng, SessionCase& session, const std::function<bool(Road, double)>& take) {
  Surroundings& around = session.around;
  if (take(Road::kTypedList, 0.15)) {
    session.settings.canonical = true;
    session.settings.echo = true;
    session.settings.interrupt = 0x03;
    around.typed_lines = TypedList(rng, session.settings.erase);
    session.list.clear();
    if (EndingAt(session.actions) < session.actions.size()) {
      around.typed_end_after = Uniform(rng, 0, static_cast<int>(around.typed_lines.size()));
    }
  } else if (!session.list.empty() && take(Road::kStream, 0.3)) {
    around.list_pipe = Chance(rng, 0.5);
    std::size_t left = session.list.size();
    if (Chance(rng, 0.5)) {
      around.list_stalls = true;
      left = static_cast<std::size_t>(Uniform(rng, 0, static_cast<int>(left)));
    }
    while (left > 0) {
      Chunk c;
      c.delay_ms = Chance(rng, 0.5) ? Uniform(rng, 0, 20) : Uniform(rng, 20, 600);
      c.bytes = std::min(left, static_cast<std::size_t>(Chance(rng, 0.5) ? Uniform(rng, 1, 16)
                                                                         : Uniform(rng, 1, 4000)));
      left -= c.bytes;
      around.chunks.push_back(c);
    }
    if (around.list_stalls && EndingAt(session.actions) == session.actions.size()) {
      session.actions.push_back(EndingAction(rng));  // the list never ends: something else must
    }
  }
  // A typed list's Req.MSG is in the program's own root, not a FIFO of ours.
  if (around.typed_lines.empty() && take(Road::kMessageFifo, 0.25)) {
    around.message_stall_ms = Chance(rng, 0.5) ? -1 : Uniform(rng, 0, 3000);
    around.message_small = Chance(rng, 0.5);
    if (around.message_stall_ms >= 0 && Chance(rng, 0.5)) {
      session.list = BigList(rng);
      // A stream that ends gives the new list whole: its writes end at its end.
      if (!around.chunks.empty() && !around.list_stalls)
        FitChunks(session.list.size(), around.chunks);
    }
  }
  if (take(Road::kStartSignals, 0.4)) {
    if (Chance(rng, 0.8)) around.ignored.push_back(SIGHUP);
    for (const int s : {SIGPIPE, SIGCHLD, SIGURG}) {
      if (Chance(rng, 0.3)) around.ignored.push_back(s);
    }
    for (const int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGWINCH, SIGCONT,
                        SIGTSTP, SIGTTOU, SIGCHLD, SIGPIPE}) {
      if (Chance(rng, 0.3) &&
          std::find(around.ignored.begin(), around.ignored.end(), s) == around.ignored.end()) {
        around.blocked.push_back(s);
      }
    }
    // With SIGHUP ignored, a hangup of the terminal must still end the run.
    const std::size_t end = EndingAt(session.actions);
    if (!around.ignored.empty() && around.ignored.front() == SIGHUP &&
        end < session.actions.size() && Chance(rng, 0.5)) {
      session.actions[end].kind = ActionKind::kHangup;
    }
    // A signal ignored at the start stays ignored: the session sends it
    // none.
    for (Action& a : session.actions) {
      if ((a.kind == ActionKind::kSignal || a.kind == ActionKind::kSecond) &&
          std::find(around.ignored.begin(), around.ignored.end(), a.signal) !=
              around.ignored.end()) {
        if (a.kind == ActionKind::kSignal) {
          a.kind = ActionKind::kHangup;
        } else {
          a.signal = SIGTERM;
        }
      }
    }
  }
  take(Road::kFullStdout, 0.15);
  take(Road::kBackground, 0.1);
  // A typed list needs its standard input, and a full one is no closed one.
  if (around.typed_lines.empty() && take(Road::kClosedStream, 0.1)) {
    around.closed_stream = Takes(around.roads, Road::kFullStdout) || Chance(rng, 0.5) ? 0 : 1;
  }
  take(Road::kTostop, 0.1);
  take(Road::kRefusedFork, 0.1);
}

}  // namespace

SessionCase GenerateCase(std::uint64_t seed, unsigned roads) {
  Rng rng(seed);
  SessionCase session;
  session.seed = seed;
  if (Chance(rng, 0.5)) {
    session.rows = Uniform(rng, 20, 60);
    session.columns = Uniform(rng, 60, 160);
  } else {
    session.rows = Uniform(rng, 1, 100);
    session.columns = Uniform(rng, 1, 300);
  }
  StartSettings& s = session.settings;
  s.echo = Chance(rng, 0.7);
  s.canonical = Chance(rng, 0.7);
  s.flow_control = Chance(rng, 0.6);
  s.output_processing = Chance(rng, 0.7);
  s.erase = Chance(rng, 0.7) ? 0x7F : 0x08;
  s.interrupt = Chance(rng, 0.6) ? 0x03 : static_cast<std::uint8_t>(Uniform(rng, 0, 255));
  session.list = GenerateList(rng);

  std::size_t typed = 0;
  const int count = Chance(rng, 0.15) ? Uniform(rng, 30, 80) : Uniform(rng, 2, 30);
  const bool burst = Chance(rng, 0.2);  // keys typed ahead, all at once
  for (int i = 0; i < count; ++i) {
    Action action = GoingOnAction(rng, typed);
    if (burst && action.kind == ActionKind::kKey) action.delay_ms = 0;
    session.actions.push_back(action);
  }
  if (Chance(rng, 0.5)) {
    // Early, half the time: a run often ends by itself before its last keys.
    const int at = Uniform(rng, 0, Chance(rng, 0.5) ? count : std::min(count, 5));
    session.actions.resize(static_cast<std::size_t>(at));
    session.actions.push_back(EndingAction(rng));
  }
  if (roads != 0) {
    // A road's own draws come from a generator of their own, so that a
    // session without roads is the same whatever roads may be taken.
    Rng road_rng(seed ^ 0x5DEECE66DULL);
    const auto take = [&](Road road, double p) {
      if (!Takes(roads, road) || !Chance(road_rng, p)) return false;
      session.around.roads |= 1U << static_cast<int>(road);
      return true;
    };
    ActionRoads(road_rng, session, take);
    StartRoads(road_rng, session, take);
  }
  return session;
}

}  // namespace velmarot::sessionfuzz
