// SPDX-License-Identifier: MIT
#include "services/console/terminal_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>

namespace velmarot {
namespace {

// A terminal that takes one page and then nothing until the test reads it:
// a pipe, so that how much a write takes is known.
constexpr std::size_t kTakes = 4096;

class NoStops final : public TerminalOutput::Stopper {
 public:
  void StopHere() override { ADD_FAILURE() << "no stop is due"; }
};

struct Slow {
  Slow() {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    EXPECT_EQ(fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(kTakes)), static_cast<int>(kTakes));
    reader = fds[0];
    line.out_fd = fds[1];
    output = std::make_unique<TerminalOutput>(line, stops);
  }
  ~Slow() {
    if (reader >= 0) close(reader);
    close(line.out_fd);
  }
  Slow(const Slow&) = delete;
  Slow& operator=(const Slow&) = delete;

  void Gather(const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += ByteSink::kMaxReserve) {
      const std::size_t count = std::min(bytes.size() - at, ByteSink::kMaxReserve);
      ByteSink& sink = *output;
      std::memcpy(sink.Reserve(count), bytes.data() + at, count);
      sink.Commit(count);
    }
  }
  // What the terminal has taken since the last look.
  std::string Shown() {
    std::string shown;
    char bytes[8192];
    for (ssize_t n; (n = read(reader, bytes, sizeof bytes)) > 0;) {
      shown.append(bytes, static_cast<std::size_t>(n));
    }
    return shown;
  }

  int reader = -1;
  TerminalLine line;
  NoStops stops;
  std::unique_ptr<TerminalOutput> output;
};

// Output the terminal took up to the middle of a sequence or a character:
// whatever becomes of the rest (dropped for a redraw, taken later, or the
// fault road's last bytes), the terminal gets the whole sequence before
// anything else, and nothing of what was dropped.
TEST(TerminalOutput, TheTerminalIsNeverLeftInsideASequence) {
  enum class Then { kDrop, kTakeAll, kFault };
  const struct {
    const char* name;
    Then then;
  } kRoads[] = {
      {"dropped", Then::kDrop}, {"taken later", Then::kTakeAll}, {"fault road", Then::kFault}};
  const std::string kSequences[] = {"\x1b[0;5;33;44m", "\xe2\x96\x91", "\x1b[12;40H"};
  for (const auto& road : kRoads) {
    for (const std::string& sequence : kSequences) {
      for (std::size_t cut = 0; cut < sequence.size(); ++cut) {
        const std::string where = std::string(road.name) + ", cut " + std::to_string(cut) +
                                  " bytes into a sequence of " + std::to_string(sequence.size());
        Slow s;
        const std::string before(kTakes - cut, 'a');
        s.Gather(before + sequence + "after");
        EXPECT_FALSE(s.output->TryHandOn()) << where;
        EXPECT_EQ(s.output->at_boundary(), cut == 0) << where;
        std::string shown = s.Shown();
        EXPECT_EQ(shown.size(), kTakes) << where;
        // Past `before`: the rest of a sequence begun, then what follows.
        std::string want = cut == 0 ? "" : sequence;
        switch (road.then) {
          case Then::kDrop:
            s.output->Drop();
            EXPECT_EQ(s.output->pending(), cut == 0 ? 0 : sequence.size() - cut) << where;
            EXPECT_TRUE(s.output->TryHandOn()) << where;
            break;
          case Then::kTakeAll:
            EXPECT_TRUE(s.output->TryHandOn()) << where;
            EXPECT_TRUE(s.output->at_boundary()) << where;
            want = sequence + "after";
            break;
          case Then::kFault:
            s.output->FinishAtFault();
            want += "\x1b[0m";
            break;
        }
        shown += s.Shown();
        EXPECT_EQ(shown.compare(0, before.size(), before), 0) << where;
        EXPECT_EQ(shown.substr(before.size()), want) << where;
        EXPECT_EQ(s.output->pending(), 0u) << where;
      }
    }
  }
}

// Gathering never waits: past the room, what the terminal does not take at
// once is given up (said once), and gathering goes on.
TEST(TerminalOutput, GatheringPastTheRoomGivesUpWhatTheTerminalDidNotTake) {
  Slow s;
  // The terminal has not shown what it was given before.
  const std::string shown_before(kTakes, 's');
  ASSERT_EQ(write(s.line.out_fd, shown_before.data(), kTakes), static_cast<ssize_t>(kTakes));
  s.Gather(std::string(TerminalOutput::kCapacity, 'a'));
  EXPECT_FALSE(s.output->TakeOverflowed()) << "the room holds a whole frame";
  s.Gather("b");
  EXPECT_TRUE(s.output->TakeOverflowed());
  EXPECT_FALSE(s.output->TakeOverflowed()) << "said once";
  EXPECT_EQ(s.output->pending(), 1u);
  EXPECT_EQ(s.Shown(), shown_before);
  EXPECT_TRUE(s.output->TryHandOn());
  EXPECT_EQ(s.Shown(), "b");
}

// No one will read a terminal that hung up: what is gathered is given up at
// once, by every way of handing it on, and the line counts as gone.
TEST(TerminalOutput, AHungUpTerminalTakesEverything) {
  for (const bool waiting : {false, true}) {
    Slow s;
    close(s.reader);
    s.reader = -1;
    s.Gather("\x1b[H" + std::string(3 * kTakes, 'x'));
    if (waiting) {
      s.output->HandOn();
    } else {
      EXPECT_TRUE(s.output->TryHandOn());
    }
    EXPECT_TRUE(s.line.gone) << (waiting ? "waiting" : "without waiting");
    EXPECT_EQ(s.output->pending(), 0u) << (waiting ? "waiting" : "without waiting");
  }
}

}  // namespace
}  // namespace velmarot
