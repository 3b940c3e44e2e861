// SPDX-License-Identifier: MIT
// ErrorPlace: where a run error happened, named by two 16-bit numbers that
// the report prints as SSSS:OOOO. Every statement of the program that can
// fail has its own place, the same in every run; each layer keeps its own
// places beside its code (a segment each), and the manual page lists them.
#pragma once

#include <cstdint>

namespace velmarot {

struct ErrorPlace {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

}  // namespace velmarot
