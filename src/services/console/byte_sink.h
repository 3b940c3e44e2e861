// SPDX-License-Identifier: MIT
// Where encoded screen output goes: the terminal's gathered output, or a
// test's buffer. The writer asks for room, fills it and says how much it
// used, so that no byte is copied twice. Asking for room that is there
// already costs a comparison; only making more room is the sink's own step.
#pragma once

#include <cstddef>

namespace velmarot {

class ByteSink {
 public:
  static constexpr std::size_t kMaxReserve = std::size_t{16} * 1024;

  // Room for `count` (at most kMaxReserve) bytes, valid until the next
  // Reserve or Commit. Fill it, then Commit what was used.
  char* Reserve(std::size_t count) {
    if (static_cast<std::size_t>(limit_ - next_) < count) MakeRoom(count);
    return next_;
  }
  // The first `count` bytes of the last reserved room are output.
  void Commit(std::size_t count) { next_ += count; }

 protected:
  ~ByteSink() = default;
  // Makes room: afterwards at least `count` bytes lie from next_ to limit_.
  virtual void MakeRoom(std::size_t count) = 0;

  char* next_ = nullptr;   // where the next output byte goes
  char* limit_ = nullptr;  // the end of the room
};

}  // namespace velmarot
