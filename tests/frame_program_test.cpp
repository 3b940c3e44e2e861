// SPDX-License-Identifier: MIT
// The program's frame on a pseudo-terminal: arguments, the run-error report
// on the standard output, exit codes, and that a list that cannot be opened
// leaves an old Req.MSG alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

namespace velmarot::testing {
namespace {

// Runs the program with valid, failing and oddly split command lines and compares the exit code,
// the standard output and Req.MSG. Each FrameCase row prepares a fresh folder and returns the
// command, which the first test runs through RunOnList. When a run error is expected, the exit
// code is the number in the report, so 002 goes with 2. The rows also pin the order of work: the
// list is opened before Req.MSG is created. The later tests cover a missing terminal, the help and
// version texts, and a redirected standard input.
constexpr const char* kOld = "old request\r\n";
constexpr const char* kUsageStart = "Usage: velmarot [LIST [DIR [RECIPIENT [SERVER]]]]\n";
constexpr const char* kVersionStart = "velmarot " VELMAROT_VERSION "\nCopyright (C) ";

struct FrameCase {
  const char* name;
  // Prepares the folder and gives the whole command.
  std::function<std::vector<std::string>(const ScratchDir&)> prepare;
  int exit_code;
  std::string output;
  // Besides real contents, "<absent>" stands for no file at all and "<not a file>" for the link to
  // a device; an empty string means a file without bytes.
  std::string message;         // Req.MSG at the end
  bool dialogue = false;       // the dialogue ran (else the screen stays blank)
  bool output_starts = false;  // the output need only begin with `output`
};

// The recipient and server must match kHeader, because the rows that expect `header` rely on them.
std::vector<std::string> Command(const ScratchDir&, const std::string& list,
                                 const std::string& message_dir) {
  return {ProgramPath(), list, message_dir, "Sysop", "SRV"};
}

std::vector<FrameCase> Cases() {
  const std::string header(kHeader);
  return {
      {"missing list",
       [](const ScratchDir& d) {
         d.Write("Req.MSG", kOld);
         return Command(d, d.Path("nothere.lst"), d.path());
       },
       2, "Runtime error 002 at 0001:0001.\r\n", kOld},
      {"missing directory of the list",
       [](const ScratchDir& d) {
         d.Write("Req.MSG", kOld);
         // The folder itself is missing, which gives 3, path not found, instead of the 2 of a
         // missing file.
         return Command(d, d.Path("nodir/offers.lst"), d.path());
       },
       3, "Runtime error 003 at 0001:0001.\r\n", kOld},
      {"directory as list",
       [](const ScratchDir& d) {
         d.Write("Req.MSG", kOld);
         return Command(d, d.path(), d.path());
       },
       5, "Runtime error 005 at 0001:0001.\r\n", kOld},
      {"list name over 79 characters",
       [](const ScratchDir& d) {
         d.Write("Req.MSG", kOld);
         // The name alone has 80 characters, so the path is over 79 however short the folder's
         // path is. That gives 3, not the 2 of an ordinary missing file.
         return Command(d, d.Path(std::string(80, 'l')), d.path());
       },
       3, "Runtime error 003 at 0001:0001.\r\n", kOld},
      {"missing message directory",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "");
         return Command(d, d.Path("offers.lst"), d.Path("nodir"));
       },
       3, "Runtime error 003 at 0001:0002.\r\n", "<absent>"},
      {"message path over 79 characters is never cut",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "");
         // 70 characters, the 8 of "/Req.MSG" and the scratch folder's path in front come to more
         // than 79.
         const std::string deep = d.Path(std::string(70, 'd'));
         // The folder has to exist, or its absence would give the same 3 and the length would not
         // be tested.
         mkdir(deep.c_str(), 0700);
         return Command(d, d.Path("offers.lst"), deep);
       },
       3, "Runtime error 003 at 0001:0002.\r\n", "<absent>"},
      {"full device fails at the first header line",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "");
         // Opening /dev/full works but writing to it fails for lack of space, so the error comes
         // with the header and not at the opening. EXPECT is used because ASSERT cannot stand in a
         // lambda that returns a value.
         EXPECT_EQ(symlink("/dev/full", d.Path("Req.MSG").c_str()), 0) << std::strerror(errno);
         return Command(d, d.Path("offers.lst"), d.path());
       },
       101, "Runtime error 101 at 0002:0001.\r\n", "<not a file>"},
      {"file size limit 0 fails when the header is handed on at the close",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "");
         // The shell sets the limit and exec puts the program in its place, so the exit code is
         // the program's own. With -c the first word after the script becomes $0, here the
         // program, and "$@" passes the others on unsplit. Req.MSG can be created but takes no
         // bytes, hence the empty message. The dialogue still runs, since the header stays in the
         // buffer until the close.
         return std::vector<std::string>{"/bin/sh",
                                         "-c",
                                         "ulimit -f 0; exec \"$0\" \"$@\"",
                                         ProgramPath(),
                                         d.Path("offers.lst"),
                                         d.path(),
                                         "Sysop",
                                         "SRV"};
       },
       101, "Runtime error 101 at 0001:0004.\r\n", "", true},
      {"blanks and tabs inside arguments separate them",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "");
         // Splitting gives five words: the list, the folder, Sysop, SRV and "ignored". The first
         // four fill the places of the usage line; the fifth changes nothing.
         return std::vector<std::string>{
             ProgramPath(), " " + d.Path("offers.lst") + "\t" + d.path(), "Sysop  SRV", "ignored"};
       },
       0, "", header, true},
      {"missing recipient and server leave their blanks",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "");
         return std::vector<std::string>{ProgramPath(), d.Path("offers.lst"), d.path()};
       },
       0, "", "Empfaenger: \r\nBetreff: REQUEST\r\nServer: \r\n\r\n", true},
      {"--help alone prints the usage and creates nothing",
       [](const ScratchDir&) {
         return std::vector<std::string>{ProgramPath(), "--help"};
       },
       0, kUsageStart, "<absent>", false, true},
      {"--version alone prints the version",
       [](const ScratchDir&) {
         return std::vector<std::string>{ProgramPath(), "--version"};
       },
       0, kVersionStart, "<absent>", false, true},
      {"--help split out of blanks is still alone",
       [](const ScratchDir&) {
         // The blanks fall away and the empty argument adds no word, so a single word is left.
         return std::vector<std::string>{ProgramPath(), " --help\t", ""};
       },
       0, kUsageStart, "<absent>", false, true},
      {"--help with a directory after it is a list",
       [](const ScratchDir& d) {
         d.Write("Req.MSG", kOld);
         // A second word turns --help into the name of a list, which is then not found.
         return std::vector<std::string>{ProgramPath(), "--help", d.path()};
       },
       2, "Runtime error 002 at 0001:0001.\r\n", kOld},
      {"-h is a list",
       [](const ScratchDir&) {
         return std::vector<std::string>{ProgramPath(), "-h"};
       },
       2, "Runtime error 002 at 0001:0001.\r\n", "<absent>"},
      {"a list named --help is reached by its path",
       [](const ScratchDir& d) {
         // Path puts the folder in front, so the argument is no longer exactly --help.
         d.Write("--help", "Info\r\n");
         return Command(d, d.Path("--help"), d.path());
       },
       0, "", header, true},
      {"an old Req.MSG is emptied by a run that orders nothing",
       [](const ScratchDir& d) {
         d.Write("offers.lst", "Info\r\n");
         d.Write("Req.MSG", kOld);
         return Command(d, d.Path("offers.lst"), d.path());
       },
       0, "", header, true},
  };
}

