// SPDX-License-Identifier: MIT
#include "services/console/key_decoder.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "services/console/code_page_437.h"

namespace velmarot {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

// ---------------------------------------------------------------------------
// Keys as the PC reports them.

enum Modifier : std::uint8_t { kShift = 1, kAlt = 2, kCtrl = 4 };

// The keys a terminal can name, before they become PC codes.
enum class Name : std::uint8_t {
  kCharacter,
  kF1,  // kF1 + 0 .. kF1 + 11
  kHome = kF1 + 12,
  kUp,
  kPageUp,
  kLeft,
  kKeypad5,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kTab,
  kBackspace,
  kEnter,
  kEscape,
};

constexpr Name FunctionKey(int number) {
  return static_cast<Name>(static_cast<int>(Name::kF1) + number - 1);
}

struct Press {
  Name name = Name::kCharacter;
  std::uint8_t modifiers = 0;
  char32_t character = 0;  // for kCharacter: the byte, or a code point from 128 on
  bool raw_byte = false;   // a byte of 128 or more that is no UTF-8 character
};

constexpr Press Named(Name name, std::uint8_t modifiers = 0) { return {name, modifiers, 0, false}; }
constexpr Press Character(char32_t c, std::uint8_t modifiers = 0) {
  return {Name::kCharacter, modifiers, c, false};
}
constexpr Press RawByte(std::uint8_t b) { return {Name::kCharacter, 0, b, true}; }

// A CSI or SS3 modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
constexpr std::uint8_t ModifiersOf(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  return static_cast<std::uint8_t>((parameter - 1) & 7);
}

// The PC keyboard handler tests Alt first, then Ctrl, then Shift.
constexpr int Column(std::uint8_t modifiers) {
  if (modifiers & kAlt) return 3;
  if (modifiers & kCtrl) return 2;
  if (modifiers & kShift) return 1;
  return 0;
}

// Scan codes by key: plain, Shift, Ctrl, Alt.
constexpr std::uint8_t kFunctionScans[12][4] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},    {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110},   {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
};
constexpr std::uint8_t kCursorScans[11][4] = {
    {71, 71, 119, 151},  // Home
    {72, 72, 141, 152},  // Up
    {73, 73, 132, 153},  // Page Up
    {75, 75, 115, 155},  // Left
    {76, 76, 143, 76},   // keypad 5 (Shift gives the digit, Alt has no code)
    {77, 77, 116, 157},  // Right
    {79, 79, 117, 159},  // End
    {80, 80, 145, 160},  // Down
    {81, 81, 118, 161},  // Page Down
    {82, 82, 146, 162},  // Insert
    {83, 83, 147, 163},  // Delete
};
// Keys by column as above, for the keys with a character code of their own.
constexpr Key kControlKeys[4][4] = {
    {{0x09, 0}, {0, 15}, {0, 148}, {0, 165}},    // Tab
    {{0x08, 0}, {0x08, 0}, {0x7F, 0}, {0, 14}},  // Backspace
    {{0x0D, 0}, {0x0D, 0}, {0x0A, 0}, {0, 28}},  // Enter
    {{0x1B, 0}, {0x1B, 0}, {0x1B, 0}, {0, 1}},   // Escape
};

// Scan codes of the PC keyboard, US layout, for the printable ASCII keys.
constexpr std::uint8_t KeyScan(char32_t c) {
  constexpr char kRows[][14] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "zxcvbnm,./"};
  constexpr std::uint8_t kFirst[] = {0x02, 0x10, 0x1E, 0x2C};
  constexpr char kShifted[] = "!@#$%^&*()_+QWERTYUIOP{}ASDFGHJKL:\"~ZXCVBNM<>?";
  constexpr char kPlain[] = "1234567890-=qwertyuiop[]asdfghjkl;'`zxcvbnm,./";
  if (c == ' ') return 0x39;
  if (c == '\\' || c == '|') return 0x2B;
  for (std::size_t i = 0; kShifted[i] != '\0'; ++i) {
    if (static_cast<char32_t>(kShifted[i]) == c) c = static_cast<unsigned char>(kPlain[i]);
  }
  for (std::size_t row = 0; row < 4; ++row) {
    for (std::size_t i = 0; kRows[row][i] != '\0'; ++i) {
      if (static_cast<char32_t>(kRows[row][i]) == c)
        return static_cast<std::uint8_t>(kFirst[row] + i);
    }
  }
  return 0;
}

