// SPDX-License-Identifier: MIT
#include "key_table.h"

#include <map>

namespace velmarot::sessionfuzz {
namespace {

constexpr char kEsc = '\x1b';
const std::string kCsi = "\x1b[";
const std::string kSs3 = "\x1bO";

// A PC result: a character code, or 0 and a scan code.
struct Code {
  std::uint8_t character = 0;
  std::uint8_t scan = 0;
};
constexpr Code Scan(std::uint8_t scan) { return {0, scan}; }
constexpr Code Char(std::uint8_t character) { return {character, 0}; }

// The four columns of a key: plain, Shift, Ctrl, Alt; a zero scan with a
// zero character is a column the key does not have.
struct Columns {
  Code plain, shift, ctrl, alt;
};

// The modifier parameter m picks one column, Alt before Ctrl before Shift.
Code Column(const Columns& key, int m) {
  const int bits = (m - 1) & 7;
  if ((bits & 2) != 0) return key.alt;
  if ((bits & 4) != 0) return key.ctrl;
  if ((bits & 1) != 0) return key.shift;
  return key.plain;
}

struct Row {
  Code code;
  bool waits = false;
  bool none = false;  // a whole sequence that names no key
};

class Table {
 public:
  Table() {
    FunctionKeys();
    CursorKeys();
    OtherKeys();
    AltKeys();
    Utf8();
    Unfinished();
  }
  const Row* Find(std::string_view bytes) const {
    const auto it = rows_.find(std::string(bytes));
    return it == rows_.end() ? nullptr : &it->second;
  }
  const std::vector<std::string>& writes() const { return writes_; }

 private:
  void Add(const std::string& bytes, Code code) { Put(bytes, {code, false, false}); }
  void Put(const std::string& bytes, Row row) {
    if (rows_.emplace(bytes, row).second) writes_.push_back(bytes);
  }
  void AddIf(const std::string& bytes, Code code) {
    if (code.character != 0 || code.scan != 0) Add(bytes, code);
  }

