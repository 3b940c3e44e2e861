// SPDX-License-Identifier: MIT
// The picture of the dialogue in the README: the first offered screen of the
// bundled list, drawn as SVG from the cells and colours that libvterm reads
// on a real pseudo-terminal, so the picture is what the program draws.
//
//   dialogue_picture PROGRAM LIST OUT.svg          writes the picture
//   dialogue_picture --check PROGRAM LIST DOC.svg  fails when DOC.svg differs
#include <sys/syscall.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "proc_state.h"
#include "terminal_session.h"
#include "test_files.h"

namespace velmarot::testing {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr std::string_view kQuestion = "Bestellen? (J/N) >";

// The terminal's sixteen colours in the PC's shades; its default colours
// drawn as light grey on black.
const char* Colour(int index, bool foreground) {
  static const char* const kPalette[16] = {
      "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
      "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff"};
  if (index < 0 || index > 15) return foreground ? kPalette[7] : kPalette[0];
  return kPalette[index];
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// Every run of cells of one colour pair becomes a background rectangle and,
// unless it is all blank, one text stretched to exactly its cells.
std::string Svg(const TerminalSession& s) {
  std::string svg;
  char line[512];
  std::snprintf(line, sizeof line,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans Mono, monospace\" "
                "font-size=\"16\">\n",
                kColumns * kCellWidth, kRows * kCellHeight, kColumns * kCellWidth,
                kRows * kCellHeight);
  svg += line;
  std::snprintf(line, sizeof line, "<rect width=\"%d\" height=\"%d\" fill=\"%s\"/>\n",
                kColumns * kCellWidth, kRows * kCellHeight, Colour(-1, false));
  svg += line;
  for (int row = 0; row < kRows; ++row) {
    int column = 0;
    while (column < kColumns) {
      const Cell first = s.At(row, column);
      std::string text;
      bool blank = true;
      int end = column;
      for (; end < kColumns; ++end) {
        const Cell cell = s.At(row, end);
        if (cell.foreground != first.foreground || cell.background != first.background) break;
        text += cell.text;
        if (cell.text != " ") blank = false;
      }
      const int x = column * kCellWidth;
      const int y = row * kCellHeight;
      const int width = (end - column) * kCellWidth;
      if (first.background >= 0 && first.background != 0) {
        std::snprintf(line, sizeof line,
                      "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", x, y,
                      width, kCellHeight, Colour(first.background, false));
        svg += line;
      }
      if (!blank) {
        while (!text.empty() && text.back() == ' ') {
          text.pop_back();
          --end;
        }
        std::snprintf(line, sizeof line,
                      "<text x=\"%d\" y=\"%d\" fill=\"%s\" textLength=\"%d\" "
                      "lengthAdjust=\"spacingAndGlyphs\" xml:space=\"preserve\">",
                      x, y + 15, Colour(first.foreground, true), (end - column) * kCellWidth);
        svg += line;
        svg += Escaped(text);
        svg += "</text>\n";
      }
      column = end;
      while (column < kColumns && s.At(row, column).foreground == first.foreground &&
             s.At(row, column).background == first.background) {
        ++column;
      }
    }
  }
  std::snprintf(line, sizeof line,
                "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"3\" fill=\"%s\"/>\n",
                s.CursorColumn() * kCellWidth, s.CursorRow() * kCellHeight + kCellHeight - 4,
                kCellWidth, Colour(s.At(s.CursorRow(), s.CursorColumn()).foreground, true));
  svg += line;
  svg += "</svg>\n";
  return svg;
}

// The process waits in read(2): everything it drew before is on its way.
bool WaitsInRead(pid_t pid) { return harness::SystemCallNow(pid) == SYS_read; }

// The first offered screen, once the question stands and the program waits
// for its key (and what it wrote before has been read); then Q ends the run.
bool Picture(const char* program, const char* list, std::string& svg) {
  ScratchDir dir;
  SessionOptions options;
  options.argv = {program, list, dir.path(), "Sysop", "FILESERVER"};
  options.rows = kRows;
  options.columns = kColumns;
  TerminalSession s(options);
  bool waiting = false;
  const bool asking = s.WaitFor([&] {
    // One more read after the program was seen waiting takes all it wrote.
    if (waiting) return true;
    waiting = s.ShowsText(kQuestion) && WaitsInRead(s.pid());
    return false;
  });
  if (!asking) {
    std::fprintf(stderr, "the program does not wait at the question:\n%s\n", s.Screen().c_str());
    return false;
  }
  svg = Svg(s);
  s.Type("q");
  if (!s.WaitForExit() || s.ExitCode() != 0) {
    std::fprintf(stderr, "the program did not end with 0 after Q\n");
    return false;
  }
  return true;
}

int Main(int argc, char** argv) {
  const bool check = argc == 5 && std::strcmp(argv[1], "--check") == 0;
  if (!check && argc != 4) {
    std::fprintf(stderr, "usage: %s [--check] PROGRAM LIST FILE.svg\n", argv[0]);
    return 2;
  }
  const int first = check ? 2 : 1;
  std::string svg;
  if (!Picture(argv[first], argv[first + 1], svg)) return 1;
  const std::string target = argv[first + 2];
  if (!check) {
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (out == nullptr || std::fwrite(svg.data(), 1, svg.size(), out) != svg.size() ||
        std::fclose(out) != 0) {
      std::perror(target.c_str());
      return 1;
    }
    return 0;
  }
  // Drawn again in a scratch folder and compared with the committed one.
  ScratchDir scratch;
  const std::string fresh = scratch.Write("dialogue.svg", svg);
  if (ReadFile(fresh) != ReadFile(target)) {
    std::fprintf(stderr,
                 "%s is not what the program draws today; make docs draws it anew. Today:\n%s",
                 target.c_str(), svg.c_str());
    return 1;
  }
  std::printf("%s: the program draws this picture\n", target.c_str());
  return 0;
}

}  // namespace
}  // namespace velmarot::testing

int main(int argc, char** argv) { return velmarot::testing::Main(argc, argv); }
