#include "session_case.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>

#include "key_table.h"

namespace velmarot::sessionfuzz {
namespace {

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
  }
  return "?";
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

}  // namespace

SessionCase GenerateCase(std::uint64_t seed) {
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
  return session;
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
    } else {
      Action a;
      if (!(fields >> a.delay_ms) || a.delay_ms < 0) return fail("bad delay");
      if (word == "key") {
        std::string hex;
        if (!(fields >> hex) || !FromHex(hex, &a.bytes)) return fail("bad key bytes");
      } else if (word == "break") {
        a.kind = ActionKind::kBreak;
      } else if (word == "hangup") {
        a.kind = ActionKind::kHangup;
      } else if (word == "signal" || word == "stop") {
        a.kind = word == "signal" ? ActionKind::kSignal : ActionKind::kStop;
        std::string name;
        fields >> name;
        a.signal = SignalFromName(name);
        if (a.signal == 0) return fail("unknown signal " + name);
      } else if (word == "resize") {
        a.kind = ActionKind::kResize;
        if (!(fields >> a.rows >> a.columns) || a.rows < 1 || a.columns < 1) {
          return fail("bad size");
        }
      } else {
        return fail("unknown word " + word);
      }
      session.actions.push_back(a);
    }
  }
  return session;
}

}  // namespace velmarot::sessionfuzz
