// ErrorPlace: where a run error happened, named by two 16-bit numbers that
// the report prints as SSSS:OOOO. Every statement of the program that can
// fail has its own place, the same in every run; they are all in the table
// below so that a report can be read back to its statement.
#pragma once

#include <cstdint>

namespace velmarot {

struct ErrorPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  friend constexpr bool operator==(ErrorPlace a, ErrorPlace b) = default;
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
// Console (segment 0005).
inline constexpr ErrorPlace kOpenTerminal{0x0005, 0x0001};
}  // namespace place

struct ErrorPlaceInfo {
  ErrorPlace place;
  const char* meaning;
};

// Every place with what it means, in the order of the report's numbers.
// The README lists the same table for users.
inline constexpr ErrorPlaceInfo kErrorPlaces[] = {
    {place::kOpenList, "opening the list (argument 1)"},
    {place::kCreateMessage, "creating or emptying Req.MSG"},
    {place::kCloseList, "closing the list"},
    {place::kCloseMessage, "closing Req.MSG (hands on its last lines)"},
    {place::kHeaderRecipient, "writing header line 1 (Empfaenger)"},
    {place::kHeaderSubject, "writing header line 2 (Betreff)"},
    {place::kHeaderServer, "writing header line 3 (Server)"},
    {place::kHeaderEmptyLine, "writing header line 4 (empty)"},
    {place::kAppendRequest, "appending an ordered request line"},
    {place::kListAtEnd, "testing for the end of the list"},
    {place::kListRead, "reading a line of the list"},
    {place::kAddTotal, "adding an ordered size to the total (205: overflow)"},
    {place::kOpenTerminal, "opening the terminal (152: no terminal)"},
};

}  // namespace velmarot