  void FunctionKeys() {
    // F1 to F12: plain, Shift, Ctrl, Alt.
    static const Columns kF[12] = {
        {Scan(59), Scan(84), Scan(94), Scan(104)},    {Scan(60), Scan(85), Scan(95), Scan(105)},
        {Scan(61), Scan(86), Scan(96), Scan(106)},    {Scan(62), Scan(87), Scan(97), Scan(107)},
        {Scan(63), Scan(88), Scan(98), Scan(108)},    {Scan(64), Scan(89), Scan(99), Scan(109)},
        {Scan(65), Scan(90), Scan(100), Scan(110)},   {Scan(66), Scan(91), Scan(101), Scan(111)},
        {Scan(67), Scan(92), Scan(102), Scan(112)},   {Scan(68), Scan(93), Scan(103), Scan(113)},
        {Scan(133), Scan(135), Scan(137), Scan(139)}, {Scan(134), Scan(136), Scan(138), Scan(140)}};
    // The VT220 numbers of F1 to F12 in CSI n ~.
    static const int kNumber[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    for (int f = 0; f < 12; ++f) {
      const std::string n = std::to_string(kNumber[f]);
      Add(kCsi + n + "~", kF[f].plain);
      Add(kEsc + kCsi + n + "~", kF[f].alt);
      for (int m = 2; m <= 16; ++m) Add(kCsi + n + ";" + std::to_string(m) + "~", Column(kF[f], m));
      if (f < 10)
        Add(kCsi + n + "^", kF[f].ctrl);  // rxvt Ctrl; 23^ and 24^ are also Ctrl+Shift+F1/F2
    }
    for (int f = 0; f < 4; ++f) {
      const std::string final(1, "PQRS"[f]);
      Add(kSs3 + final, kF[f].plain);
      Add(kEsc + kSs3 + final, kF[f].alt);
      Add(kCsi + "[" + std::string(1, "ABCD"[f]), kF[f].plain);
      for (int m = 2; m <= 8; ++m) {
        Add(kCsi + "1;" + std::to_string(m) + final, Column(kF[f], m));
        Add(kSs3 + std::to_string(m) + final, Column(kF[f], m));
      }
    }
    Add(kCsi + "[E", kF[4].plain);
    // rxvt and the Linux console: Shift+F3 to F10 as the F13 to F20 numbers.
    static const int kShifted[8] = {25, 26, 28, 29, 31, 32, 33, 34};
    for (int f = 2; f < 10; ++f) {
      Add(kCsi + std::to_string(kShifted[f - 2]) + "~", kF[f].shift);
      Add(kCsi + std::to_string(kShifted[f - 2]) + "^", kF[f].ctrl);
    }
    Add(kCsi + "23$", kF[10].shift);
    Add(kCsi + "24$", kF[11].shift);
    Add(kCsi + "23@", kF[10].ctrl);
    Add(kCsi + "24@", kF[11].ctrl);
  }

  void CursorKeys() {
    struct Cursor {
      char final;         // CSI final, 0 for none
      const char* tilde;  // CSI n ~ numbers
      Columns key;
    };
    static const Cursor kKeys[] = {
        {'H', "17", {Scan(71), Scan(71), Scan(119), Scan(151)}},
        {'A', "", {Scan(72), Scan(72), Scan(141), Scan(152)}},
        {0, "5", {Scan(73), Scan(73), Scan(132), Scan(153)}},
        {'D', "", {Scan(75), Scan(75), Scan(115), Scan(155)}},
        {'E', "", {Scan(76), {'5', 76}, Scan(143), {}}},
        {'C', "", {Scan(77), Scan(77), Scan(116), Scan(157)}},
        {'F', "48", {Scan(79), Scan(79), Scan(117), Scan(159)}},
        {'B', "", {Scan(80), Scan(80), Scan(145), Scan(160)}},
        {0, "6", {Scan(81), Scan(81), Scan(118), Scan(161)}},
        {0, "2", {Scan(82), Scan(82), Scan(146), Scan(162)}},
        {0, "3", {Scan(83), Scan(83), Scan(147), Scan(163)}},
    };
    for (const Cursor& c : kKeys) {
      if (c.final != 0) {
        const std::string final(1, c.final);
        Add(kCsi + final, c.key.plain);
        Add(kSs3 + final, c.key.plain);
        AddIf(kEsc + kCsi + final, c.key.alt);
        for (int m = 2; m <= 16; ++m)
          AddIf(kCsi + "1;" + std::to_string(m) + final, Column(c.key, m));
        if (c.final >= 'A' && c.final <= 'D') {
          for (int m = 2; m <= 8; ++m) Add(kCsi + std::to_string(m) + final, Column(c.key, m));
          const std::string rxvt(1, static_cast<char>(c.final - 'A' + 'a'));
          Add(kCsi + rxvt, c.key.shift);
          Add(kSs3 + rxvt, c.key.ctrl);
        }
      }
      for (const char* n = c.tilde; *n != 0; ++n) {
        const std::string number(1, *n);
        Add(kCsi + number + "~", c.key.plain);
        AddIf(kEsc + kCsi + number + "~", c.key.alt);
        if (*n == '1' || *n == '4') continue;  // rxvt's forms take 7 and 8 for Home and End
        Add(kCsi + number + "$", c.key.shift);
        Add(kCsi + number + "^", c.key.ctrl);
        Add(kCsi + number + "@", c.key.ctrl);
        if (*n != '7' && *n != '8') {
          for (int m = 2; m <= 16; ++m)
            Add(kCsi + number + ";" + std::to_string(m) + "~", Column(c.key, m));
        }
      }
    }
    Add(kCsi + "G", Scan(76));  // keypad 5 on the Linux console
  }

  void OtherKeys() {
    Add(kCsi + "Z", Scan(15));  // Shift+Tab
    Add(std::string(1, kEsc) + "\t", Scan(15));
    Add(kCsi + "1;5Z", Scan(148));     // Ctrl+Shift+Tab: the Ctrl column
    Add(kCsi + "27;5;9~", Scan(148));  // Ctrl+Tab
    Add(kCsi + "27;6;9~", Scan(148));
    Add(kCsi + "106;3u", Scan(36));    // Alt+j
    Add(kCsi + "113;3u", Scan(16));    // Alt+q
    Add(kCsi + "13;3u", Scan(28));     // Alt+Enter
    Add(kCsi + "106;5u", Char(0x0A));  // Ctrl+j
    Add(kSs3 + "M", Char(0x0D));       // keypad Enter
    static const char kPad[] = "pqrstuvwxyjklmnoX";
    static const char kPadChar[] = "0123456789*+,-./=";
    for (int i = 0; kPad[i] != 0; ++i) {
      Add(kSs3 + std::string(1, kPad[i]), Char(static_cast<std::uint8_t>(kPadChar[i])));
    }
    // Well-formed sequences that name no key.
    for (const char* none :
         {"\x1b[99~", "\x1b[200~", "\x1b[1;2;3;4;5;6~", "\x1b[?1;2c", "\x1b[5;99X"}) {
      Put(none, {{}, false, true});
    }
    Put(kCsi + std::string(40, '1') + "~", {{}, false, true});  // too long: up to its final
  }

  void AltKeys() {
    // Alt with a letter, digit, '-' or '=': 0 and the key's scan code.
    static const std::uint8_t kLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int i = 0; i < 26; ++i) {
      const Code alt = Scan(kLetter[i]);
      if (i != 'o' - 'a') Add(std::string(1, kEsc) + static_cast<char>('a' + i), alt);
      if (i != 'o' - 'a') Add(std::string(1, kEsc) + static_cast<char>('A' + i), alt);
      // Ctrl+Alt+letter sends ESC and the control byte; Alt wins. Tab,
      // Backspace, Enter and Escape bytes mean their own keys.
      const char control = static_cast<char>(i + 1);
      if (control != '\t' && control != '\b' && control != '\r') {
        Add(std::string(1, kEsc) + control, alt);
      }
    }
    static const char kDigits[] = "1234567890-=";
    for (int i = 0; kDigits[i] != 0; ++i) {
      Add(std::string(1, kEsc) + kDigits[i], Scan(static_cast<std::uint8_t>(120 + i)));
    }
    static const struct {
      char c;
      std::uint8_t scan;
    } kPunctuation[] = {{']', 0x1B}, {';', 0x27}, {'\'', 0x28}, {'`', 0x29},
                        {',', 0x33}, {'.', 0x34}, {'/', 0x35},  {'\\', 0x2B}};
    for (const auto& p : kPunctuation) Add(std::string(1, kEsc) + p.c, Scan(p.scan));
    Add(std::string(1, kEsc) + " ", Char(0x20));
    Add(std::string(1, kEsc) + "\r", Scan(28));
  }