// Alt with a printable ASCII key: 0 and the key's scan code; the digit row
// has scan codes of its own (Alt+1 120 .. Alt+= 131); Alt+Space stays a blank.
constexpr Key AltCharacter(char32_t c) {
  const std::uint8_t scan = KeyScan(c);
  if (scan == 0x39) return {0x20, 0};
  if (scan >= 0x02 && scan <= 0x0D) return {0, static_cast<std::uint8_t>(scan + 0x76)};
  return {0, scan};
}

// Ctrl+Alt+key arrives as ESC and the control byte: Alt wins.
constexpr Key AltControl(char32_t c) {
  constexpr char kAfterZ[] = "\\]6-";  // the keys of 1C..1F: Ctrl+\ ] ^ _
  if (c == 0x00) return AltCharacter('2');
  if (c >= 0x1C) return AltCharacter(static_cast<unsigned char>(kAfterZ[c - 0x1C]));
  return AltCharacter('a' + c - 1);
}

// A character reported with Ctrl by CSI 27;m;c~ or CSI c;m u.
constexpr Key ControlCharacter(char32_t c) {
  if (c >= 'a' && c <= 'z') return {static_cast<std::uint8_t>(c - 0x60), 0};
  if (c >= '@' && c <= '_') {
    if (c == '@') return {0, 3};
    return {static_cast<std::uint8_t>(c - 0x40), 0};
  }
  if (c == '2') return {0, 3};
  if (c == '6') return {0x1E, 0};
  if (c == '-') return {0x1F, 0};
  if (c == '?') return {0x7F, 0};
  return {static_cast<std::uint8_t>(c), 0};
}

constexpr Key Extended(std::uint8_t scan) { return {0, scan}; }

Key CharacterKey(const Press& p) {
  const char32_t c = p.character;
  if (p.raw_byte) return {static_cast<std::uint8_t>(c), 0};
  if (c >= 0x80) {
    const int code = Cp437FromCodePoint(c);
    return {static_cast<std::uint8_t>(code < 0 ? '?' : code), 0};
  }
  const bool alt = (p.modifiers & kAlt) != 0;
  if (c < 0x20) {
    if (alt) return AltControl(c);
    if (c == 0) return {0, 3};
    return {static_cast<std::uint8_t>(c), 0};
  }
  if (alt) return AltCharacter(c);
  if ((p.modifiers & kCtrl) != 0) return ControlCharacter(c);
  return {static_cast<std::uint8_t>(c), 0};
}

Key ToKey(const Press& p) {
  if (p.name == Name::kCharacter) return CharacterKey(p);
  const int column = Column(p.modifiers);
  const int name = static_cast<int>(p.name);
  if (p.name < Name::kHome)
    return Extended(kFunctionScans[name - static_cast<int>(Name::kF1)][column]);
  if (p.name <= Name::kDelete) {
    if (p.name == Name::kKeypad5 && column == 1) return {'5', 0};
    return Extended(kCursorScans[name - static_cast<int>(Name::kHome)][column]);
  }
  return kControlKeys[name - static_cast<int>(Name::kTab)][column];
}

// ---------------------------------------------------------------------------
// What the bytes of one key mean: every form a terminal sends, as tables.

template <typename Row, std::size_t N, typename Match>
constexpr const Row* Find(const Row (&rows)[N], Match match) {
  for (const Row& row : rows) {
    if (match(row)) return &row;
  }
  return nullptr;
}

// A final byte of a CSI or SS3 sequence that names a key by itself. The
// modifiers are the sequence's own (`own_modifiers`) and, for the rxvt forms,
// those that the final byte implies.
struct FinalKey {
  std::uint8_t final_byte;
  Name name;
  bool own_modifiers;
  std::uint8_t implied;
  constexpr velmarot::Press Press(std::uint8_t modifiers) const {
    return Named(name, static_cast<std::uint8_t>((own_modifiers ? modifiers : 0) | implied));
  }
};

// The final bytes that name the same key after CSI and after SS3; each
// introducer's own rows follow.
constexpr FinalKey kSharedFinals[] = {
    {'A', Name::kUp, true, 0},      {'B', Name::kDown, true, 0},    {'C', Name::kRight, true, 0},
    {'D', Name::kLeft, true, 0},    {'H', Name::kHome, true, 0},    {'F', Name::kEnd, true, 0},
    {'E', Name::kKeypad5, true, 0}, {'P', Name::kF1, true, 0},      {'Q', FunctionKey(2), true, 0},
    {'R', FunctionKey(3), true, 0}, {'S', FunctionKey(4), true, 0},
};

