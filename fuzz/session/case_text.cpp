// SPDX-License-Identifier: MIT
#include "case_text.h"

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace velmarot::sessionfuzz {
namespace {

// Writes a SessionCase as lines of text and reads such lines back. Each line is a word and its
// fields parted by blanks, so raw bytes go through Hex and FromHex, which keeps a blank, a newline
// or a '#' in the data from breaking the line. FormatCase writes the starting values, the
// surroundings, the list and then the actions in order. ParseCase reads seed, window, settings and
// list itself, offers other words to ParseSurroundings, and gives what that does not know to
// ParseAction. The two directions share no table of fields, so a change to a line's layout has to
// be made on both sides.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Appends to `out` instead of replacing it, which lets ParseCase join many list lines. An odd
// length is refused before anything is added, but a bad digit further on leaves the bytes of the
// pairs before it in `out`. An empty text is read as no bytes.
bool FromHex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Two digits make one byte, the high half first: "4a" gives 4 and 10, so 4 * 16 + 10 = 74.
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *out += Byte(high * 16 + low);
  }
  return true;
}

// The actions' words in the text form, in the order of ActionKind.
constexpr const char* kKindWords[] = {"key",    "break", "signal", "stop",  "resize",
                                      "hangup", "stall", "stty",   "second"};
// KindWord indexes the table by the enumerator, so a kind added before kSecond without a word
// stops the build. The check counts from kSecond: it sees neither two words in the wrong order nor
// a kind added after kSecond.
static_assert(std::size(kKindWords) == static_cast<std::size_t>(ActionKind::kSecond) + 1);

const char* KindWord(ActionKind kind) { return kKindWords[static_cast<std::size_t>(kind)]; }

// Each name brings its own leading blank, so the list can follow a word such as "ignore" directly.
std::string SignalList(const std::vector<int>& signals) {
  std::string out;
  for (const int s : signals) out += " " + SignalName(s);
  return out;
}