TEST(Frame, EndsWithTheRightCodeAndReport) {
  for (const FrameCase& c : Cases()) {
    ScratchDir dir;
    RunOptions options;
    options.argv = c.prepare(dir);
    options.no_list = true;
    const RunResult r = RunOnList(dir, "", "", options);
    ASSERT_TRUE(r.finished) << c.name;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    if (c.output_starts) {
      // substr stops at the end of a shorter output, so a text that is too short fails the
      // comparison and does not throw.
      EXPECT_EQ(r.output.substr(0, c.output.size()), c.output) << c.name << "\n" << r.output;
    } else {
      EXPECT_EQ(r.output, c.output) << c.name;
    }
    EXPECT_EQ(r.message, c.message) << c.name;
    // A run error before the dialogue leaves the screen blank.
    EXPECT_EQ(r.screen.empty(), !c.dialogue) << c.name << "\n" << r.screen;
  }
}

TEST(Frame, WithoutATerminalEndsWith152BeforeTheListIsOpened) {
  ScratchDir dir;
  dir.Write("offers.lst", "");
  dir.Write("Req.MSG", kOld);
  SessionOptions options;
  options.argv = {ProgramPath(), dir.Path("offers.lst"), dir.path(), "Sysop", "SRV"};
  // The list and the folder are in order, so the missing terminal is what ends this run; the old
  // request must survive it.
  options.controlling_terminal = false;
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 152);
  EXPECT_EQ(s.Output(), "Runtime error 152 at 0005:0001.\r\n");
  EXPECT_EQ(dir.Read("Req.MSG"), kOld);
}