  void Utf8() {
    // A character is its code page 437 code, or '?' where it has none.
    static const struct {
      const char* bytes;
      std::uint8_t code;
    } kChars[] = {{"\xc3\xa4", 0x84},       {"\xc3\x84", 0x8E},    {"\xc3\xb6", 0x94},
                  {"\xc3\x96", 0x99},       {"\xc3\xbc", 0x81},    {"\xc3\x9c", 0x9A},
                  {"\xc3\x9f", 0xE1},       {"\xc3\xa9", 0x82},    {"\xc3\xa1", 0xA0},
                  {"\xc2\xbd", 0xAB},       {"\xc2\xa3", 0x9C},    {"\xe2\x96\x91", 0xB0},
                  {"\xce\xb1", 0xE0},       {"\xe2\x82\xac", '?'}, {"\xe6\x97\xa5", '?'},
                  {"\xf0\x9f\x98\x80", '?'}};
    for (const auto& c : kChars) Add(c.bytes, Char(c.code));
    // A byte that starts no UTF-8 character is one key with its own code.
    for (const int b : {0x80, 0x9B, 0xA4, 0xBF, 0xC0, 0xC1, 0xF5, 0xFE, 0xFF}) {
      Add(std::string(1, static_cast<char>(b)), Char(static_cast<std::uint8_t>(b)));
    }
  }

  void Unfinished() {
    // Settled by the escape time: ESC alone is Escape, ESC [ and ESC O are
    // Alt+[ and Alt+O, ESC ESC is Alt+Escape; a begun sequence is dropped.
    Put(std::string(1, kEsc), {Char(27), true, false});
    Put(kCsi, {Scan(0x1A), true, false});
    Put(kSs3, {Scan(0x18), true, false});
    Put(std::string(2, kEsc), {Scan(1), true, false});
    for (const char* begun : {"\x1b[1;", "\x1b[[", "\x1b[15", "\x1bO2"})
      Put(begun, {{}, true, true});
    Put(kCsi + std::string(40, '1'), {{}, true, true});
  }

  std::map<std::string, Row> rows_;
  std::vector<std::string> writes_;
};

const Table& TheTable() {
  static const Table kTable;
  return kTable;
}

KeyMeaning From(Code code) {
  KeyMeaning meaning;
  meaning.known = true;
  if (code.character != 0) {
    meaning.codes = {code.character};
  } else {
    meaning.codes = {0, code.scan};
  }
  return meaning;
}

}  // namespace

KeyMeaning MeaningOf(std::string_view bytes, std::uint8_t erase) {
  if (bytes.size() == 1) {
    const auto b = static_cast<std::uint8_t>(bytes[0]);
    // The erase character is Backspace; the other of 08 and 7F keeps its
    // own code (Ctrl+H, Ctrl+Backspace).
    if (b == erase && (b == 0x08 || b == 0x7F)) return From(Char(8));
    if (b == 0x00) return From(Scan(3));
    if (b < 0x80 && b != 0x1B && b != 0x1C) return From(Char(b));
  }
  if (bytes.size() == 2 && bytes[0] == kEsc && (bytes[1] == '\b' || bytes[1] == '\x7f')) {
    // Alt with Backspace, or with Ctrl+H where 08 is not the erase byte.
    const bool backspace = bytes[1] == '\x7f' || erase == 0x08;
    return From(Scan(backspace ? 14 : 35));
  }
  const Row* row = TheTable().Find(bytes);
  if (row == nullptr) return {};
  KeyMeaning meaning = row->none ? KeyMeaning{true, false, {}} : From(row->code);
  meaning.waits = row->waits;
  return meaning;
}

const std::vector<std::string>& TableWrites() {
  static const std::vector<std::string> kWrites = [] {
    std::vector<std::string> all = TheTable().writes();
    all.emplace_back("\x1b\b");
    all.emplace_back("\x1b\x7f");
    return all;
  }();
  return kWrites;
}

}  // namespace velmarot::sessionfuzz
