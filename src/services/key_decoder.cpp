#include "services/key_decoder.h"

#include <cstring>

#include "services/code_page_437.h"

namespace velmarot {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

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

enum class Kind {
  kKey,         // press is the key
  kIgnored,     // a sequence that names no key, consumed whole
  kIncomplete,  // the bytes so far begin a key; more may follow
  kTooLong,     // an unfinished sequence past kMaxSequence: drop it, skip to its final byte
};

struct Token {
  Kind kind = Kind::kIgnored;
  std::size_t length = 0;
  Press press;
};

constexpr Token KeyToken(std::size_t length, Press press) { return {Kind::kKey, length, press}; }
constexpr Token Ignored(std::size_t length) { return {Kind::kIgnored, length, {}}; }
constexpr Token Incomplete() { return {Kind::kIncomplete, 0, {}}; }
constexpr Press Named(Name name, std::uint8_t modifiers = 0) { return {name, modifiers, 0, false}; }
constexpr Press Character(char32_t c, std::uint8_t modifiers = 0) {
  return {Name::kCharacter, modifiers, c, false};
}

// A CSI or SS3 modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
constexpr std::uint8_t ModifiersOf(int parameter) {
  if (parameter < 2 || parameter > 16) return 0;
  return static_cast<std::uint8_t>((parameter - 1) & 7);
}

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

// Ctrl+Alt+letter arrives as ESC and the control byte: Alt wins.
constexpr Key AltControl(char32_t c) {
  switch (c) {
    case 0x00:
      return AltCharacter('2');
    case 0x1C:
      return AltCharacter('\\');
    case 0x1D:
      return AltCharacter(']');
    case 0x1E:
      return AltCharacter('6');
    case 0x1F:
      return AltCharacter('-');
    default:
      return AltCharacter('a' + c - 1);
  }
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

constexpr Key Extended(std::uint8_t scan) { return {0, scan}; }

Key ToKey(const Press& p) {
  const int column = Column(p.modifiers);
  const bool alt = (p.modifiers & kAlt) != 0;
  const bool ctrl = (p.modifiers & kCtrl) != 0;
  const bool shift = (p.modifiers & kShift) != 0;
  const int name = static_cast<int>(p.name);
  if (p.name >= Name::kF1 && p.name < Name::kHome) {
    return Extended(kFunctionScans[name - static_cast<int>(Name::kF1)][column]);
  }
  if (p.name >= Name::kHome && p.name <= Name::kDelete) {
    if (p.name == Name::kKeypad5 && column == 1) return {'5', 0};
    return Extended(kCursorScans[name - static_cast<int>(Name::kHome)][column]);
  }
  switch (p.name) {
    case Name::kTab:
      if (alt) return Extended(165);
      if (ctrl) return Extended(148);
      if (shift) return Extended(15);
      return {0x09, 0};
    case Name::kBackspace:
      if (alt) return Extended(14);
      if (ctrl) return {0x7F, 0};
      return {0x08, 0};
    case Name::kEnter:
      if (alt) return Extended(28);
      if (ctrl) return {0x0A, 0};
      return {0x0D, 0};
    case Name::kEscape:
      if (alt) return Extended(1);
      return {0x1B, 0};
    default:
      break;
  }
  const char32_t c = p.character;
  if (p.raw_byte) return {static_cast<std::uint8_t>(c), 0};
  if (c >= 0x80) {
    const int code = Cp437FromCodePoint(c);
    return {static_cast<std::uint8_t>(code < 0 ? '?' : code), 0};
  }
  if (c < 0x20) {
    if (alt) return AltControl(c);
    if (c == 0) return {0, 3};
    return {static_cast<std::uint8_t>(c), 0};
  }
  if (alt) return AltCharacter(c);
  if (ctrl) return ControlCharacter(c);
  return {static_cast<std::uint8_t>(c), 0};
}

// A character named by code in CSI 27;m;c~ or CSI c;m u.
constexpr Press CodedCharacter(int c, std::uint8_t modifiers) {
  switch (c) {
    case 0x09:
      return Named(Name::kTab, modifiers);
    case 0x0D:
      return Named(Name::kEnter, modifiers);
    case 0x1B:
      return Named(Name::kEscape, modifiers);
    case 0x08:
    case 0x7F:
      return Named(Name::kBackspace, modifiers);
    default:
      return Character(static_cast<char32_t>(c), modifiers);
  }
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

constexpr FinalKey kCsiFinals[] = {
    {'A', Name::kUp, true, 0},         {'B', Name::kDown, true, 0},
    {'C', Name::kRight, true, 0},      {'D', Name::kLeft, true, 0},
    {'H', Name::kHome, true, 0},       {'F', Name::kEnd, true, 0},
    {'E', Name::kKeypad5, true, 0},    {'G', Name::kKeypad5, true, 0},
    {'P', Name::kF1, true, 0},         {'Q', FunctionKey(2), true, 0},
    {'R', FunctionKey(3), true, 0},    {'S', FunctionKey(4), true, 0},
    {'Z', Name::kTab, true, kShift},  // Shift+Tab, and Ctrl+Shift+Tab as CSI 1;5Z
    {'a', Name::kUp, false, kShift},  // rxvt: Shift+arrows
    {'b', Name::kDown, false, kShift}, {'c', Name::kRight, false, kShift},
    {'d', Name::kLeft, false, kShift},
};

constexpr FinalKey kSs3Finals[] = {
    {'A', Name::kUp, true, 0},        {'B', Name::kDown, true, 0},
    {'C', Name::kRight, true, 0},     {'D', Name::kLeft, true, 0},
    {'H', Name::kHome, true, 0},      {'F', Name::kEnd, true, 0},
    {'E', Name::kKeypad5, true, 0},   {'u', Name::kKeypad5, true, 0},
    {'P', Name::kF1, true, 0},        {'Q', FunctionKey(2), true, 0},
    {'R', FunctionKey(3), true, 0},   {'S', FunctionKey(4), true, 0},
    {'M', Name::kEnter, true, 0},    // keypad Enter, Konsole Shift+Enter
    {'a', Name::kUp, false, kCtrl},  // rxvt: Ctrl+arrows
    {'b', Name::kDown, false, kCtrl}, {'c', Name::kRight, false, kCtrl},
    {'d', Name::kLeft, false, kCtrl},
};

template <std::size_t N>
constexpr const FinalKey* FindFinal(const FinalKey (&table)[N], std::uint8_t final_byte) {
  for (const FinalKey& key : table) {
    if (key.final_byte == final_byte) return &key;
  }
  return nullptr;
}

class Scanner {
 public:
  Scanner(const std::uint8_t* p, std::size_t n, std::uint8_t erase, bool timed_out)
      : p_(p), n_(n), erase_(erase), timed_out_(timed_out) {}

  Token Scan() const {
    if (p_[0] == kEsc) return Escape(0);
    return Plain(0);
  }

 private:
  // One byte below 128 or one UTF-8 character, starting at `at`.
  Token Plain(std::size_t at) const {
    const std::uint8_t b = p_[at];
    if (b < 0x80) return KeyToken(1, BytePress(b));
    const std::size_t need = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
    if (b < 0xC2 || b > 0xF4) return KeyToken(1, RawByte(b));
    char32_t cp = b & (0x3F >> need);
    for (std::size_t i = 1; i <= need; ++i) {
      if (at + i >= n_) return timed_out_ ? KeyToken(1, RawByte(b)) : Incomplete();
      const std::uint8_t c = p_[at + i];
      std::uint8_t low = 0x80;
      std::uint8_t high = 0xBF;
      if (i == 1) {
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
      }
      if (c < low || c > high) return KeyToken(1, RawByte(b));
      cp = (cp << 6) | (c & 0x3F);
    }
    return KeyToken(need + 1, Character(cp));
  }

  Press BytePress(std::uint8_t b) const {
    if (b == 0x09) return Named(Name::kTab);
    if (b == 0x0D) return Named(Name::kEnter);
    if (b == erase_) return Named(Name::kBackspace);
    if (b == 0x7F) return Named(Name::kBackspace, kCtrl);
    return Character(b);
  }

  static Press RawByte(std::uint8_t b) {
    Press p = Character(b);
    p.raw_byte = true;
    return p;
  }

  // ESC at `at`: Escape, Alt with a key, or a CSI or SS3 sequence.
  Token Escape(std::size_t at) const {
    if (at + 1 >= n_) {
      return timed_out_ ? KeyToken(1, Named(Name::kEscape)) : Incomplete();
    }
    const std::uint8_t next = p_[at + 1];
    if (next == '[') return Csi(at);
    if (next == 'O') return Ss3(at);
    Token inner;
    if (next == kEsc) {
      if (at + 2 >= n_ && !timed_out_) return Incomplete();
      const bool sequence = at + 2 < n_ && (p_[at + 2] == '[' || p_[at + 2] == 'O');
      if (!sequence) return KeyToken(2, Named(Name::kEscape, kAlt));
      inner = Escape(at + 1);
    } else if (next == 0x09) {
      return KeyToken(2, Named(Name::kTab, kShift));
    } else {
      inner = Plain(at + 1);
    }
    if (inner.kind == Kind::kIncomplete) return inner;
    inner.length += 1;
    inner.press.modifiers |= kAlt;
    return inner;
  }

  // What an unfinished sequence of `length` bytes comes to: ESC [ and ESC O
  // alone are Alt+[ and Alt+O, anything longer is dropped.
  Token Unfinished(std::size_t length, char32_t introducer) const {
    if (length == 2) return KeyToken(2, Character(introducer, kAlt));
    return Ignored(length);
  }

  Token Csi(std::size_t at) const {
    std::size_t i = at + 2;
    if (i < n_ && p_[i] == '[') {  // Linux console F1-F5: CSI [ A .. CSI [ E
      if (i + 1 >= n_) return timed_out_ ? Ignored(n_ - at) : Incomplete();
      const std::uint8_t f = p_[i + 1];
      if (f >= 'A' && f <= 'E') return KeyToken(4, Named(FunctionKey(f - 'A' + 1)));
      if (f >= 0x20 && f <= 0x7E) return Ignored(4);
      return Ignored(3);
    }
    bool digits = false;
    bool intermediates = false;
    for (; i < n_; ++i) {
      const std::uint8_t b = p_[i];
      // rxvt ends Shift+key with '$', which would otherwise be an intermediate.
      if (b == '$' && digits && !intermediates) return CsiKey(at, i);
      if (b >= 0x30 && b <= 0x3F) {
        digits = digits || (b >= '0' && b <= '9');
      } else if (b >= 0x20 && b <= 0x2F) {
        intermediates = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        if (intermediates) return Ignored(i + 1 - at);
        return CsiKey(at, i);
      } else {
        return Unfinished(i - at, '[');
      }
    }
    return Pending(at, '[');
  }

  Token Pending(std::size_t at, char32_t introducer) const {
    const std::size_t length = n_ - at;
    if (timed_out_) return Unfinished(length, introducer);
    if (length > KeyDecoder::kMaxSequence) return {Kind::kTooLong, length, {}};
    return Incomplete();
  }

  // Parameters between `from` and `to` (exclusive): numbers split by ';'.
  // Returns the count, or -1 for anything else (private markers, too many).
  int Parameters(std::size_t from, std::size_t to, int (&out)[4]) const {
    int count = 0;
    int value = 0;
    bool any = false;
    for (std::size_t i = from; i < to; ++i) {
      const std::uint8_t b = p_[i];
      if (b >= '0' && b <= '9') {
        if (value < 100000) value = value * 10 + (b - '0');
        any = true;
      } else if (b == ';') {
        if (count == 4) return -1;
        out[count++] = any ? value : 1;
        value = 0;
        any = false;
      } else {
        return -1;
      }
    }
    if (from == to) return 0;
    if (count == 4) return -1;
    out[count++] = any ? value : 1;
    return count;
  }

  // The key named by the CSI sequence whose final byte is at `final_at`.
  Token CsiKey(std::size_t at, std::size_t final_at) const {
    const std::size_t length = final_at + 1 - at;
    if (length > KeyDecoder::kMaxSequence) return Ignored(length);
    int params[4] = {};
    const int count = Parameters(at + 2, final_at, params);
    if (count < 0) return Ignored(length);
    const std::uint8_t f = p_[final_at];
    // CSI 1;m X, and the old form CSI m X.
    const std::uint8_t mods = ModifiersOf(count >= 2 ? params[1] : count == 1 ? params[0] : 1);
    if (const FinalKey* key = FindFinal(kCsiFinals, f)) return KeyToken(length, key->Press(mods));
    switch (f) {
      case 'u':
        if (count < 1) return Ignored(length);
        return KeyToken(length, CodedCharacter(params[0], count >= 2 ? ModifiersOf(params[1]) : 0));
      case '~':
      case '$':
      case '^':
      case '@':
        return TildeKey(length, f, params, count);
      default:
        return Ignored(length);
    }
  }

  static Token TildeKey(std::size_t length, std::uint8_t f, const int (&params)[4], int count) {
    if (count < 1) return Ignored(length);
    std::uint8_t mods = 0;
    if (f == '~') {
      if (params[0] == 27) {  // modifyOtherKeys: CSI 27;m;c~
        if (count < 3) return Ignored(length);
        return KeyToken(length, CodedCharacter(params[2], ModifiersOf(params[1])));
      }
      if (count >= 2) mods = ModifiersOf(params[1]);
    } else if (f == '$') {
      mods = kShift;
    } else if (f == '^') {
      mods = kCtrl;
    } else {
      mods = kCtrl | kShift;
    }
    Name name;
    switch (params[0]) {
      case 1:
      case 7:
        name = Name::kHome;
        break;
      case 2:
        name = Name::kInsert;
        break;
      case 3:
        name = Name::kDelete;
        break;
      case 4:
      case 8:
        name = Name::kEnd;
        break;
      case 5:
        name = Name::kPageUp;
        break;
      case 6:
        name = Name::kPageDown;
        break;
      case 11:
      case 12:
      case 13:
      case 14:
      case 15:
        name = FunctionKey(params[0] - 10);
        break;
      case 17:
      case 18:
      case 19:
      case 20:
      case 21:
        name = FunctionKey(params[0] - 11);
        break;
      case 23:
        name = FunctionKey(11);
        break;
      case 24:
        name = FunctionKey(12);
        break;
      // rxvt and the Linux console send Shift+F3..F10 as the codes after F12.
      case 25:
      case 26:
        name = FunctionKey(params[0] - 22), mods |= kShift;
        break;
      case 28:
      case 29:
        name = FunctionKey(params[0] - 23), mods |= kShift;
        break;
      case 31:
      case 32:
      case 33:
      case 34:
        name = FunctionKey(params[0] - 24), mods |= kShift;
        break;
      default:
        return Ignored(length);
    }
    return KeyToken(length, Named(name, mods));
  }

  Token Ss3(std::size_t at) const {
    for (std::size_t i = at + 2; i < n_; ++i) {
      const std::uint8_t b = p_[i];
      if ((b >= '0' && b <= '9') || b == ';') continue;
      if (b >= 0x40 && b <= 0x7E) return Ss3Key(at, i);
      return Unfinished(i - at, 'O');
    }
    return Pending(at, 'O');
  }

  Token Ss3Key(std::size_t at, std::size_t final_at) const {
    const std::size_t length = final_at + 1 - at;
    if (length > KeyDecoder::kMaxSequence) return Ignored(length);
    int params[4] = {};
    const int count = Parameters(at + 2, final_at, params);
    if (count < 0) return Ignored(length);
    const std::uint8_t mods = ModifiersOf(count >= 1 ? params[count - 1] : 1);
    const std::uint8_t f = p_[final_at];
    if (const FinalKey* key = FindFinal(kSs3Finals, f)) return KeyToken(length, key->Press(mods));
    switch (f) {
      case 'X':
        return KeyToken(length, Character('='));
      default:
        break;
    }
    if (f >= 'p' && f <= 'y') return KeyToken(length, Character('0' + (f - 'p')));
    if (f >= 'j' && f <= 'o') return KeyToken(length, Character("*+,-./"[f - 'j']));
    return Ignored(length);
  }

  const std::uint8_t* p_;
  std::size_t n_;
  std::uint8_t erase_;
  bool timed_out_;
};

}  // namespace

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
    if (skipping_) {
      while (head_ < tail_ && bytes_[head_] >= 0x20 && bytes_[head_] <= 0x3F) ++head_;
      if (head_ == tail_) return Status::kEmpty;
      if (bytes_[head_] >= 0x40 && bytes_[head_] <= 0x7E) ++head_;
      skipping_ = false;
    }
    if (head_ == tail_) return Status::kEmpty;
    const Token token = Scanner(bytes_ + head_, tail_ - head_, erase_, timed_out).Scan();
    switch (token.kind) {
      case Kind::kIncomplete:
        return Status::kNeedMore;
      case Kind::kTooLong:
        skipping_ = true;
        head_ += token.length;
        break;
      case Kind::kIgnored:
        head_ += token.length;
        break;
      case Kind::kKey:
        head_ += token.length;
        *key = ToKey(token.press);
        return Status::kKey;
    }
  }
}

void KeyDecoder::Discard() {
  head_ = tail_ = 0;
  skipping_ = false;
}

}  // namespace velmarot
