// SPDX-License-Identifier: MIT
#include "session_case.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>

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
char Byte(int value) { return static_cast<char>(static_cast<unsigned char>(value)); }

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

// --- the text form ---

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

bool FromHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *out += Byte(high * 16 + low);
  }
  return true;
}

const char* KindWord(ActionKind kind) {
  switch (kind) {
    case ActionKind::kKey:
      return "key";
    case ActionKind::kBreak:
      return "break";
    case ActionKind::kSignal:
      return "signal";
    case ActionKind::kStop:
      return "stop";
    case ActionKind::kResize:
      return "resize";
    case ActionKind::kHangup:
      return "hangup";
    case ActionKind::kStall:
      return "stall";
    case ActionKind::kStty:
      return "stty";
    case ActionKind::kSecond:
      return "second";
  }
  return "?";
}

const char* const kRoadNames[kRoadCount] = {
    "stream",         "message-fifo", "start-signals", "full-stdout", "stall",         "stops",
    "second-signal",  "stty",         "background",    "typed-list",  "closed-stream", "tostop",
    "quick-continue", "refused-fork", "xoff",          "other-writer"};

std::string SignalList(const std::vector<int>& signals) {
  std::string out;
  for (const int s : signals) out += " " + SignalName(s);
  return out;
}

// A readable form of typed bytes for the comment beside them.
std::string Shown(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "ESC ";
    } else if (c >= 0x21 && c <= 0x7E) {
      out += static_cast<char>(c);
      out += ' ';
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02X ", c);
      out += hex;
    }
  }
  if (!out.empty()) out.pop_back();
  return out;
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

// An action's line after its word: empty when read, else what is wrong.
std::string ParseAction(const std::string& word, std::istringstream& fields, Action& a) {
  if (!(fields >> a.delay_ms) || a.delay_ms < 0) return "bad delay";
  if (word == "key") {
    std::string hex;
    if (!(fields >> hex) || !FromHex(hex, &a.bytes)) return "bad key bytes";
  } else if (word == "break") {
    a.kind = ActionKind::kBreak;
  } else if (word == "hangup") {
    a.kind = ActionKind::kHangup;
  } else if (word == "signal" || word == "stop") {
    a.kind = word == "signal" ? ActionKind::kSignal : ActionKind::kStop;
    std::string name;
    fields >> name;
    a.signal = SignalFromName(name);
    if (a.signal == 0) return "unknown signal " + name;
  } else if (word == "resize") {
    a.kind = ActionKind::kResize;
    if (!(fields >> a.rows >> a.columns) || a.rows < 1 || a.columns < 1) {
      return "bad size";
    }
  } else if (word == "stall") {
    a.kind = ActionKind::kStall;
    std::string hex;
    if (!(fields >> a.duration_ms) || a.duration_ms < 0) return "bad stall";
    if (fields >> hex && !FromHex(hex, &a.bytes)) return "bad stall bytes";
  } else if (word == "stty" || word == "second") {
    a.kind = word == "stty" ? ActionKind::kStty : ActionKind::kSecond;
    std::string name;
    fields >> name;
    a.signal = SignalFromName(name);
    if (a.signal == 0) return "unknown signal " + name;
    std::string erase;
    if (a.kind == ActionKind::kStty) {
      if (!(fields >> erase)) return "bad stty";
      a.erase = static_cast<std::uint8_t>(std::strtoul(erase.c_str(), nullptr, 16));
    }
  } else {
    return "unknown word " + word;
  }
  return {};
}

