// SPDX-License-Identifier: MIT
#include "services/console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velmarot {
namespace {

// Each key becomes "(code,scan)", so F1 followed by q reads "(0,59)(113,0)". The brackets and
// comma keep neighbouring numbers apart, so two lists give the same text only when they hold the
// same keys in the same order, and the table test can compare the texts and print them as they
// are. An empty list gives an empty string.
std::string Show(const std::vector<Key>& keys) {
  std::string s;
  for (Key k : keys) s += "(" + std::to_string(k.code) + "," + std::to_string(k.scan) + ")";
  return s;
}

// Decodes `bytes` fed in reads that end at `cuts` (ascending offsets) and at
// the end, taking the keys after each read as the terminal does; the escape
// time runs out only after the last byte.
std::vector<Key> Decode(std::string_view bytes, std::uint8_t erase,
                        const std::vector<std::size_t>& cuts) {
  // One decoder serves all the reads, because a key begun in one piece has to be continued by the
  // next.
  KeyDecoder d(erase);
  std::vector<Key> keys;
  Key k;
  // Stops at the first status other than kKey, so kNeedMore and kEmpty both end it; a begun key
  // stays in the decoder for the next read.
  auto drain = [&](bool timed_out) {
    while (d.Next(timed_out, &k) == KeyDecoder::Status::kKey) keys.push_back(k);
  };
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t from = 0;
  // Offsets are absolute, so each read is the stretch from the previous cut: cuts {1, 3} on five
  // bytes feed 1, 2 and 2 bytes. The count Feed returns is not looked at, which holds only while
  // inputs stay shorter than kCapacity.
  for (std::size_t to : cuts) {
    d.Feed(p + from, to - from);
    drain(false);
    from = to;
  }
  d.Feed(p + from, bytes.size() - from);
  // Asking without the timeout first takes the finished keys and leaves a begun one waiting; the
  // second pass then settles it. A lone ESC gives nothing here and Escape in the next call.
  drain(false);
  drain(true);
  return keys;
}

// The name is what a failure message shows; the cuts lie strictly inside the input, so no read is
// empty for an input of at least one byte.
struct Split {
  std::string name;
  std::vector<std::size_t> cuts;
};

// One read; one byte per read; and two reads cut at each offset in turn.
std::vector<Split> SplitsOf(std::size_t size) {
  // The order matters: the next loop fills splits[1], the byte-by-byte entry, by its index.
  std::vector<Split> splits = {{"one read", {}}, {"byte by byte", {}}};
  // For three bytes the cuts are {1, 2}, and with the two-read splits that follow there are four
  // splits in all. Starting at 1 and comparing with size avoids computing size - 1, which would
  // wrap for an empty input.
  for (std::size_t i = 1; i < size; ++i) splits[1].cuts.push_back(i);
  for (std::size_t i = 1; i < size; ++i) splits.push_back({"cut at " + std::to_string(i), {i}});
  return splits;
}

// An empty key list means the bytes must be swallowed without giving a key. The erase byte is DEL
// unless a row names another.
struct Case {
  const char* name;
  std::string_view bytes;
  std::vector<Key> keys;
  std::uint8_t erase = 0x7F;
};

// Shorthands for the two forms a key can take: X has a scan code and code 0, C has a character
// code and scan 0.
constexpr Key X(std::uint8_t scan) { return {0, scan}; }
constexpr Key C(std::uint8_t code) { return {code, 0}; }

// Rows list the expected keys in order. A literal is broken in two where a hex digit follows a hex
// escape, since "\x1b" directly followed by "a" would be read as one longer escape. NUL needs an
// explicit length, as a string_view made from a plain literal stops at the zero byte. In xterm's
// forms the second parameter is 1 plus Shift 1, Alt 2 and Ctrl 4: 7 is therefore Ctrl+Alt, and
// that row expects Alt to win. The 32- and 33-byte rows stand on either side of kMaxSequence.
const Case kCases[] = {
    {"letter", "a", {C('a')}},
    {"Enter is CR", "\r", {C(13)}},
    {"Ctrl+J", "\n", {C(10)}},
    {"Ctrl+C is a key", "\x03", {C(3)}},
    {"Ctrl+Z is a key", "\x1a", {C(26)}},
    {"NUL", std::string_view("\0", 1), {X(3)}},
    {"erase byte DEL is Backspace", "\x7f", {C(8)}},
    {"Ctrl+H beside DEL erase", "\x08", {C(8)}},
    {"erase byte BS is Backspace", "\x08", {C(8)}, 0x08},
    {"DEL beside BS erase is Ctrl+Backspace", "\x7f", {C(127)}, 0x08},
    {"Tab", "\t", {C(9)}},
    {"lone ESC", "\x1b", {C(27)}},
    {"F1 SS3", "\x1bOP", {X(59)}},
    {"F1 rxvt", "\x1b[11~", {X(59)}},
    {"F1 Linux console", "\x1b[[A", {X(59)}},
    {"F5 Linux console", "\x1b[[E", {X(63)}},
    {"Shift+F1 xterm", "\x1b[1;2P", {X(84)}},
    {"Shift+F1 Konsole", "\x1bO2P", {X(84)}},
    {"Alt+F3", "\x1b[1;3R", {X(106)}},
    {"F10", "\x1b[21~", {X(68)}},
    {"Alt+F10", "\x1b[21;3~", {X(113)}},
    {"F11", "\x1b[23~", {X(133)}},
    {"Ctrl+F12", "\x1b[24;5~", {X(138)}},
    {"Shift+F3 rxvt", "\x1b[25~", {X(86)}},
    {"Shift+F11 rxvt", "\x1b[23$", {X(135)}},
    {"Ctrl+F5 rxvt", "\x1b[15^", {X(98)}},
    {"Ctrl+Alt+F1: Alt wins", "\x1b[1;7P", {X(104)}},
    {"Ctrl+Shift+F1: Ctrl wins", "\x1b[1;6P", {X(94)}},
    {"Up CSI", "\x1b[A", {X(72)}},
    {"Up SS3", "\x1bOA", {X(72)}},
    {"Ctrl+Up", "\x1b[1;5A", {X(141)}},
    {"Ctrl+Up old form", "\x1b[5A", {X(141)}},
    {"Shift+Up is Up", "\x1b[1;2A", {X(72)}},
    {"Alt+Down", "\x1b[1;3B", {X(160)}},
    {"Ctrl+Left", "\x1b[1;5D", {X(115)}},
    {"Home xterm", "\x1b[H", {X(71)}},
    {"Home tmux", "\x1b[1~", {X(71)}},
    {"Home rxvt", "\x1b[7~", {X(71)}},
    {"End", "\x1b[F", {X(79)}},
    {"End rxvt", "\x1b[8~", {X(79)}},
    {"Ctrl+End", "\x1b[1;5F", {X(117)}},
    {"Page Down", "\x1b[6~", {X(81)}},
    {"Ctrl+Page Up", "\x1b[5;5~", {X(132)}},
    {"Insert", "\x1b[2~", {X(82)}},
    {"Delete", "\x1b[3~", {X(83)}},
    {"Ctrl+Delete", "\x1b[3;5~", {X(147)}},
    {"keypad 5", "\x1b[E", {X(76)}},
    {"keypad 5 Linux", "\x1b[G", {X(76)}},
    {"Shift+keypad 5 gives the digit", "\x1b[1;2E", {C('5')}},
    {"Shift+Tab CSI Z", "\x1b[Z", {X(15)}},
    {"ESC TAB is Shift+Tab", "\x1b\t", {X(15)}},
    {"Ctrl+Tab Konsole", "\x1b[27;5;9~", {X(148)}},
    {"rxvt Shift+Up", "\x1b[a", {X(72)}},
    {"rxvt Ctrl+Up", "\x1bOa", {X(141)}},
    {"rxvt Shift+Insert", "\x1b[2$", {X(82)}},
    {"rxvt Ctrl+Page Up", "\x1b[5^", {X(132)}},
    {"rxvt Ctrl+Shift+Delete", "\x1b[3@", {X(147)}},
    {"rxvt Alt+Up", "\x1b\x1b[A", {X(152)}},
    {"Alt+a",
     "\x1b"
     "a",
     {X(30)}},
    {"Alt+Shift+A",
     "\x1b"
     "A",
     {X(30)}},
    {"Ctrl+Alt+A", "\x1b\x01", {X(30)}},
    {"Alt+1",
     "\x1b"
     "1",
     {X(120)}},
    {"Alt+=", "\x1b=", {X(131)}},
    {"Alt+!", "\x1b!", {X(120)}},
    {"Alt+Space stays a blank", "\x1b ", {C(' ')}},
    {"Alt+Backspace", "\x1b\x7f", {X(14)}},
    {"Alt+Enter", "\x1b\r", {X(28)}},
    {"Alt+Escape", "\x1b\x1b", {X(1)}},
    {"Alt+Escape then a key", "\x1b\x1bq", {X(1), C('q')}},
    {"ESC [ alone is Alt+[", "\x1b[", {X(0x1A)}},
    {"ESC O alone is Alt+O", "\x1bO", {X(0x18)}},
    {"unfinished CSI dropped", "\x1b[1;", {}},
    {"unknown CSI consumed whole", "\x1b[99~x", {C('x')}},
    {"private CSI consumed whole", "\x1b[?1;2c", {}},
    {"CSI with intermediate",
     "\x1b[1 q"
     "z",
     {C('z')}},
    {"CSI cut by a control byte", "\x1b[1\x03", {C(3)}},
    {"ESC [ cut by a control byte", "\x1b[\x03", {X(0x1A), C(3)}},
    {"overlong sequence dropped to its final",
     "\x1b[1111111111111111111111111111111111111111A"
     "b",
     {C('b')}},
    {"st Insert", "\x1b[4h", {X(82)}},
    {"st Shift+Insert", "\x1b[4l", {X(82)}},
    {"st Ctrl+Insert", "\x1b[L", {X(146)}},
    {"st Delete", "\x1b[P", {X(83)}},
    {"st Shift+Delete", "\x1b[2K", {X(83)}},
    {"st Ctrl+Delete", "\x1b[M", {X(147)}},
    {"st Shift+End", "\x1b[K", {X(79)}},
    {"st Ctrl+End", "\x1b[J", {X(117)}},
    {"st Shift+Home", "\x1b[2J", {X(71)}},
    {"Alt+st Delete", "\x1b\x1b[P", {X(163)}},
    {"F1 with a parameter is no st Delete", "\x1b[1P", {X(59)}},
    {"st final with another parameter",
     "\x1b[3J"
     "q",
     {C('q')}},
    {"32-byte sequence is a key", "\x1b[1;000000000000000000000000005A", {X(141)}},
    {"33-byte sequence dropped",
     "\x1b[1;0000000000000000000000000005A"
     "b",
     {C('b')}},
    {"Alt ESC not counted in the length", "\x1b\x1b[1;000000000000000000000000005A", {X(152)}},
    {"overlong SS3 cut by a colon",
     "\x1bO1111111111111111111111111111111111:"
     "x",
     {C(':'), C('x')}},
    {"overlong SS3 dropped to its final",
     "\x1bO1111111111111111111111111111111111111111P"
     "q",
     {C('q')}},
    {"overlong rxvt sequence ends at $",
     "\x1b[1111111111111111111111111111111111111111$"
     "A",
     {C('A')}},
    {"overlong $ after an intermediate",
     "\x1b[1!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!$"
     "Ab",
     {C('b')}},
    {"overlong cut by a control byte", "\x1b[1111111111111111111111111111111111111111\x03", {C(3)}},
    {"overlong cut by the next key",
     "\x1b[1111111111111111111111111111111111111111\x1b[A",
     {X(72)}},
    {"overlong at the end", "\x1b[1111111111111111111111111111111111111111", {}},
    {"Alt before an overlong sequence",
     "\x1b\x1b[1111111111111111111111111111111111111111A"
     "b",
     {C('b')}},
    {"Linux form with another letter",
     "\x1b[[z"
     "q",
     {C('q')}},
    {"Linux form cut by a control byte", "\x1b[[\x03", {C(3)}},
    {"ESC O cut by a control byte", "\x1bO\x03", {X(0x18), C(3)}},
    {"Alt+[ alone", "\x1b\x1b[", {X(0x1A)}},
    {"UTF-8 cut by the escape time", "\xe2\x82", {C(0xE2), C(0x82)}},
    {"UTF-8 cut by the next key", "\xe2\x1b[A", {C(0xE2), X(72)}},
    {"Alt+lead byte alone", "\x1b\xc3", {C(0xC3)}},
    {"keypad Enter SS3", "\x1bOM", {C(13)}},
    {"keypad 0 SS3", "\x1bOp", {C('0')}},
    {"keypad 5 SS3 is the digit", "\x1bOu", {C('5')}},
    {"keypad * SS3", "\x1bOj", {C('*')}},
    {"CSI u Alt+a", "\x1b[97;3u", {X(30)}},
    {"CSI u Ctrl+c", "\x1b[99;5u", {C(3)}},
    {"several keys in one read", "\x1b[A\x1bOPq", {X(72), X(59), C('q')}},
    {"UTF-8 a-umlaut", "\xc3\xa4", {C(0x84)}},
    {"UTF-8 box corner", "\xe2\x95\x94", {C(0xC9)}},
    {"UTF-8 smiley picture", "\xe2\x98\xba", {C(0x01)}},
    {"UTF-8 without a code", "\xe2\x82\xac", {C('?')}},
    {"UTF-8 four bytes", "\xf0\x9f\x98\x80", {C('?')}},
    {"Alt+UTF-8 keeps the character", "\x1b\xc3\xa4", {C(0x84)}},
    {"lone lead byte", "\xc3", {C(0xC3)}},
    {"Latin-1 byte then ASCII", "\xe4x", {C(0xE4), C('x')}},
    {"bad continuation", "\xc3(", {C(0xC3), C('(')}},
    {"surrogate is not UTF-8", "\xed\xa0\x80", {C(0xED), C(0xA0), C(0x80)}},
    {"C1 CSI byte is a key",
     "\x9b"
     "A",
     {C(0x9B), C('A')}},
};

TEST(KeyDecoder, MapsTerminalBytesToPcKeysHoweverTheReadsSplit) {
  for (const Case& c : kCases) {
    // The single read comes first, so a failure named "one read" points at the key mapping, while
    // another name points at the place kept between reads.
    for (const Split& split : SplitsOf(c.bytes.size())) {
      const std::string keys = Show(Decode(c.bytes, c.erase, split.cuts));
      if (keys != Show(c.keys)) {
        // A non-fatal failure, so the remaining cases still run; the break leaves only the loop
        // over splits and limits each case to one report.
        ADD_FAILURE() << c.name << " (" << split.name << "): " << keys << ", not " << Show(c.keys);
        break;
      }
    }
  }
}

TEST(KeyDecoder, WaitsOnlyWhileAKeyIsBegun) {
  KeyDecoder d;
  Key k;
  EXPECT_EQ(d.Next(false, &k), KeyDecoder::Status::kEmpty);
  // ESC [ 1 has no final byte yet, so the decoder can only ask for more.
  const std::uint8_t esc_bracket[] = {0x1B, '[', '1'};
  d.Feed(esc_bracket, 3);
  EXPECT_EQ(d.Next(false, &k), KeyDecoder::Status::kNeedMore);
  const std::uint8_t rest[] = {'5', '~'};
  d.Feed(rest, 2);
  // Fatal on failure, because k is meaningful only after kKey. The two reads join into ESC [ 1 5
  // ~, which is F5, scan code 63.
  ASSERT_EQ(d.Next(false, &k), KeyDecoder::Status::kKey);
  // The extra parentheses keep the macro from taking the comma inside the braces as an argument
  // separator.
  EXPECT_EQ(k, (Key{0, 63}));
  EXPECT_EQ(d.Next(false, &k), KeyDecoder::Status::kEmpty);
}

// However long a sequence runs, it keeps at most kMaxSequence bytes of the
// buffer; the escape time ends it, and the key typed after it is whole.
TEST(KeyDecoder, AnOverlongSequenceNeitherFillsTheBufferNorOutlastsTheEscapeTime) {
  KeyDecoder d;
  Key k;
  const std::uint8_t csi[] = {0x1B, '['};
  d.Feed(csi, sizeof csi);
  // A hundred reads of 100 digits make 10,000 bytes, more than twice kCapacity, so a decoder that
  // kept them would soon run out of room.
  const std::vector<std::uint8_t> digits(100, '1');
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(d.Feed(digits.data(), digits.size()), digits.size());
    // Next has to run between the feeds, as it is what consumes the digits. Without it the 41st
    // read would find room for only 94 bytes: 4096 less the 2 opening bytes and 4000 digits.
    ASSERT_EQ(d.Next(false, &k), KeyDecoder::Status::kNeedMore);
    ASSERT_GE(d.FreeSpace(), KeyDecoder::kCapacity - KeyDecoder::kMaxSequence);
  }
  // The sequence is dropped without a key, so the answer is kEmpty and not kKey.
  EXPECT_EQ(d.Next(true, &k), KeyDecoder::Status::kEmpty);
  // A is also a valid final byte of a CSI sequence. Were the old sequence still open, it would
  // swallow the letter instead of giving it as a key.
  const std::uint8_t letter[] = {'A'};
  d.Feed(letter, sizeof letter);
  ASSERT_EQ(d.Next(false, &k), KeyDecoder::Status::kKey);
  EXPECT_EQ(k, (Key{'A', 0}));
}

