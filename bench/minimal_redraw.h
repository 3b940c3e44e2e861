// SPDX-License-Identifier: MIT
// What a full redraw of each screen of a walk needs at the least, counted
// from the list itself: home and erase below for each screen (the colours
// once before the first), every line with its blanks as cursor moves where
// that is shorter and its trailing blanks left out, CR LF after each line,
// the default rendition at the end.
#pragma once

#include <string>

namespace velmarot::bench {

// Bytes for all screens of a walk of the list at `path` on an 80 x 25
// terminal, or -1 for a list outside what is counted here: an entry with a
// size, a line as wide as the screen, a byte that is not printable ASCII, a
// screen that scrolls.
long MinimalRedrawBytes(const std::string& path);

}  // namespace velmarot::bench
