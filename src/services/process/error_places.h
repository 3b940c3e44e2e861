// SPDX-License-Identifier: MIT
// ErrorPlace and the table of every place: where a run error happened, named
// by two 16-bit numbers that the report prints as SSSS:OOOO. Every statement
// of the program that can fail has its own place, the same in every run, so
// that a report can be read back to its statement; each unit has a segment,
// and the manual page lists them. The compiler refuses a place used twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmarot {

struct ErrorPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(const ErrorPlace&, const ErrorPlace&) = default;
};

namespace place {

// Program driver (segment 0001).
inline constexpr ErrorPlace kOpenList{0x0001, 0x0001};
inline constexpr ErrorPlace kCreateMessage{0x0001, 0x0002};
inline constexpr ErrorPlace kCloseList{0x0001, 0x0003};
inline constexpr ErrorPlace kCloseMessage{0x0001, 0x0004};
// Message file (segment 0002).
inline constexpr ErrorPlace kHeaderRecipient{0x0002, 0x0001};
inline constexpr ErrorPlace kHeaderSubject{0x0002, 0x0002};
inline constexpr ErrorPlace kHeaderServer{0x0002, 0x0003};
inline constexpr ErrorPlace kHeaderEmptyLine{0x0002, 0x0004};
inline constexpr ErrorPlace kAppendRequest{0x0002, 0x0005};
// List scanner (segment 0003).
inline constexpr ErrorPlace kListAtEnd{0x0003, 0x0001};
inline constexpr ErrorPlace kListRead{0x0003, 0x0002};
// Order prompt (segment 0004).
inline constexpr ErrorPlace kAddTotal{0x0004, 0x0001};
// Console (segment 0005): opening the terminal; the number is 152, drive not
// ready, when there is none, and 4, too many open files, when no descriptor
// is left for it.
inline constexpr ErrorPlace kOpenTerminal{0x0005, 0x0001};
// End sequence (segment 0006): a line that it failed to hand on.
inline constexpr ErrorPlace kHandOnAtEnd{0x0006, 0x0001};

// The table: every place above. A new place goes here as well as above, so
// that the check below holds it against all the others.
inline constexpr ErrorPlace kAll[] = {
    kOpenList,      kCreateMessage, kCloseList,       kCloseMessage,  kHeaderRecipient,
    kHeaderSubject, kHeaderServer,  kHeaderEmptyLine, kAppendRequest, kListAtEnd,
    kListRead,      kAddTotal,      kOpenTerminal,    kHandOnAtEnd,
};

}  // namespace place

// No two of `places` are the same.
template <std::size_t kCount>
constexpr bool AllDifferent(const ErrorPlace (&places)[kCount]) {
  for (std::size_t i = 0; i < kCount; ++i) {
    for (std::size_t j = i + 1; j < kCount; ++j) {
      if (places[i] == places[j]) return false;
    }
  }
  return true;
}

static_assert(AllDifferent(place::kAll), "two statements share an error place");

}  // namespace velmarot
