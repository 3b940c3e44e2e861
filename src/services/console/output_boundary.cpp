// SPDX-License-Identifier: MIT
#include "services/console/output_boundary.h"

namespace velmarot {
namespace {

constexpr unsigned char kEscape = 0x1B;

constexpr bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
// Parameter and intermediate bytes: a CSI goes on after them.
constexpr bool InsideCsi(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }
constexpr bool CsiFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

std::size_t UnfinishedAt(const char* bytes, std::size_t from, std::size_t at, std::size_t size) {
  const auto* const b = reinterpret_cast<const unsigned char*>(bytes);
  if (at <= from || at >= size) return 0;
  // A character's continuation bytes never occur anywhere else.
  std::size_t end = at;
  while (end < size && Continuation(b[end])) ++end;
  if (end > at) return end - at;
  // Back over what a CSI holds before its final byte, to its introducer.
  std::size_t k = at;
  if (b[k - 1] != kEscape) {
    while (k > from && InsideCsi(b[k - 1])) --k;
    if (k - from < 2 || b[k - 1] != '[' || b[k - 2] != kEscape) return 0;
  }
  // Forward to the final byte, which belongs to the sequence.
  end = at;
  if (b[at - 1] == kEscape && end < size && b[end] == '[') ++end;
  while (end < size && !CsiFinal(b[end])) ++end;
  return end < size ? end + 1 - at : size - at;
}

}  // namespace velmarot
