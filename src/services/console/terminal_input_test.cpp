// SPDX-License-Identifier: MIT
#include "services/console/terminal_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace velmarot {
namespace {

// What the terminal sends, through a pipe: the bytes are all there before
// the input reads, so that nothing waits.
struct Sent {
  explicit Sent(const std::string& bytes, bool hang_up = false) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    writer = fds[1];
    if (hang_up) {
      close(writer);
      writer = -1;
    }
    line.in_fd = fds[0];
  }
  ~Sent() {
    close(line.in_fd);
    if (writer >= 0) close(writer);
  }
  Sent(const Sent&) = delete;
  Sent& operator=(const Sent&) = delete;

  int writer = -1;
  TerminalLine line;
  TerminalInput input{line};
};

// A line typed for a list read ends at CR however the user's settings end
// it; lines typed ahead come in one read; the other end gone is a hangup,
// not an empty read.
TEST(TerminalInput, ATypedLineEndsAtCr) {
  const struct {
    const char* name;
    std::string typed;
    bool hang_up;
    std::string want;  // what is read
    ssize_t got;
    int error;
  } kCases[] = {
      {"one line", "DATEI.ZIP\n", false, "DATEI.ZIP\r", 10, 0},
      {"lines typed ahead", "a\nb\n", false, "a\rb\r", 4, 0},
      {"a CR stays", "a\r", false, "a\r", 2, 0},
      {"hung up", "", true, "", -1, EINTR},
  };
  for (const auto& c : kCases) {
    Sent s(c.typed, c.hang_up);
    unsigned char bytes[64] = {};
    ssize_t got = 0;
    const int error = s.input.ReadTypedLine(bytes, sizeof bytes, &got);
    EXPECT_EQ(got, c.got) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(s.line.gone, c.hang_up) << c.name;
    if (got > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), static_cast<std::size_t>(got)), c.want)
          << c.name;
    }
  }
}

// The terminal's answer read among keys ends the question and is no key;
// the keys around it are kept in order, and dropped when asked to.
TEST(TerminalInput, AnAnswerAmongKeysEndsTheQuestion) {
  Sent s("j\x1b[?62;22cnq");
  EXPECT_TRUE(s.input.MayAsk());
  s.input.Asked();
  EXPECT_FALSE(s.input.MayAsk()) << "one question at a time";
  Key key;
  ASSERT_EQ(s.input.ReadKey(&key), TerminalInput::Read::kKey);
  EXPECT_EQ(key.code, 'j');
  EXPECT_FALSE(s.input.Asking()) << "the answer came in the same read";
  EXPECT_TRUE(s.input.MayAsk()) << "a terminal that answers is asked again";
  ASSERT_EQ(s.input.ReadKey(&key), TerminalInput::Read::kKey);
  EXPECT_EQ(key.code, 'n') << "the answer is no key";
  EXPECT_TRUE(s.input.KeyAhead());
  s.input.Discard();
  EXPECT_FALSE(s.input.KeyAhead()) << "the key typed ahead dropped";
}

}  // namespace
}  // namespace velmarot