constexpr FinalKey kCsiFinals[] = {
    {'G', Name::kKeypad5, true, 0},
    {'Z', Name::kTab, true, kShift},  // Shift+Tab, and Ctrl+Shift+Tab as CSI 1;5Z
    {'a', Name::kUp, false, kShift},  // rxvt: Shift+arrows
    {'b', Name::kDown, false, kShift},
    {'c', Name::kRight, false, kShift},
    {'d', Name::kLeft, false, kShift},
};

constexpr FinalKey kSs3Finals[] = {
    {'M', Name::kEnter, true, 0},    // keypad Enter, Konsole Shift+Enter
    {'a', Name::kUp, false, kCtrl},  // rxvt: Ctrl+arrows
    {'b', Name::kDown, false, kCtrl}, {'c', Name::kRight, false, kCtrl},
    {'d', Name::kLeft, false, kCtrl},
};

// The row of a final byte: a shared one, else one of `own` (kCsiFinals or
// kSs3Finals).
template <std::size_t N>
const FinalKey* FindFinal(const FinalKey (&own)[N], std::uint8_t final_byte) {
  const auto named = [final_byte](const FinalKey& k) { return k.final_byte == final_byte; };
  const FinalKey* key = Find(kSharedFinals, named);
  return key != nullptr ? key : Find(own, named);
}

// st sends Insert, Delete and the Shift and Ctrl forms of Home and End as
// ECMA-48 editing functions, told apart by their exact parameter text; these
// come before the final-byte rows, which would read a bare CSI P as F1.
struct EditingKey {
  std::string_view parameters;
  std::uint8_t final_byte;
  Name name;
  std::uint8_t modifiers;
};

constexpr EditingKey kEditingKeys[] = {
    {"4", 'h', Name::kInsert, 0},      {"4", 'l', Name::kInsert, kShift},
    {"", 'L', Name::kInsert, kCtrl},   {"", 'P', Name::kDelete, 0},
    {"2", 'K', Name::kDelete, kShift}, {"", 'M', Name::kDelete, kCtrl},
    {"", 'K', Name::kEnd, kShift},     {"", 'J', Name::kEnd, kCtrl},
    {"2", 'J', Name::kHome, kShift},
};

// The keys named by the first parameter of CSI n ~ and of the rxvt forms
// CSI n $, CSI n ^, CSI n @.
struct NumberKey {
  int number;
  Name name;
  std::uint8_t implied;
};

constexpr NumberKey kNumberKeys[] = {
    {1, Name::kHome, 0},
    {7, Name::kHome, 0},
    {2, Name::kInsert, 0},
    {3, Name::kDelete, 0},
    {4, Name::kEnd, 0},
    {8, Name::kEnd, 0},
    {5, Name::kPageUp, 0},
    {6, Name::kPageDown, 0},
    {11, FunctionKey(1), 0},
    {12, FunctionKey(2), 0},
    {13, FunctionKey(3), 0},
    {14, FunctionKey(4), 0},
    {15, FunctionKey(5), 0},
    {17, FunctionKey(6), 0},
    {18, FunctionKey(7), 0},
    {19, FunctionKey(8), 0},
    {20, FunctionKey(9), 0},
    {21, FunctionKey(10), 0},
    {23, FunctionKey(11), 0},
    {24, FunctionKey(12), 0},
    // rxvt and the Linux console send Shift+F3..F10 as the codes after F12.
    {25, FunctionKey(3), kShift},
    {26, FunctionKey(4), kShift},
    {28, FunctionKey(5), kShift},
    {29, FunctionKey(6), kShift},
    {31, FunctionKey(7), kShift},
    {32, FunctionKey(8), kShift},
    {33, FunctionKey(9), kShift},
    {34, FunctionKey(10), kShift},
};

// The final bytes after a key number: xterm's ~ carries the modifiers as a
// second parameter, rxvt's $ ^ @ stand for Shift, Ctrl and Ctrl+Shift.
struct NumberFinal {
  std::uint8_t final_byte;
  bool own_modifiers;
  std::uint8_t implied;
};