// A readable form of typed bytes for the comment beside them.
std::string Shown(std::string_view bytes) {
  std::string out;
  // Read as unsigned, so that a byte from 0x80 up prints as two digits and is not sign-extended. A
  // blank falls outside the printable range below and shows as 20, apart from the blanks between
  // items.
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
  // Each item above ends in a blank; the last one goes. The test is needed because pop_back on an
  // empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// A signal's name from the line; empty when read, else what is wrong.
std::string ReadSignal(std::istringstream& fields, int& signal) {
  std::string name;
  fields >> name;
  signal = SignalFromName(name);
  return signal == 0 ? "unknown signal " + name : "";
}

// An action's line after its word: empty when read, else what is wrong.
std::string ParseAction(const std::string& word, std::istringstream& fields, Action& a) {
  // The delay comes first for every action and is read before the word is looked at, so an unknown
  // word without a number is reported as a bad delay.
  if (!(fields >> a.delay_ms) || a.delay_ms < 0) return "bad delay";
  // The kind is not set here: a key keeps the kind a new Action starts with, so that initial value
  // must stay kKey.
  if (word == "key") {
    std::string hex;
    if (!(fields >> hex) || !FromHex(hex, &a.bytes)) return "bad key bytes";
  } else if (word == "break") {
    a.kind = ActionKind::kBreak;
  } else if (word == "hangup") {
    a.kind = ActionKind::kHangup;
  } else if (word == "signal" || word == "stop") {
    a.kind = word == "signal" ? ActionKind::kSignal : ActionKind::kStop;
    if (std::string error = ReadSignal(fields, a.signal); !error.empty()) return error;
  } else if (word == "resize") {
    a.kind = ActionKind::kResize;
    if (!(fields >> a.rows >> a.columns) || a.rows < 1 || a.columns < 1) {
      return "bad size";
    }
  } else if (word == "stall") {
    a.kind = ActionKind::kStall;
    std::string hex;
    if (!(fields >> a.duration_ms) || a.duration_ms < 0) return "bad stall";
    // The bytes of a stall may be missing, since FormatCase writes nothing after the duration when
    // there are none. Bytes that are there must still be whole hex pairs.
    if (fields >> hex && !FromHex(hex, &a.bytes)) return "bad stall bytes";
  } else if (word == "stty" || word == "second") {
    a.kind = word == "stty" ? ActionKind::kStty : ActionKind::kSecond;
    if (std::string error = ReadSignal(fields, a.signal); !error.empty()) return error;
    std::string erase;
    // Both words carry a signal, but stty has one field more, the erase character as hex digits:
    // "7f" gives 127.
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
    // A single word is read, so the text from RoadList must hold no blanks.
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
    // Takes names to the end of the line. Several lines with the same word add up, as nothing is
    // cleared first.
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

std::string FormatCase(const SessionCase& session, std::string_view comments) {
  std::ostringstream out;
  out << "# velmarot session: replay with session_fuzz --replay FILE\n";
  char seed[32];
  // Sixteen digits hold all 64 bits, with zeros in front: seed 255 is written 00000000000000ff and
  // read back in base 16.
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
  // Written by the road and not by the values, so a stall of 0 still gets its line when the road
  // is taken.
  if (Takes(around.roads, Road::kMessageFifo)) {
    out << "message-fifo " << around.message_stall_ms << " " << (around.message_small ? 1 : 0)
        << "\n";
  }
  if (!around.ignored.empty()) out << "ignore" << SignalList(around.ignored) << "\n";
  if (!around.blocked.empty()) out << "block" << SignalList(around.blocked) << "\n";
  for (const std::string& line : around.typed_lines) {
    // The part after '#' is for people and is cut off by ParseCase. Bytes 1b 5b 41 give "typed
    // 1b5b41  # ESC [ A".
    out << "typed " << Hex(line) << "  # " << Shown(line) << "\n";
  }
  // A negative value means that typing has no set end, and closed_stream below uses the same mark
  // for no closed stream. Neither gets a line then.
  if (around.typed_end_after >= 0) out << "typed-end " << around.typed_end_after << "\n";
  if (around.closed_stream >= 0) out << "closed " << around.closed_stream << "\n";
  out << "# list: " << session.list.size() << " bytes\n";
  // Lines hold up to 64 bytes, or 128 digits. A list of 150 bytes takes three lines of 64, 64 and
  // 22 bytes, and their order matters because the reader joins them as they come.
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
        // Declared without an initializer, which is what lets the switch jump past it to the
        // labels below; giving it one would need braces around this case.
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
  // Splitting the text gives every line of it its own '#', so that no second line is read as a
  // field or an action.
  for (std::string line; std::getline(lines, line);) out << "# " << line << "\n";
  return out.str();
}

std::optional<SessionCase> ParseCase(std::string_view text, std::string* error) {
  SessionCase session;
  std::istringstream in{std::string(text)};
  int number = 0;
  // Holds `number` by reference, so the message names the line being read, counted from 1. `error`
  // is left untouched when the whole text is read.
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return std::nullopt;
  };
  for (std::string line; std::getline(in, line);) {
    ++number;
    // The first '#' is enough: the fields are words, numbers and hex, so a '#' among the shown
    // bytes comes after the one that opens the comment. A line left blank is skipped but still
    // counted.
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
        // Every setting is read in base 16. The flags are written as 0 or 1, which are the same in
        // both bases, while verase=7f needs it.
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
      // An empty text means the line was read and nothing more is to do. Only nullopt, a word that
      // is no surrounding, goes on to the actions.
      if (!bad->empty()) return fail(*bad);
    } else {
      // A new Action for each line, so fields the line does not name keep their initial values and
      // nothing carries over from the action before.
      Action a;
      if (const std::string wrong = ParseAction(word, fields, a); !wrong.empty())
        return fail(wrong);
      session.actions.push_back(a);
    }
  }
  return session;
}

}  // namespace velmarot::sessionfuzz
