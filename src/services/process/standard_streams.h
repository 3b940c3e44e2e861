// SPDX-License-Identifier: MIT
// The standard descriptors 0, 1 and 2. A program started with one of them
// closed would hand that number to the first descriptor it opens (its own
// signal pipe, the terminal), which would then be read as the list or
// written as the report; so each closed one is taken by /dev/null before
// anything else is opened, and remembered as closed. Nothing here allocates.
#pragma once

namespace velmarot {

// Once, first of all: descriptors 0, 1 and 2 that are closed are opened on
// /dev/null (read-only for 0, write-only for 1 and 2). One that cannot be
// opened there stays closed.
void SecureStandardStreams();

// The standard descriptor `fd` (0 to 2) was closed when the program
// started: a list read from it, or a file written to it, cannot be opened.
bool StandardStreamWasClosed(int fd);

}  // namespace velmarot
