// SPDX-License-Identifier: MIT
// Cuts the bytes a terminal sends into keys and reports each key as the PC
// keyboard would: a character code, or code 0 with the key's scan code. Pure:
// the caller reads the terminal and tells when the escape time has run out.
//
// The bytes are read one at a time and the decoder keeps its place inside a
// key begun in one read and ended in a later one, so the keys never depend on
// how the reads split the bytes. A begun key is settled when the escape time
// runs out or when a byte comes that cannot continue it (that byte then begins
// the next key): a lone ESC is Escape, ESC ESC Alt+Escape, ESC [ and ESC O
// alone are Alt+[ and Alt+O, a UTF-8 lead byte without all its continuation
// bytes is a key of its own code; any other begun sequence gives no key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmarot {

struct Key {
  std::uint8_t code = 0;  // character code; 0 for a key without one
  std::uint8_t scan = 0;  // PC scan code of a key without a character code, else 0
  friend constexpr bool operator==(Key a, Key b) = default;
};

class KeyDecoder {
 public:
  // Bytes that may wait undecoded at once; type-ahead beyond it stays in the
  // terminal's own input queue until there is room.
  static constexpr std::size_t kCapacity = 4096;
  // How long a caller waits for the rest of a key whose bytes came split.
  static constexpr int kEscapeTimeMs = 50;
  // A CSI or SS3 sequence longer than this, from its ESC to its final byte
  // (an Alt ESC before it not counted), gives no key. It is still read by the
  // same grammar up to its final byte, but no longer kept, so it never fills
  // the buffer; it is settled like any other begun sequence.
  static constexpr std::size_t kMaxSequence = 32;

  // `erase_byte` is the terminal's erase character: that byte is Backspace.
  explicit KeyDecoder(std::uint8_t erase_byte = 0x7F) : erase_(erase_byte) {}
  // The terminal's erase character changed: from the next key on, that byte
  // is Backspace. What waits undecoded stays.
  void SetEraseByte(std::uint8_t erase_byte) { erase_ = erase_byte; }

  // Room left for Feed.
  std::size_t FreeSpace() const { return kCapacity - (tail_ - head_); }
  // Appends up to FreeSpace() bytes read from the terminal; returns how many.
  std::size_t Feed(const std::uint8_t* bytes, std::size_t count);

  enum class Status {
    kKey,       // *key holds the next key
    kNeedMore,  // a key is begun: wait kEscapeTimeMs for more bytes
    kEmpty,     // nothing waits
  };
  // The next key from what was fed, in order. With `timed_out` the caller
  // says that no byte came within kEscapeTimeMs after the last one: a begun
  // key is then settled, so kNeedMore never comes back.
  Status Next(bool timed_out, Key* key);

  // Drops every byte that waits, and the begun key.
  void Discard();

 private:
  // Where the scanner stands in the key begun at bytes_[head_].
  enum class State : std::uint8_t {
    kGround,   // between keys
    kEscape,   // after ESC, or ESC ESC (alt_)
    kBracket,  // after ESC [: a CSI sequence, or the Linux console's ESC [ [
    kCsi,      // ESC [ and parameter or intermediate bytes
    kLinux,    // ESC [ [, before the byte that names the key
    kSs3,      // ESC O and parameter bytes
    kUtf8,     // a lead byte and some of its continuation bytes
  };
  // How a Step or a settling left the begun key.
  enum class End : std::uint8_t {
    kOpen,     // still begun
    kWhole,    // ended by its own grammar: bytes_[head_, head_ + scanned_)
    kSettled,  // cut short: bytes_[head_, head_ + scanned_) as far as it came
    kDropped,  // gives no key
  };
  End Step(std::uint8_t byte);
  End Begin(std::uint8_t byte);
  End AfterEscape(std::uint8_t byte);
  End InCsi(std::uint8_t byte);
  End InSs3(std::uint8_t byte);
  End InUtf8(std::uint8_t byte);
  End Take(End end);
  End Grow(State state);
  End Settle();
  void Restart();

  std::uint8_t erase_;
  State state_ = State::kGround;
  bool alt_ = false;            // the key began with an ESC of its own
  bool digits_ = false;         // the CSI parameters hold a digit
  bool intermediates_ = false;  // the CSI sequence has an intermediate byte
  bool overlong_ = false;       // past kMaxSequence: read on, but kept no more
  std::size_t scanned_ = 0;     // bytes of the begun key kept from bytes_[head_]
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::uint8_t bytes_[kCapacity] = {};
};

}  // namespace velmarot