constexpr NumberFinal kNumberFinals[] = {
    {'~', true, 0}, {'$', false, kShift}, {'^', false, kCtrl}, {'@', false, kCtrl | kShift}};

// The keypad under DECKPAM: digits and signs, SS3 u the digit 5 as well.
struct KeypadKey {
  std::uint8_t final_byte;
  char character;
};

constexpr KeypadKey kKeypadKeys[] = {
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'},
    {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'}, {'j', '*'}, {'k', '+'},
    {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'X', '='},
};

// The characters that CSI 27;m;c~ and CSI c;m u name by a code that is a key.
struct CodedKey {
  int code;
  Name name;
};

constexpr CodedKey kCodedKeys[] = {
    {0x09, Name::kTab},       {0x0D, Name::kEnter},     {0x1B, Name::kEscape},
    {0x08, Name::kBackspace}, {0x7F, Name::kBackspace},
};

constexpr Press CodedCharacter(int c, std::uint8_t modifiers) {
  if (const CodedKey* key = Find(kCodedKeys, [c](const CodedKey& k) { return k.code == c; }))
    return Named(key->name, modifiers);
  return Character(static_cast<char32_t>(c), modifiers);
}

// Numbers split by ';' (an empty one is 1). Parse fails on anything else,
// private markers and intermediates included, and on more than four.
struct Parameters {
  int values[4] = {};
  int count = 0;
  bool Parse(std::string_view text) {
    int value = 0;
    bool any = false;
    for (const char b : text) {
      if (b >= '0' && b <= '9') {
        if (value < 100000) value = value * 10 + (b - '0');
        any = true;
      } else if (b == ';') {
        if (count == 4) return false;
        values[count++] = any ? value : 1;
        value = 0;
        any = false;
      } else {
        return false;
      }
    }
    if (text.empty()) return true;
    if (count == 4) return false;
    values[count++] = any ? value : 1;
    return true;
  }
};

std::optional<Press> NumberPress(const Parameters& p, std::uint8_t final_byte) {
  const NumberFinal* suffix = Find(
      kNumberFinals, [final_byte](const NumberFinal& f) { return f.final_byte == final_byte; });
  if (suffix == nullptr || p.count < 1) return std::nullopt;
  if (final_byte == '~' && p.values[0] == 27) {  // modifyOtherKeys: CSI 27;m;c~
    if (p.count < 3) return std::nullopt;
    return CodedCharacter(p.values[2], ModifiersOf(p.values[1]));
  }
  const int number = p.values[0];
  const NumberKey* key =
      Find(kNumberKeys, [number](const NumberKey& k) { return k.number == number; });
  if (key == nullptr) return std::nullopt;
  std::uint8_t modifiers = suffix->implied | key->implied;
  if (suffix->own_modifiers && p.count >= 2) modifiers |= ModifiersOf(p.values[1]);
  return Named(key->name, modifiers);
}

std::optional<Press> CsiPress(std::string_view text, std::uint8_t final_byte) {
  if (const EditingKey* key = Find(kEditingKeys, [&](const EditingKey& k) {
        return k.final_byte == final_byte && k.parameters == text;
      })) {
    return Named(key->name, key->modifiers);
  }
  Parameters p;
  if (!p.Parse(text)) return std::nullopt;
  // CSI 1;m X, and the old form CSI m X.
  const std::uint8_t modifiers = ModifiersOf(p.count >= 2   ? p.values[1]
                                             : p.count == 1 ? p.values[0]
                                                            : 1);
  if (const FinalKey* key = FindFinal(kCsiFinals, final_byte)) return key->Press(modifiers);
  if (final_byte == 'u') {
    if (p.count < 1) return std::nullopt;
    return CodedCharacter(p.values[0], p.count >= 2 ? ModifiersOf(p.values[1]) : 0);
  }
  return NumberPress(p, final_byte);
}

std::optional<Press> Ss3Press(std::string_view text, std::uint8_t final_byte) {
  Parameters p;
  if (!p.Parse(text)) return std::nullopt;
  // Konsole puts the modifier parameter alone: SS3 2 P.
  const std::uint8_t modifiers = ModifiersOf(p.count >= 1 ? p.values[p.count - 1] : 1);
  if (const FinalKey* key = FindFinal(kSs3Finals, final_byte)) return key->Press(modifiers);
  if (const KeypadKey* key = Find(
          kKeypadKeys, [final_byte](const KeypadKey& k) { return k.final_byte == final_byte; }))
    return Character(static_cast<unsigned char>(key->character));
  return std::nullopt;
}

// The Linux console's F1-F5: CSI [ A .. CSI [ E.
std::optional<Press> LinuxPress(std::uint8_t final_byte) {
  if (final_byte < 'A' || final_byte > 'E') return std::nullopt;
  return Named(FunctionKey(final_byte - 'A' + 1));
}

// A byte below 128 other than ESC.
Press BytePress(std::uint8_t b, std::uint8_t erase) {
  if (b == 0x09) return Named(Name::kTab);
  if (b == 0x0D) return Named(Name::kEnter);
  if (b == erase) return Named(Name::kBackspace);
  if (b == 0x7F) return Named(Name::kBackspace, kCtrl);
  return Character(b);
}

// A byte, or a UTF-8 character the scanner has checked whole.
Press PlainPress(const std::uint8_t* bytes, std::size_t n, std::uint8_t erase) {
  const std::uint8_t lead = bytes[0];
  if (n == 1) return lead < 0x80 ? BytePress(lead, erase) : RawByte(lead);
  char32_t code_point = lead & (0x3F >> (n - 1));
  for (std::size_t i = 1; i < n; ++i) code_point = (code_point << 6) | (bytes[i] & 0x3F);
  return Character(code_point);
}

std::string_view Text(const std::uint8_t* bytes, std::size_t n) {
  return {reinterpret_cast<const char*>(bytes), n};
}

// What the `n` bytes of a key mean, an Alt ESC before them taken off. A
// key cut short (not `whole`) means something only as ESC, ESC [ or ESC O
// alone, or as a lead byte.
std::optional<Press> Meaning(const std::uint8_t* bytes, std::size_t n, bool whole,
                             std::uint8_t erase) {
  if (bytes[0] != kEsc) return PlainPress(bytes, n, erase);
  if (n == 1) return Named(Name::kEscape);
  if (!whole) {
    if (n == 2) return Character(bytes[1], kAlt);
    return std::nullopt;
  }
  const std::uint8_t final_byte = bytes[n - 1];
  if (bytes[1] == 'O') return Ss3Press(Text(bytes + 2, n - 3), final_byte);
  if (bytes[2] == '[') return LinuxPress(final_byte);
  return CsiPress(Text(bytes + 2, n - 3), final_byte);
}

std::optional<Key> KeyOf(const std::uint8_t* bytes, std::size_t n, bool whole, bool alt,
                         std::uint8_t erase) {
  if (alt) {
    ++bytes;
    --n;
    // The Linux console's kbd keymaps send Shift+Tab as Alt+Tab.
    if (n == 1 && bytes[0] == 0x09) return ToKey(Named(Name::kTab, kShift));
  }
  std::optional<Press> press = Meaning(bytes, n, whole, erase);
  if (!press) return std::nullopt;
  if (alt) press->modifiers |= kAlt;
  return ToKey(*press);
}

// ---------------------------------------------------------------------------
// Where the bytes of one key end.

// Continuation bytes after a UTF-8 lead byte.
constexpr std::size_t Followers(std::uint8_t lead) {
  return lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
}

// Whether `byte` may be continuation byte `index` (from 1) after `lead`:
// shortest forms only, no surrogates, nothing past U+10FFFF.
constexpr bool Continues(std::uint8_t lead, std::size_t index, std::uint8_t byte) {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (index == 1) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  return byte >= low && byte <= high;
}

}  // namespace

