// SPDX-License-Identifier: MIT
#include "services/console/terminal_settings.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace velmarot {
namespace {

// Settings as a shell leaves a terminal, with a Backspace erase key, TOSTOP
// and a few flags the program has no business with.
termios UserSettings() {
  // Zeroed first, so that control characters not set below are equal in every copy: SameSettings
  // compares the whole c_cc array.
  termios t = {};
  t.c_iflag = ICRNL | IXON | IXANY | IXOFF | ISTRIP | IMAXBEL | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD | HUPCL;
  // NOFLSH stays off here, so a test that finds it on knows the function under test set it.
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN | ECHOCTL | TOSTOP;
  t.c_cc[VINTR] = 0x03;
  // The same byte as kBreakCharacter: RawSettings has to move it from quit to interrupt, not just
  // leave it in place.
  t.c_cc[VQUIT] = 0x1C;
  t.c_cc[VERASE] = 0x08;
  t.c_cc[VKILL] = 0x15;
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1A;
  t.c_cc[VLNEXT] = 0x16;
  t.c_cc[VDISCARD] = 0x0F;
  // Neither value is what RawSettings puts there (0 and 2), so a value left over from the user
  // shows.
  t.c_cc[VMIN] = 4;
  t.c_cc[VTIME] = 3;
  return t;
}

// One check on some bits of one flag word. Bits outside `mask` are ignored, and `want` has to lie
// within `mask` or the row can't pass. With mask ICRNL | INLCR | IGNCR and want ICRNL, the first
// must be on and the other two off.
struct FlagRow {
  const char* name;
  // A pointer to member, so that one table can mix rows for the input, output, control and local
  // flags.
  tcflag_t termios::*field;
  tcflag_t mask;
  tcflag_t want;  // the bits of `mask` that are on
};

struct CharacterRow {
  const char* name;
  int index;
  cc_t want;
};

// The table lengths are deduced from the arrays, so a row can be added without a count to keep in
// step. EXPECT rather than ASSERT lets one run report every row that fails.
template <std::size_t kFlagRows, std::size_t kCharacterRows>
void ExpectRows(const termios& got, const FlagRow (&flags)[kFlagRows],
                const CharacterRow (&characters)[kCharacterRows]) {
  // `.*` binds tighter than `&`: the word is picked first, then masked.
  for (const FlagRow& row : flags) EXPECT_EQ(got.*row.field & row.mask, row.want) << row.name;
  for (const CharacterRow& row : characters) EXPECT_EQ(got.c_cc[row.index], row.want) << row.name;
}

TEST(TerminalSettings, RawSettingsTakeTheKeysAndLeaveTheRestTheUsers) {
  const termios user = UserSettings();
  const termios raw = RawSettings(user);
  // Between them the rows cover each local and input flag that UserSettings turns on, either as
  // cleared or as kept. The control flags are compared whole, with a mask of all ones.
  const FlagRow kFlags[] = {
      {"no canonical mode, echo or extensions", &termios::c_lflag, ICANON | ECHO | ECHONL | IEXTEN,
       0},
      {"signals, and the output queue kept at the break", &termios::c_lflag, ISIG | NOFLSH,
       ISIG | NOFLSH},
      {"the user's other local flags (TOSTOP among them)", &termios::c_lflag,
       ECHOE | ECHOK | ECHOCTL | TOSTOP, ECHOE | ECHOK | ECHOCTL | TOSTOP},
      {"no CR translation, flow control or stripping", &termios::c_iflag,
       ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP, 0},
      {"the user's other input flags", &termios::c_iflag, IMAXBEL | IUTF8, IMAXBEL | IUTF8},
      {"no output processing", &termios::c_oflag, OPOST, 0},
      {"the line as it was", &termios::c_cflag, ~tcflag_t{0}, user.c_cflag},
  };
  // The break is spelled 0x1C, not kBreakCharacter, so that changing the constant fails here.
  // VTIME counts tenths of a second, and kStopLookMs / 100 drops the remainder, so 200 to 299 ms
  // all give 2.
  const CharacterRow kCharacters[] = {
      {"Ctrl+\\ is the break, Ctrl+C a key", VINTR, 0x1C},
      {"no quit character", VQUIT, _POSIX_VDISABLE},
      {"no suspend character", VSUSP, _POSIX_VDISABLE},
      {"no literal-next character", VLNEXT, _POSIX_VDISABLE},
      {"no start character", VSTART, _POSIX_VDISABLE},
      {"no stop character", VSTOP, _POSIX_VDISABLE},
      {"no discard character", VDISCARD, _POSIX_VDISABLE},
      {"a read may come back empty", VMIN, 0},
      {"a read without a key ends after a fifth of a second", VTIME, 2},
      {"the user's erase character", VERASE, 0x08},
  };
  ExpectRows(raw, kFlags, kCharacters);
}

// A user whose settings would not end a typed line at Return (INLCR,
// IGNCR, no ICRNL), without signals: typing in them ends lines at CR or LF
// and keeps the program's break, the rest of the user's kept.
TEST(TerminalSettings, TypingSettingsEndALineAtReturnAndKeepTheBreak) {
  termios user = UserSettings();
  // All three CR and LF flags start out opposite to what TypingSettings must produce, and so does
  // ISIG below; a flag it forgot to change would fail its row.
  user.c_iflag = (user.c_iflag & ~static_cast<tcflag_t>(ICRNL)) | INLCR | IGNCR;
  user.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  const termios typing = TypingSettings(user, kBreakCharacter);
  const FlagRow kFlags[] = {
      {"CR typed is LF", &termios::c_iflag, ICRNL | INLCR | IGNCR, ICRNL},
      {"the user's flow control", &termios::c_iflag, IXON | IXOFF, IXON | IXOFF},
      {"signals, and the output queue kept at the break", &termios::c_lflag, ISIG | NOFLSH,
       ISIG | NOFLSH},
      {"the user's line editing and echo", &termios::c_lflag, ICANON | ECHO | IEXTEN,
       ICANON | ECHO | IEXTEN},
      {"the user's output processing", &termios::c_oflag, OPOST | ONLCR, OPOST | ONLCR},
  };
  // Literal-next and end of file stay the user's, as a line is typed in canonical mode;
  // RawSettings turns literal-next off.
  const CharacterRow kCharacters[] = {
      {"the program's break", VINTR, kBreakCharacter},
      {"no quit character", VQUIT, _POSIX_VDISABLE},
      {"no suspend character", VSUSP, _POSIX_VDISABLE},
      {"the user's erase character", VERASE, 0x08},
      {"the user's end of file", VEOF, 0x04},
      {"the user's literal next", VLNEXT, 0x16},
  };
  ExpectRows(typing, kFlags, kCharacters);
}

TEST(TerminalSettings, EraseByteIsTheUsersOrDelete) {
  // DEL and none both give 0x7F, but by different ways: the first is passed through, the second is
  // the fallback.
  const struct {
    const char* name;
    cc_t erase;
    std::uint8_t want;
  } kCases[] = {{"Backspace", 0x08, 0x08}, {"DEL", 0x7F, 0x7F}, {"none", _POSIX_VDISABLE, 0x7F}};
  for (const auto& c : kCases) {
    termios t = UserSettings();
    t.c_cc[VERASE] = c.erase;
    EXPECT_EQ(EraseByte(t), c.want) << c.name;
  }
}

// What tells a continue that the user changed the settings meanwhile: any
// flag and any control character.
TEST(TerminalSettings, SameSettingsSeesEveryChange) {
  // Each case changes just one of the five things SameSettings compares, so leaving any one
  // comparison out fails a row. The character size is a field of several bits, hence cleared
  // before CS7 is set.
  const struct {
    const char* name;
    void (*change)(termios&);
  } kCases[] = {
      {"echo off", [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO); }},
      {"flow control off", [](termios& t) { t.c_iflag &= ~static_cast<tcflag_t>(IXON); }},
      {"output processing off", [](termios& t) { t.c_oflag &= ~static_cast<tcflag_t>(OPOST); }},
      {"seven bits",
       [](termios& t) { t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7; }},
      {"another erase key", [](termios& t) { t.c_cc[VERASE] = 0x7F; }},
  };
  const termios user = UserSettings();
  EXPECT_TRUE(SameSettings(user, UserSettings()));
  for (const auto& c : kCases) {
    // A fresh copy for each case; changes that piled up would let an earlier difference hide a
    // later one that goes unseen.
    termios changed = user;
    c.change(changed);
    EXPECT_FALSE(SameSettings(user, changed)) << c.name;
  }
}

}  // namespace
}  // namespace velmarot