TEST(Frame, HelpAndVersionNeedNoTerminal) {
  const struct {
    const char* argument;
    std::string output_start;
  } cases[] = {{"--help", kUsageStart}, {"--version", kVersionStart}};
  for (const auto& c : cases) {
    ScratchDir dir;
    RunOptions options;
    options.argv = {ProgramPath(), c.argument};
    options.no_list = true;
    // The setting that ends a normal run with 152; these two options are answered before a
    // terminal is needed.
    options.controlling_terminal = false;
    const RunResult r = RunOnList(dir, "", "", options);
    ASSERT_TRUE(r.finished) << c.argument;
    EXPECT_EQ(r.exit_code, 0) << c.argument;
    EXPECT_EQ(r.output.substr(0, c.output_start.size()), c.output_start) << c.argument;
  }
}

// The usual form of both texts: the options listed and where bugs go, the
// copyright and licence lines.
TEST(Frame, HelpAndVersionSayWhatUsersLookFor) {
  const struct {
    const char* argument;
    std::vector<std::string> lines;  // each a whole line of the text
    std::string last_line;
  } cases[] = {
      {"--help",
       {"      --help     display this help and exit",
        "      --version  output version information and exit",
        "Report bugs to: " VELMAROT_BUG_ADDRESS},
       "velmarot home page: <" VELMAROT_HOMEPAGE ">"},
      {"--version",
       {"Copyright (C) " VELMAROT_COPYRIGHT,
        "License MIT: the terms come with the source (LICENSE) and the package."},
       "There is NO WARRANTY, to the extent permitted by law."},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    RunOptions options;
    options.argv = {ProgramPath(), c.argument};
    options.no_list = true;
    const RunResult r = RunOnList(dir, "", "", options);
    ASSERT_TRUE(r.finished) << c.argument;
    EXPECT_EQ(r.exit_code, 0) << c.argument;
    // The newline in front lets the first line be found like the others, as "\n" + line + "\n". A
    // match is thus a whole line and not part of a longer one.
    const std::string text = "\n" + r.output;
    for (const std::string& line : c.lines) {
      EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << c.argument << ": " << line;
    }
    EXPECT_TRUE(text.ends_with("\n" + c.last_line + "\n")) << c.argument << "\n" << r.output;
  }
}

TEST(Frame, StandardStreamsRedirectedChangeNothingInTheDialogue) {
  ScratchDir dir;
  dir.Write("offers.lst", "Reque       A\r\nLaeng       5\r\n");
  SessionOptions options;
  options.argv = {ProgramPath(), dir.Path("offers.lst"), dir.path(), "Sysop", "SRV"};
  // Standard input is the null device here, so the j typed below has to reach the program through
  // its terminal.
  options.input = SessionOptions::Input::kNull;
  TerminalSession s(options);
  ASSERT_TRUE(s.WaitForText("Bestellen? (J/N) >")) << s.Screen();
  s.Type("j");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitCode(), 0);
  EXPECT_EQ(s.Output(), "");
  EXPECT_EQ(dir.Read("Req.MSG"), std::string(kHeader) + "A\r\n");
}

}  // namespace
}  // namespace velmarot::testing
