// ByteSink: where encoded screen output goes, the terminal's gathered output
// or a test's buffer. The screen model writes into it without knowing which.
#pragma once

#include <cstddef>

namespace velmarot {

class ByteSink {
 public:
  static constexpr std::size_t kMaxReserve = std::size_t{16} * 1024;
  // Room for `count` (at most kMaxReserve) bytes; fill it, then Commit what
  // was used.
  virtual char* Reserve(std::size_t count) = 0;
  virtual void Commit(std::size_t count) = 0;

 protected:
  ~ByteSink() = default;
};

}  // namespace velmarot
