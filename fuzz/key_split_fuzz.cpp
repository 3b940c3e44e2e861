// SPDX-License-Identifier: MIT
// Terminal bytes cut into reads anywhere must give the keys of the same bytes
// in one read. Input: a first byte whose bit 7 picks the erase byte (BS, else
// DEL) and whose low five bits count the read lengths that follow, one byte
// each (n gives a read of n + 1 bytes, taken in turn and again from the
// first); the rest is what the terminal sent, at most KeyDecoder::kCapacity.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "services/console/key_decoder.h"

namespace {

using velmarot::Key;
using velmarot::KeyDecoder;

// Each key takes one byte at least, so no more keys than bytes come.
struct Keys {
  Key keys[KeyDecoder::kCapacity];
  std::size_t count = 0;
};

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "key_split: %s\n", what);
  std::abort();
}

void Drain(KeyDecoder& decoder, bool timed_out, Keys& out) {
  Key key;
  KeyDecoder::Status status;
  while ((status = decoder.Next(timed_out, &key)) == KeyDecoder::Status::kKey) {
    Check(out.count < KeyDecoder::kCapacity, "more keys than bytes");
    out.keys[out.count++] = key;
  }
  if (timed_out) {
    Check(status == KeyDecoder::Status::kEmpty, "something still waits after the escape time");
    Check(decoder.FreeSpace() == KeyDecoder::kCapacity, "bytes kept after the escape time");
  }
}

void Feed(KeyDecoder& decoder, const std::uint8_t* bytes, std::size_t count) {
  Check(decoder.Feed(bytes, count) == count, "input within kCapacity refused");
}

Keys whole;
Keys split;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t erase = (data[0] & 0x80) != 0 ? 0x08 : 0x7F;
  std::size_t reads = data[0] & 0x1F;
  if (reads > size - 1) reads = size - 1;
  const std::uint8_t* lengths = data + 1;
  const std::uint8_t* bytes = lengths + reads;
  std::size_t count = size - 1 - reads;
  if (count > KeyDecoder::kCapacity) count = KeyDecoder::kCapacity;

  whole.count = split.count = 0;
  KeyDecoder at_once(erase);
  Feed(at_once, bytes, count);
  Drain(at_once, false, whole);
  Drain(at_once, true, whole);

  KeyDecoder in_reads(erase);
  std::size_t from = 0;
  for (std::size_t i = 0; from < count; ++i) {
    std::size_t length = reads == 0 ? count : lengths[i % reads] + std::size_t{1};
    if (length > count - from) length = count - from;
    Feed(in_reads, bytes + from, length);
    Drain(in_reads, false, split);
    from += length;
  }
  Drain(in_reads, true, split);

  Check(split.count == whole.count, "a different number of keys");
  for (std::size_t i = 0; i < whole.count; ++i) {
    Check(split.keys[i] == whole.keys[i], "a different key");
  }
  return 0;
}