KeyDecoder::End KeyDecoder::Step(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      return Begin(byte);
    case State::kEscape:
      return AfterEscape(byte);
    case State::kBracket:
      if (byte == '[') return Grow(State::kLinux);
      return InCsi(byte);
    case State::kCsi:
      return InCsi(byte);
    case State::kLinux:
      if (byte >= 0x20 && byte <= 0x7E) return Take(End::kWhole);
      return Settle();
    case State::kSs3:
      return InSs3(byte);
    case State::kUtf8:
      return InUtf8(byte);
  }
  return Settle();
}

KeyDecoder::End KeyDecoder::Begin(std::uint8_t byte) {
  if (byte == kEsc) return Grow(State::kEscape);
  if (byte >= 0xC2 && byte <= 0xF4) return Grow(State::kUtf8);
  return Take(End::kWhole);
}

KeyDecoder::End KeyDecoder::AfterEscape(std::uint8_t byte) {
  if (byte == '[') return Grow(State::kBracket);
  if (byte == 'O') return Grow(State::kSs3);
  if (alt_) return Settle();  // ESC ESC and no sequence: Alt+Escape
  alt_ = true;
  if (byte == kEsc) return Grow(State::kEscape);
  return Begin(byte);
}

KeyDecoder::End KeyDecoder::InCsi(std::uint8_t byte) {
  // rxvt ends Shift+key with '$', which would otherwise be an intermediate.
  if (byte == '$' && digits_ && !intermediates_) return Take(End::kWhole);
  if (byte >= 0x30 && byte <= 0x3F) {
    digits_ = digits_ || (byte >= '0' && byte <= '9');
    return Grow(State::kCsi);
  }
  if (byte >= 0x20 && byte <= 0x2F) {
    intermediates_ = true;
    return Grow(State::kCsi);
  }
  if (byte >= 0x40 && byte <= 0x7E) return Take(End::kWhole);
  return Settle();
}

