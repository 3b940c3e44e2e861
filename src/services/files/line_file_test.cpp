// SPDX-License-Identifier: MIT
#include "services/files/line_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace velmarot {
namespace {

// A scratch folder per test, removed afterwards.
class LineFileTest : public ::testing::Test {
 protected:
  // Names resolve inside the scratch folder, so tests can reuse plain names such as "list" or
  // "out".
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  std::string Make(const std::string& name, const std::string& bytes) const {
    return dir_.Write(name, bytes);
  }
  static std::string Slurp(const std::string& path) { return testing::ReadFile(path); }

  testing::ScratchDir dir_;
};

// Reads until AtEnd, as the list scanner does.
std::vector<std::string> ReadAll(LineFile& file) {
  // The limit of 1000 lines ends the loop if the end is never reported; the largest table here
  // needs 257. A failing TryAtEnd also stops it, leaving the lines read so far.
  std::vector<std::string> lines;
  bool at_end = false;
  while (file.TryAtEnd(&at_end) == 0 && !at_end && lines.size() < 1000) {
    std::string_view line;
    EXPECT_EQ(file.TryReadLine(&line), 0);
    // Copies the text, because the view lasts only until the next call on the file.
    lines.emplace_back(line);
  }
  return lines;
}

// 255 lines of 254 characters: the next line starts 256 bytes before the end
// of the first 64 KiB block.
struct NearBlockEnd {
  // Each line takes 254 + 2 = 256 bytes, so 255 of them fill 65280 of the block's 65536.
  NearBlockEnd() {
    for (int i = 0; i < 255; ++i) {
      bytes += std::string(254, 'a') + "\r\n";
      lines.emplace_back(254, 'a');
    }
  }
  std::vector<std::string> With(std::vector<std::string> more) const {
    std::vector<std::string> all = lines;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  std::string bytes;
  std::vector<std::string> lines;
};

TEST_F(LineFileTest, ReadsLinesByTheirEnds) {
  const std::string l255(255, 'a');
  // Two different letters show that the first 255 characters are kept and that the skipped ones do
  // not turn up in the next line.
  const std::string l300 = std::string(255, 'b') + std::string(45, 'c');
  const NearBlockEnd block;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // In the LF-only case 200 + 1 + 54 makes 255 characters; the other 146 are skipped, since no CR
  // follows. The block cases start at byte 65280. 255 characters there put the CR at the block's
  // last byte and its LF first in the next. "x" with its CR LF leaves 253 bytes, so the last of
  // the 254 characters falls into the next block. Of 300 characters, 256 are in the first block,
  // and the skipping has to go on in the second.
  const Case cases[] = {
      {"empty file", "", {}},
      {"CR LF after the last line", "one\r\ntwo\r\n", {"one", "two"}},
      {"one more CR LF gives an empty line", "one\r\n\r\n", {"one", ""}},
      {"last line without an end", "one\r\ntwo", {"one", "two"}},
      {"file ending in a lone CR", "one\r", {"one"}},
      {"lone CR ends a line", "a\rb", {"a", "b"}},
      {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
      {"LF alone is text", "a\nb\nc", {"a\nb\nc"}},
      {"LF-only file cut at 255",
       std::string(200, 'x') + "\n" + std::string(200, 'y'),
       {std::string(200, 'x') + "\n" + std::string(54, 'y')}},
      {"255 characters read whole", l255 + "\r\nnext\r\n", {l255, "next"}},
      {"300 characters give 255", l300 + "\r\nnext", {std::string(255, 'b'), "next"}},
      {"SUB ends the data", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
      {"SUB at the start",
       "\x1a"
       "abc",
       {}},
      {"bytes pass unchanged",
       std::string("\t\0\x84\xff", 4) + "\r\n",
       {std::string("\t\0\x84\xff", 4)}},
      {"lines across buffer refills",
       std::string(127, 'p') + "\r\n" + std::string(130, 'q'),
       {std::string(127, 'p'), std::string(130, 'q')}},
      {"CR the block's last byte, its LF in the next block",
       block.bytes + std::string(255, 'b') + "\r\nnext",
       block.With({std::string(255, 'b'), "next"})},
      {"a line across the block boundary",
       block.bytes + "x\r\n" + std::string(254, 'c') + "\r\nend",
       block.With({"x", std::string(254, 'c'), "end"})},
      {"a long line cut across the block boundary", block.bytes + std::string(300, 'd') + "\r\nend",
       block.With({std::string(255, 'd'), "end"})},
  };
  for (const auto& c : cases) {
    LineFile file;
    ASSERT_EQ(file.TryOpenRead(Make("list", c.bytes)), 0) << c.name;
    EXPECT_EQ(ReadAll(file), c.lines) << c.name;
    EXPECT_EQ(file.TryClose(), 0) << c.name;
  }
}

TEST_F(LineFileTest, SubIsNeverConsumed) {
  LineFile file;
  // The literal is split because a hex escape takes in every hex digit that follows, and c and d
  // are hex digits.
  ASSERT_EQ(file.TryOpenRead(Make("list",
                                  "ab\x1a"
                                  "cd")),
            0);
  std::string_view line;
  EXPECT_EQ(file.TryReadLine(&line), 0);
  EXPECT_EQ(line, "ab");
  // Asking again changes nothing: reading at the end succeeds with an empty line, and "cd" after
  // the SUB never appears.
  for (int i = 0; i < 3; ++i) {
    bool at_end = false;
    EXPECT_EQ(file.TryAtEnd(&at_end), 0);
    EXPECT_TRUE(at_end);
    EXPECT_EQ(file.TryReadLine(&line), 0);
    EXPECT_EQ(line, "");
  }
}

TEST_F(LineFileTest, ReadsAtMost128BytesWhenTheBufferIsUsedUp) {
  // Through a pipe every read is visible: what the file has not asked for is
  // still in the pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string data = std::string(200, 'z') + "\r\nrest\r\n";
  // The 208 bytes fit into the pipe, so this write does not wait although nobody is reading yet.
  ASSERT_EQ(write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  // Without this close, the read after the last line would wait for more data instead of finding
  // the end.
  close(fds[1]);
  ASSERT_EQ(dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
  LineFile file;
  ASSERT_EQ(file.TryOpenRead(""), 0);
  bool at_end = true;
  // The first look fetches one buffer and consumes no character: 208 - 128 = 80 bytes must still
  // be in the pipe.
  ASSERT_EQ(file.TryAtEnd(&at_end), 0);
  int pending = 0;
  ASSERT_EQ(ioctl(STDIN_FILENO, FIONREAD, &pending), 0);
  EXPECT_EQ(pending, static_cast<int>(data.size()) - 128);
  // The first line needs two reads, since its 200 characters exceed the 128 already fetched.
  EXPECT_EQ(ReadAll(file), (std::vector<std::string>{std::string(200, 'z'), "rest"}));
  EXPECT_EQ(file.TryClose(), 0);
  // The standard input stays open.
  EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1);
}

TEST_F(LineFileTest, WritesLinesWithCrLfUnchanged) {
  LineFile file;
  ASSERT_EQ(file.TryOpenWrite(Path("out")), 0);
  EXPECT_EQ(file.TryWriteLine("Empfaenger: x"), 0);
  EXPECT_EQ(file.TryWriteLine(""), 0);
  // The explicit length keeps the NUL and the byte after it, where a plain literal would stop at
  // the NUL.
  EXPECT_EQ(file.TryWriteLine(std::string("\x1a\r\n\0\xe4", 5)), 0);
  // A disk file is no device: the lines wait in the buffer until the close.
  EXPECT_EQ(Slurp(Path("out")), "");
  EXPECT_EQ(file.TryClose(), 0);
  // 13 + 2, 0 + 2 and 5 + 2 bytes make 24. SUB, CR, LF and NUL within a text are written as they
  // are.
  EXPECT_EQ(Slurp(Path("out")), std::string("Empfaenger: x\r\n\r\n\x1a\r\n\0\xe4\r\n", 24));
}

TEST_F(LineFileTest, DiskFileGetsWholeBuffersAndTheRestAtClose) {
  // A FIFO stands in for the disk file, because its other end shows each hand-on; it is no
  // character device either, so lines wait in the buffer.
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening without blocking returns although there is no writer yet, and with a reader present
  // the open for writing need not wait.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  LineFile file;
  ASSERT_EQ(file.TryOpenWrite(fifo), 0);
  auto delivered = [&] {
    char buf[4096];
    const ssize_t got = read(reader, buf, sizeof buf);
    // A read from the empty FIFO fails while the writer is open, which counts as nothing
    // delivered.
    return got < 0 ? 0 : static_cast<int>(got);
  };
  // 30 characters + CR LF = 32 bytes a line: a hand-on every fourth line.
  const std::string text(30, 'l');
  std::vector<int> pattern;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(file.TryWriteLine(text), 0);
    pattern.push_back(delivered());
  }
  ASSERT_EQ(file.TryClose(), 0);
  pattern.push_back(delivered());
  // Ten lines make 320 bytes: 128 with the fourth, 128 with the eighth, and the remaining 64 at
  // the close. The full buffer goes out with the line that fills it, not with the next one.
  EXPECT_EQ(pattern, (std::vector<int>{0, 0, 0, 128, 0, 0, 0, 128, 0, 0, 64}));
  close(reader);
}

TEST_F(LineFileTest, DeviceGetsEveryLineAtOnce) {
  int master = -1;
  int slave = -1;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  LineFile file;
  ASSERT_EQ(file.TryOpenWrite(name), 0);
  ASSERT_EQ(file.TryWriteLine("hello"), 0);
  // Still open: whatever arrives was handed on by WriteLine itself. The pty
  // passes it on asynchronously, hence the wait.
  // The pty may pass the line on in more than one piece.
  std::string got;
  // "hello" with CR LF is 7 bytes. The terminal's output processing may add a CR before the LF,
  // hence "at least 7" below and a comparison of the text alone.
  pollfd ready = {master, POLLIN, 0};
  while (got.size() < 7 && poll(&ready, 1, 5000) == 1) {
    char bytes[16];
    const ssize_t n = read(master, bytes, sizeof bytes);
    if (n <= 0) break;
    got.append(bytes, static_cast<std::size_t>(n));
  }
  EXPECT_GE(got.size(), 7u);
  EXPECT_EQ(got.substr(0, 5), "hello");
  EXPECT_EQ(file.TryClose(), 0);
  close(master);
  close(slave);
}

TEST_F(LineFileTest, FailuresGiveTheirNumbers) {
  Make("plain", "x");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  const std::string long_name = "/tmp/" + std::string(75, 'n');  // 80 characters
  struct Case {
    const char* name;
    bool write;
    std::string path;
    int number;
  };
  // A missing last component gives 2, a missing or unusable directory on the way gives 3. Cut at
  // its NUL, the last name would be the directory /tmp and give 5, so 3 shows that it is refused
  // whole.
  const Case cases[] = {
      {"missing file", false, Path("missing"), 2},
      {"missing directory", false, Path("nodir/list"), 3},
      {"path through a file", false, Path("plain/list"), 3},
      {"directory as list", false, Path("sub"), 5},
      {"name over 79 characters", false, long_name, 3},
      {"create in a missing directory", true, Path("nodir/Req.MSG"), 3},
      {"create over a directory", true, Path("sub"), 5},
      {"create with a name over 79", true, long_name, 3},
      {"NUL in the name", false, std::string("/tmp\0x", 6), 3},
  };
  for (const auto& c : cases) {
    LineFile file;
    EXPECT_EQ(c.write ? file.TryOpenWrite(c.path) : file.TryOpenRead(c.path), c.number) << c.name;
    // Nothing was opened: the file is closed, as before.
    EXPECT_EQ(file.TryClose(), 103) << c.name;
  }
  // Had the 80 characters been cut to 79, the case that creates a file would have left one under
  // this name.
  struct stat info {};
  EXPECT_NE(stat(long_name.substr(0, 79).c_str(), &info), 0) << "a cut name was created";
}

TEST_F(LineFileTest, FullDeviceFailsWith101) {
  LineFile file;
  ASSERT_EQ(file.TryOpenWrite("/dev/full"), 0);
  // The device opens normally and fails every write; as a character device it gets the line at
  // once, so the failure shows here and not at the close.
  EXPECT_EQ(file.TryWriteLine("lost"), 101);
  // The failed hand-on left the buffer empty, so the close has nothing more to lose.
  EXPECT_EQ(file.TryClose(), 0);
}

TEST_F(LineFileTest, WrongStateIsRefused) {
  LineFile file;
  // Starts as true, so that the check below proves the refused call sets it to false.
  bool at_end = true;
  std::string_view line;
  EXPECT_EQ(file.TryAtEnd(&at_end), 104);
  EXPECT_FALSE(at_end);
  EXPECT_EQ(file.TryReadLine(&line), 104);
  EXPECT_EQ(file.TryWriteLine("x"), 105);
  EXPECT_EQ(file.TryClose(), 103);
  ASSERT_EQ(file.TryOpenWrite(Path("out")), 0);
  // A refused call leaves the file open and usable: the close after it still succeeds.
  EXPECT_EQ(file.TryReadLine(&line), 104);
  ASSERT_EQ(file.TryClose(), 0);
  ASSERT_EQ(file.TryOpenRead(Path("out")), 0);
  EXPECT_EQ(file.TryWriteLine("x"), 105);
  EXPECT_EQ(file.TryClose(), 0);
  EXPECT_EQ(Slurp(Path("out")), "");
}

TEST_F(LineFileTest, OpenWriteEmptiesAnExistingFile) {
  Make("Req.MSG", "old contents\r\n");
  LineFile file;
  // No line is written before the close, so the old contents can only go through the open itself.
  ASSERT_EQ(file.TryOpenWrite(Path("Req.MSG")), 0);
  ASSERT_EQ(file.TryClose(), 0);
  EXPECT_EQ(Slurp(Path("Req.MSG")), "");
}

// The numbers of refusals that the file system gives whoever runs the test.
TEST_F(LineFileTest, RefusalsOfTheSystemGiveTheirNumbers) {
  // sysfs refuses to create a file in it, also to root.
  LineFile in_sysfs;
  EXPECT_EQ(in_sysfs.TryOpenWrite("/sys/velmarot-test"), 5);
  // No handle left: the limit at the lowest free descriptor.
  const std::string list = Make("list", "x");
  // dup gives the lowest free descriptor, which the close frees again for the open under test.
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit tight = before;
  // The limit is one above the highest descriptor allowed: with 3 the lowest free, only 0 to 2
  // remain. Only the soft limit changes, so it can be raised again without privilege.
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  LineFile none_left;
  // The result is checked only after the limit is restored, so that reporting a failure can open
  // files.
  const int number = none_left.TryOpenRead(list);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(number, 4);
}

}  // namespace
}  // namespace velmarot