// One line of the session's surroundings: nullopt when `word` names none,
// an empty text when read, else what is wrong with it.
std::optional<std::string> ParseSurroundings(const std::string& word, std::istringstream& fields,
                                             Surroundings& around) {
  if (word == "roads") {
    std::string names;
    fields >> names;
    if (!ParseRoads(names, &around.roads)) return std::string("unknown road in " + names);
  } else if (word == "stream") {
    std::string kind;
    int stalls = 0;
    if (!(fields >> kind >> stalls)) return std::string("bad stream");
    around.list_pipe = kind == "pipe";
    around.list_stalls = stalls != 0;
  } else if (word == "chunk") {
    Chunk c;
    if (!(fields >> c.delay_ms >> c.bytes)) return std::string("bad chunk");
    around.chunks.push_back(c);
  } else if (word == "message-fifo") {
    int small = 0;
    if (!(fields >> around.message_stall_ms >> small)) return std::string("bad message-fifo");
    around.message_small = small != 0;
  } else if (word == "ignore" || word == "block") {
    std::vector<int>& into = word == "ignore" ? around.ignored : around.blocked;
    for (std::string name; fields >> name;) {
      const int s = SignalFromName(name);
      if (s == 0) return std::string("unknown signal " + name);
      into.push_back(s);
    }
  } else if (word == "typed") {
    std::string hex;
    std::string typed;
    if (!(fields >> hex) || !FromHex(hex, &typed)) return std::string("bad typed line");
    around.typed_lines.push_back(typed);
  } else if (word == "typed-end") {
    if (!(fields >> around.typed_end_after)) return std::string("bad typed-end");
  } else if (word == "closed") {
    if (!(fields >> around.closed_stream) || around.closed_stream < 0 || around.closed_stream > 1)
      return std::string("bad closed");
  } else {
    return std::nullopt;
  }
  return std::string();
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

const char* RoadName(Road road) { return kRoadNames[static_cast<int>(road)]; }

bool ParseRoads(std::string_view names, unsigned* roads) {
  *roads = 0;
  if (names == "none") return true;
  if (names == "all") {
    *roads = (1U << kRoadCount) - 1;
    return true;
  }
  while (!names.empty()) {
    const std::size_t comma = names.find(',');
    const std::string_view name = names.substr(0, comma);
    bool known = false;
    for (int r = 0; r < kRoadCount; ++r) {
      if (name == kRoadNames[r]) {
        *roads |= 1U << r;
        known = true;
      }
    }
    if (!known) return false;
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return true;
}

std::string RoadList(unsigned roads) {
  std::string out;
  for (int r = 0; r < kRoadCount; ++r) {
    if ((roads >> r & 1U) == 0) continue;
    if (!out.empty()) out += ",";
    out += kRoadNames[r];
  }
  return out.empty() ? "none" : out;
}

std::string SignalName(int signal_number) {
  struct Named {
    int number;
    const char* name;
  };
  static const Named kNames[] = {
      {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},
      {SIGILL, "SIGILL"},       {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"},
      {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},       {SIGKILL, "SIGKILL"},
      {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"},     {SIGUSR2, "SIGUSR2"},
      {SIGPIPE, "SIGPIPE"},     {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},
      {SIGSTKFLT, "SIGSTKFLT"}, {SIGCHLD, "SIGCHLD"},     {SIGCONT, "SIGCONT"},
      {SIGSTOP, "SIGSTOP"},     {SIGTSTP, "SIGTSTP"},     {SIGTTIN, "SIGTTIN"},
      {SIGTTOU, "SIGTTOU"},     {SIGURG, "SIGURG"},       {SIGXCPU, "SIGXCPU"},
      {SIGXFSZ, "SIGXFSZ"},     {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
      {SIGWINCH, "SIGWINCH"},   {SIGIO, "SIGIO"},         {SIGPWR, "SIGPWR"},
      {SIGSYS, "SIGSYS"}};
  for (const Named& n : kNames) {
    if (n.number == signal_number) return n.name;
  }
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  }
  return "signal " + std::to_string(signal_number);
}

int SignalFromName(std::string_view name) {
  if (name.substr(0, 9) == "SIGRTMIN+") {
    const int n = std::atoi(std::string(name.substr(9)).c_str());
    return SIGRTMIN + n <= SIGRTMAX ? SIGRTMIN + n : 0;
  }
  for (int s = 1; s < SIGRTMIN; ++s) {
    if (SignalName(s) == name) return s;
  }
  return 0;
}

std::string FormatCase(const SessionCase& session, std::string_view comments) {
  std::ostringstream out;
  out << "# velmarot session: replay with session_fuzz --replay FILE\n";
  char seed[32];
  std::snprintf(seed, sizeof seed, "%016llx", static_cast<unsigned long long>(session.seed));
  out << "seed " << seed << "\n";
  out << "window " << session.rows << " " << session.columns << "\n";
  const StartSettings& s = session.settings;
  char settings[128];
  std::snprintf(settings, sizeof settings,
                "settings echo=%d icanon=%d ixon=%d opost=%d verase=%02x vintr=%02x", s.echo,
                s.canonical, s.flow_control, s.output_processing, s.erase, s.interrupt);
  out << settings << "\n";
  const Surroundings& around = session.around;
  out << "roads " << RoadList(around.roads) << "\n";
  if (!around.chunks.empty() || around.list_stalls) {
    out << "stream " << (around.list_pipe ? "pipe" : "fifo") << " " << (around.list_stalls ? 1 : 0)
        << "\n";
    for (const Chunk& c : around.chunks) out << "chunk " << c.delay_ms << " " << c.bytes << "\n";
  }
  if (Takes(around.roads, Road::kMessageFifo)) {
    out << "message-fifo " << around.message_stall_ms << " " << (around.message_small ? 1 : 0)
        << "\n";
  }
  if (!around.ignored.empty()) out << "ignore" << SignalList(around.ignored) << "\n";
  if (!around.blocked.empty()) out << "block" << SignalList(around.blocked) << "\n";
  for (const std::string& line : around.typed_lines) {
    out << "typed " << Hex(line) << "  # " << Shown(line) << "\n";
  }
  if (around.typed_end_after >= 0) out << "typed-end " << around.typed_end_after << "\n";
  if (around.closed_stream >= 0) out << "closed " << around.closed_stream << "\n";
  out << "# list: " << session.list.size() << " bytes\n";
  for (std::size_t at = 0; at < session.list.size(); at += 64) {
    out << "list " << Hex(std::string_view(session.list).substr(at, 64)) << "\n";
  }
  for (const Action& a : session.actions) {
    out << KindWord(a.kind) << " " << a.delay_ms;
    switch (a.kind) {
      case ActionKind::kKey:
        out << " " << Hex(a.bytes) << "  # " << Shown(a.bytes);
        break;
      case ActionKind::kSignal:
      case ActionKind::kStop:
        out << " " << SignalName(a.signal);
        break;
      case ActionKind::kResize:
        out << " " << a.rows << " " << a.columns;
        break;
      case ActionKind::kStall:
        out << " " << a.duration_ms << " " << Hex(a.bytes);
        break;
      case ActionKind::kStty:
        char erase[8];
        std::snprintf(erase, sizeof erase, "%02x", a.erase);
        out << " " << SignalName(a.signal) << " " << erase;
        break;
      case ActionKind::kSecond:
        out << " " << SignalName(a.signal);
        break;
      case ActionKind::kBreak:
      case ActionKind::kHangup:
        break;
    }
    out << "\n";
  }
  std::istringstream lines{std::string(comments)};
  for (std::string line; std::getline(lines, line);) out << "# " << line << "\n";
  return out.str();
}

std::optional<SessionCase> ParseCase(std::string_view text, std::string* error) {
  SessionCase session;
  std::istringstream in{std::string(text)};
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    const std::size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::string word;
    if (!(fields >> word)) continue;
    if (word == "seed") {
      std::string hex;
      fields >> hex;
      session.seed = std::strtoull(hex.c_str(), nullptr, 16);
    } else if (word == "window") {
      if (!(fields >> session.rows >> session.columns) || session.rows < 1 || session.columns < 1 ||
          session.rows > 255 || session.columns > 1000) {
        return fail("bad window");
      }
    } else if (word == "settings") {
      StartSettings& s = session.settings;
      for (std::string field; fields >> field;) {
        const std::size_t eq = field.find('=');
        if (eq == std::string::npos) return fail("bad setting " + field);
        const std::string name = field.substr(0, eq);
        const unsigned long value = std::strtoul(field.c_str() + eq + 1, nullptr, 16);
        if (name == "echo") {
          s.echo = value != 0;
        } else if (name == "icanon") {
          s.canonical = value != 0;
        } else if (name == "ixon") {
          s.flow_control = value != 0;
        } else if (name == "opost") {
          s.output_processing = value != 0;
        } else if (name == "verase") {
          s.erase = static_cast<std::uint8_t>(value);
        } else if (name == "vintr") {
          s.interrupt = static_cast<std::uint8_t>(value);
        } else {
          return fail("unknown setting " + name);
        }
      }
    } else if (word == "list") {
      std::string hex;
      fields >> hex;
      if (!FromHex(hex, &session.list)) return fail("bad hex");
    } else if (const std::optional<std::string> bad =
                   ParseSurroundings(word, fields, session.around)) {
      if (!bad->empty()) return fail(*bad);
    } else {
      Action a;
      if (const std::string wrong = ParseAction(word, fields, a); !wrong.empty())
        return fail(wrong);
      session.actions.push_back(a);
    }
  }
  return session;
}

}  // namespace velmarot::sessionfuzz
