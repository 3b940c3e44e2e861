// Where encoded screen output goes: the terminal's gathered output, or a
// test's buffer. The writer asks for room, fills it and says how much it
// used, so that no byte is copied twice.
#pragma once

#include <cstddef>

namespace velmarot {

class ByteSink {
 public:
  static constexpr std::size_t kMaxReserve = std::size_t{16} * 1024;

  // Room for `count` (at most kMaxReserve) bytes, valid until the next
  // Reserve or Commit. Fill it, then Commit what was used.
  virtual char* Reserve(std::size_t count) = 0;
  // The first `count` bytes of the last reserved room are output.
  virtual void Commit(std::size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace velmarot