KeyDecoder::End KeyDecoder::InSs3(std::uint8_t byte) {
  if ((byte >= '0' && byte <= '9') || byte == ';') return Grow(State::kSs3);
  if (byte >= 0x40 && byte <= 0x7E) return Take(End::kWhole);
  return Settle();
}

KeyDecoder::End KeyDecoder::InUtf8(std::uint8_t byte) {
  const std::size_t lead_at = alt_ ? 1 : 0;
  const std::uint8_t lead = bytes_[head_ + lead_at];
  const std::size_t index = scanned_ - lead_at;
  if (!Continues(lead, index, byte)) return Settle();
  if (index == Followers(lead)) return Take(End::kWhole);
  return Grow(State::kUtf8);
}

// The byte ends the key.
KeyDecoder::End KeyDecoder::Take(End end) {
  ++scanned_;
  return overlong_ ? End::kDropped : end;
}

// The byte continues the key in `state`. Once a sequence has kMaxSequence
// bytes and still no final byte, its bytes are let go as they come.
KeyDecoder::End KeyDecoder::Grow(State state) {
  state_ = state;
  ++scanned_;
  if (!overlong_ && scanned_ - (alt_ ? 1 : 0) >= kMaxSequence) overlong_ = true;
  if (overlong_) {
    head_ += scanned_;
    scanned_ = 0;
  }
  return End::kOpen;
}

// The key is cut short; the bytes after what it keeps begin the next key.
KeyDecoder::End KeyDecoder::Settle() {
  if (overlong_) return End::kDropped;
  if (state_ == State::kUtf8) scanned_ = alt_ ? 2 : 1;  // the lead byte alone
  return End::kSettled;
}

void KeyDecoder::Restart() {
  state_ = State::kGround;
  alt_ = digits_ = intermediates_ = overlong_ = false;
  scanned_ = 0;
}

std::size_t KeyDecoder::Feed(const std::uint8_t* bytes, std::size_t count) {
  if (head_ == tail_) head_ = tail_ = 0;
  if (count > kCapacity - tail_ && head_ > 0) {
    std::memmove(bytes_, bytes_ + head_, tail_ - head_);
    tail_ -= head_;
    head_ = 0;
  }
  const std::size_t take = count < kCapacity - tail_ ? count : kCapacity - tail_;
  std::memcpy(bytes_ + tail_, bytes, take);
  tail_ += take;
  return take;
}

KeyDecoder::Status KeyDecoder::Next(bool timed_out, Key* key) {
  for (;;) {
    End end = End::kOpen;
    if (head_ + scanned_ < tail_) {
      end = Step(bytes_[head_ + scanned_]);
    } else if (state_ == State::kGround) {
      return Status::kEmpty;
    } else if (!timed_out) {
      return Status::kNeedMore;
    } else {
      end = Settle();
    }
    if (end == End::kOpen) continue;
    std::optional<Key> found;
    if (end != End::kDropped) {
      found = KeyOf(bytes_ + head_, scanned_, end == End::kWhole, alt_, erase_);
    }
    head_ += scanned_;
    Restart();
    if (found) {
      *key = *found;
      return Status::kKey;
    }
  }
}

void KeyDecoder::Discard() {
  head_ = tail_ = 0;
  Restart();
}

}  // namespace velmarot
