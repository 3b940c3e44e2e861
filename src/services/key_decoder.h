// Cuts the bytes a terminal sends into keys and reports each key as the PC
// keyboard would: a character code, or code 0 with the key's scan code. Pure:
// the caller reads the terminal and tells when the escape time has run out.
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
  // A sequence longer than this is dropped up to its final byte.
  static constexpr std::size_t kMaxSequence = 32;

  // `erase_byte` is the terminal's erase character: that byte is Backspace.
  explicit KeyDecoder(std::uint8_t erase_byte = 0x7F) : erase_(erase_byte) {}

  // Room left for Feed.
  std::size_t FreeSpace() const { return kCapacity - (tail_ - head_); }
  // Appends up to FreeSpace() bytes read from the terminal; returns how many.
  std::size_t Feed(const std::uint8_t* bytes, std::size_t count);

  enum class Status {
    kKey,       // *key holds the next key
    kNeedMore,  // the bytes so far begin a key: wait kEscapeTimeMs for more
    kEmpty,     // nothing waits
  };
  // The next key from what was fed, in order. With `timed_out` the caller
  // says that no byte came within kEscapeTimeMs after the last one: a key
  // begun is then settled (a lone ESC is Escape) or dropped.
  Status Next(bool timed_out, Key* key);

  // Drops every byte that waits, and any sequence being skipped.
  void Discard();

 private:
  std::uint8_t erase_;
  bool skipping_ = false;  // inside a sequence too long to keep, up to its final byte
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::uint8_t bytes_[kCapacity] = {};
};

}  // namespace velmarot
