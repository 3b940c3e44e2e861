// SPDX-License-Identifier: MIT
// Keeps the floors of the benchmarks honest.
//   floor_check unit WALK_FLOOR PROMPT_FLOOR ROW_FLOOR
//     each floor on tiny lists against the literal bytes it must send, and
//     the counted minimal redraw against what the walk floor sends;
//   floor_check cmp WALK_FLOOR PROMPT_FLOOR ROW_FLOOR PROGRAM
//     the program and each floor on the same generated list, keys typed
//     ahead, on fresh terminals: the screen each leaves, read by libvterm
//     (every cell's glyph and colours, the cursor), and Req.MSG byte for byte
//     must be equal. The program sends only what changed, so its bytes are
//     its own; the walk and prompt floors draw every screen whole, the row
//     floor sends the rows that changed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "minimal_redraw.h"
#include "offer_list.h"
#include "pty_run.h"
#include "screen_reader.h"

namespace {

using velmarot::bench::PtyOptions;
using velmarot::bench::RunOnPty;

constexpr char kPrompt[] = "Bestellen? (J/N) >";

std::string Escaped(const std::string& bytes, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < bytes.size() && i < from + count; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Reports where `got` first parts from `want`; true when they are equal.
bool Same(const std::string& what, const std::string& want_name, const std::string& want,
          const std::string& got_name, const std::string& got) {
  if (want == got) return true;
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  std::printf("%s: %s sent %zu bytes, %s %zu; first difference at byte %zu\n", what.c_str(),
              want_name.c_str(), want.size(), got_name.c_str(), got.size(), at);
  std::printf("  %-12s ...%s\n", want_name.c_str(), Escaped(want, from, 120).c_str());
  std::printf("  %-12s ...%s\n", got_name.c_str(), Escaped(got, from, 120).c_str());
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Walked {
  std::string screen;
  std::string message;
  int status = 0;
};

// Runs `command` on `list` in a directory of its own, keys typed one at a
// time after each prompt, or typed ahead.
Walked Walk(const std::string& command, const std::string& list, const std::string& keys,
            bool ahead = false) {
  char dir_template[] = "/tmp/floor_check.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) std::exit(2);
  PtyOptions options;
  options.keys = keys;
  if (!ahead) options.prompt = kPrompt;
  options.capture = true;
  const auto run = RunOnPty({command, list, dir, "Sysop", "SERVER"}, options, true);
  const std::string message = std::string(dir) + "/Req.MSG";
  Walked walked{run.output, ReadFile(message), run.status};
  std::remove(message.c_str());
  rmdir(dir);
  return walked;
}

std::string Screen(const std::string& lines) {
  return "\x1b[H\x1b[J\x1b[32CVelmarot\r\n\r\n" + lines;
}

const std::string kColours = "\x1b[0;96;40m";
const std::string kHeader = "Empfaenger: Sysop\r\nBetreff: REQUEST\r\nServer: SERVER\r\n\r\n";

enum class Floor { kWalk, kPrompting, kRows };

struct Case {
  const char* name;
  Floor floor;
  std::string list;
  std::string keys;
  std::string screen;   // every byte to the terminal
  std::string message;  // Req.MSG
};

int Unit(const std::string& walk_floor, const std::string& prompt_floor,
         const std::string& row_floor) {
  const std::vector<Case> cases = {
      {"two entries: blank runs, the last one ending at the list's end", Floor::kWalk,
       "Datei:      A.ZIP\r\nx   y    \r\n-----\r\nzwei", "",
       kColours +
           Screen("Datei:\x1b[6C"
                  "A.ZIP\r\nx   y\r\n-----\r\n") +
           Screen("zwei\r\n\r\n") + "\x1b[0m",
       kHeader},
      {"an empty list", Floor::kWalk, "", "", kColours + Screen("\r\n") + "\x1b[0m", kHeader},
      {"a lone CR, a line of blanks, a last separator, data after SUB", Floor::kWalk,
       "eins\rzwei\r\n     \r\n-------\r\n\x1a"
       "drei\r\n",
       "", kColours + Screen("eins\r\nzwei\r\n\r\n-------\r\n") + Screen("\r\n") + "\x1b[0m",
       kHeader},
      {"two offers: J orders, N declines, halfway and wide kB", Floor::kPrompting,
       "Request:    A.ZIP\r\nLaenge:     1250\r\n-----\r\nRequest:    B.ZIP\r\n"
       "Laenge:     99951\r\n-----\r\n",
       "jn",
       kColours +
           Screen("Request:    A.ZIP\r\nLaenge:\x1b[5C"
                  "1250\r\n-----\r\n"
                  "Size   :  1.3 kB\r\nBisher :  0.0 kB\r\nBestellen? (J/N) >\r\n") +
           Screen("Request:    B.ZIP\r\nLaenge:\x1b[5C"
                  "99951\r\n-----\r\n"
                  "Size   : 100.0 kB\r\nBisher :  1.3 kB\r\nBestellen? (J/N) >\r\n") +
           Screen("\r\n") + "\x1b[0m",
       kHeader + "A.ZIP\r\n"},
      {"Q ends at once; an entry without a size is not offered", Floor::kPrompting,
       "ohne\r\n-----\r\nRequest:    C.ZIP\r\nLaenge:     7\r\n-----\r\nnie gezeigt\r\n", "q",
       kColours + Screen("ohne\r\n-----\r\n") +
           Screen("Request:    C.ZIP\r\nLaenge:\x1b[5C"
                  "7\r\n-----\r\n"
                  "Size   :  0.0 kB\r\nBisher :  0.0 kB\r\nBestellen? (J/N) >\r\n") +
           "\x1b[0m",
       kHeader},
      // Rows that stay are not sent; a row that showed something is erased
      // before it is written over; rows the screen before reached further
      // are erased below; the cursor ends where a full redraw leaves it.
      {"rows: a shorter second entry, the last one ending at the list's end", Floor::kRows,
       "Datei:      A.ZIP\r\nx   y    \r\n-----\r\nzwei", "",
       kColours + "\x1b[H\x1b[J\x1b[32CVelmarot\x1b[3HDatei:\x1b[6CA.ZIP\r\nx   y\r\n-----\r\n" +
           "\x1b[3H\x1b[Kzwei\r\n\x1b[K\r\n\x1b[J" + "\x1b[0m",
       kHeader},
      {"rows: two offers, only the changed rows of the second prompt", Floor::kRows,
       "Request:    A.ZIP\r\nLaenge:     1250\r\n-----\r\nRequest:    B.ZIP\r\n"
       "Laenge:     99951\r\n-----\r\n",
       "jn",
       kColours + "\x1b[H\x1b[J\x1b[32CVelmarot\x1b[3HRequest:    A.ZIP\r\nLaenge:\x1b[5C1250" +
           "\r\n-----\r\nSize   :  1.3 kB\r\nBisher :  0.0 kB\r\nBestellen? (J/N) >\r\n" +
           "\x1b[3H\x1b[KRequest:    B.ZIP\r\n\x1b[KLaenge:\x1b[5C99951" +
           "\x1b[6H\x1b[KSize   : 100.0 kB\r\n\x1b[KBisher :  1.3 kB\x1b[9H" +
           "\x1b[3H\x1b[K\r\n\x1b[J\x1b[0m",
       kHeader + "A.ZIP\r\n"},
  };
  char dir_template[] = "/tmp/floor_check.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string list = std::string(dir) + "/case.lst";
  int failed = 0;
  for (const Case& c : cases) {
    WriteFile(list, c.list);
    const std::string& floor = c.floor == Floor::kWalk        ? walk_floor
                               : c.floor == Floor::kPrompting ? prompt_floor
                                                              : row_floor;
    const Walked walked = Walk(floor, list, c.keys);
    const char* const floor_name = c.floor == Floor::kWalk        ? "walk"
                                   : c.floor == Floor::kPrompting ? "prompt"
                                                                  : "row";
    const std::string what = std::string(floor_name) + " floor, " + c.name;
    bool ok = walked.status == 0;
    if (!ok) std::printf("%s: ended with status %d\n", what.c_str(), walked.status);
    ok = Same(what + " (terminal)", "expected", c.screen, "floor", walked.screen) && ok;
    ok = Same(what + " (Req.MSG)", "expected", c.message, "floor", walked.message) && ok;
    if (!ok) ++failed;
  }
  // The counted minimal redraw is what the walk floor sends, which sends
  // nothing it could leave out by the same rules; the list spans several of
  // the floor's reads, so lines are cut between them.
  velmarot::bench::WriteOfferList(list, 2000, false);
  const long counted = velmarot::bench::MinimalRedrawBytes(list);
  const Walked walked = Walk(walk_floor, list, "");
  if (counted != static_cast<long>(walked.screen.size())) {
    std::printf("minimal redraw of 2000 entries: counted %ld bytes, the walk floor sent %zu\n",
                counted, walked.screen.size());
    ++failed;
  }
  std::remove(list.c_str());
  rmdir(dir);
  std::printf("%d of %zu checks failed\n", failed, cases.size() + 1);
  return failed == 0 ? 0 : 1;
}

// Keys for the offered list: j and n in turn, but n wherever j would make the
// total a halfway number of tenths of a kB, whose last digit may show either
// way in the program.
std::string OfferKeys(int entries) {
  std::string keys;
  long long total = 0;
  for (int i = 1; i <= entries; ++i) {
    const long long size = 1000 + static_cast<long long>(i) * 37 % 900000;
    const bool order = i % 2 == 1 && (total + size) % 100 != 50;
    if (order) total += size;
    keys += order ? 'j' : 'n';
  }
  return keys;
}

// The 80 x 25 screen `bytes` leave: a row of text per screen row, each
// cell as its glyph and its colours, then the cursor.
std::string ScreenLeft(const std::string& bytes) {
  velmarot::harness::ScreenReader screen(25, 80, velmarot::harness::ScrollOff::kDropped);
  screen.Feed(bytes);
  std::string shown;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const velmarot::harness::Cell cell = screen.At(row, column);
      const bool blank = cell.text == " ";
      char text[48];
      std::snprintf(text, sizeof text, "%s/%d/%d/%d ", blank ? "20" : cell.text.c_str(),
                    blank ? -1 : cell.foreground, cell.background,
                    blank ? 0 : static_cast<int>(cell.blink));
      shown += text;
    }
    shown += '\n';
  }
  shown += "cursor " + std::to_string(screen.CursorRow()) + "," +
           std::to_string(screen.CursorColumn()) + "\n";
  return shown;
}

int Compare(const std::string& walk_floor, const std::string& prompt_floor,
            const std::string& row_floor, const std::string& program) {
  char dir_template[] = "/tmp/floor_check.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string walk_list = std::string(dir) + "/walk.lst";
  const std::string offer_list = std::string(dir) + "/offers.lst";
  velmarot::bench::WriteOfferList(walk_list, 50, false);
  constexpr int kOffers = 40;  // below the first halfway size
  velmarot::bench::WriteOfferList(offer_list, kOffers, true);
  const std::string keys = OfferKeys(kOffers);
  int failed = 0;
  struct Pair {
    const char* what;
    const std::string& floor;
    const std::string& list;
    std::string keys;
  };
  for (const Pair& pair :
       {Pair{"walk of 50 entries without sizes", walk_floor, walk_list, ""},
        Pair{"40 offers answered j and n", prompt_floor, offer_list, keys},
        Pair{"row floor, walk of 50 entries without sizes", row_floor, walk_list, ""},
        Pair{"row floor, 40 offers answered j and n", row_floor, offer_list, keys}}) {
    const Walked floor = Walk(pair.floor, pair.list, pair.keys, true);
    const Walked ours = Walk(program, pair.list, pair.keys, true);
    bool ok = floor.status == 0 && ours.status == 0;
    if (!ok)
      std::printf("%s: floor status %d, velmarot %d\n", pair.what, floor.status, ours.status);
    ok = Same(std::string(pair.what) + " (screen left)", "floor", ScreenLeft(floor.screen),
              "velmarot", ScreenLeft(ours.screen)) &&
         ok;
    ok = Same(std::string(pair.what) + " (Req.MSG)", "floor", floor.message, "velmarot",
              ours.message) &&
         ok;
    if (!ok) ++failed;
  }
  std::remove(walk_list.c_str());
  std::remove(offer_list.c_str());
  rmdir(dir);
  if (failed == 0) std::printf("velmarot leaves the floors' screens and Req.MSG\n");
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "unit") return Unit(args[1], args[2], args[3]);
  if (args.size() == 5 && args[0] == "cmp") return Compare(args[1], args[2], args[3], args[4]);
  std::fprintf(stderr,
               "usage: floor_check unit WALK_FLOOR PROMPT_FLOOR ROW_FLOOR\n"
               "       floor_check cmp WALK_FLOOR PROMPT_FLOOR ROW_FLOOR PROGRAM\n");
  return 2;
}