TEST(KeyDecoder, DiscardDropsTypeAhead) {
  KeyDecoder d;
  // Two whole keys and a begun one, so that both kinds of waiting input are covered.
  const std::uint8_t bytes[] = {'a', 'b', 0x1B, '['};
  d.Feed(bytes, sizeof bytes);
  d.Discard();
  Key k;
  // With the escape time run out, a left-over ESC [ would come back as Alt+[, and a left-over
  // letter as itself.
  EXPECT_EQ(d.Next(true, &k), KeyDecoder::Status::kEmpty);
}

TEST(KeyDecoder, KeepsTypeAheadUpToItsCapacity) {
  KeyDecoder d;
  std::vector<std::uint8_t> bytes(KeyDecoder::kCapacity + 10, 'z');
  // Of 4106 bytes offered 4096 are taken; the return value tells the caller how many, and the rest
  // remain the caller's to offer again.
  EXPECT_EQ(d.Feed(bytes.data(), bytes.size()), KeyDecoder::kCapacity);
  EXPECT_EQ(d.FreeSpace(), 0u);
  Key k;
  ASSERT_EQ(d.Next(false, &k), KeyDecoder::Status::kKey);
  // Taking one z released exactly one byte, so one of the five offered fits.
  EXPECT_EQ(d.Feed(bytes.data(), 5), 1u);
}

}  // namespace
}  // namespace velmarot
