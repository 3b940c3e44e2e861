// SPDX-License-Identifier: MIT
#include "offer_list.h"

#include <cstdio>
#include <cstdlib>

namespace velmarot::bench {
namespace {

constexpr char kSeparator[] = "------------------------------------------------------------\r\n";

std::FILE* Create(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::exit(2);
  return f;
}

void Finish(std::FILE* f) {
  // Buffered bytes may be written only here, so a failure at the close must also end the run, or a
  // benchmark would read a short list.
  if (std::fclose(f) != 0) std::exit(2);
}

}  // namespace

void WriteOfferList(const std::string& path, int entries, bool sizes) {
  std::FILE* f = Create(path);
  for (int i = 1; i <= entries; ++i) {
    std::fprintf(f,
                 "Datei:      FILE%06d.ZIP\r\n"
                 "Datum:      %02d.%02d.1993\r\n"
                 "            Beschreibung der Datei Nummer %d%s\r\n"
                 "Request:    FILE%06d.ZIP\r\n",
                 i, i % 28 + 1, i % 12 + 1, i, sizes ? "" : ", ohne Groesse", i);
    // Sizes run from 1000 to 900999: entry 1 gets 1037, and entry 24325 is the first to wrap, to
    // 1025. OfferKeys in floor_check.cpp repeats this formula to predict the totals, so both must
    // change together.
    if (sizes) std::fprintf(f, "Laenge:     %d\r\n", 1000 + i * 37 % 900000);
    std::fputs(kSeparator, f);
  }
  Finish(f);
}

void WriteSeparatorList(const std::string& path, int lines) {
  std::FILE* f = Create(path);
  for (int i = 0; i < lines; ++i) std::fputs(kSeparator, f);
  Finish(f);
}

}  // namespace velmarot::bench
