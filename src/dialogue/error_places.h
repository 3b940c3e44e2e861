// SPDX-License-Identifier: MIT
// The dialogue's error places: one for each of its statements that can fail,
// a segment for each unit, so that a report can be read back to its statement.
#pragma once

#include "services/files/error_place.h"

namespace velmarot::place {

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

}  // namespace velmarot::place
