// SPDX-License-Identifier: MIT
// A session's text form, as the kept replays hold it: written and read
// back to the same session.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "session_case.h"

namespace velmarot::sessionfuzz {

// The text form: one field or action a line, bytes in hexadecimal, '#' lines
// are comments. `comments` (any lines) are written after a "# " each.
std::string FormatCase(const SessionCase& session, std::string_view comments = {});
// Reads what FormatCase wrote; nullopt (and `error` set) for anything else.
std::optional<SessionCase> ParseCase(std::string_view text, std::string* error);

}  // namespace velmarot::sessionfuzz
