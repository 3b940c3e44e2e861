// SPDX-License-Identifier: MIT
// Files for tests: a scratch folder that is removed with its object, and
// whole files read back as bytes. Shared by the unit and whole-program tests.
#pragma once

#include <string>
#include <string_view>

#include "utf8.h"

namespace velmarot::testing {

// The file's bytes; "<absent>", or "<not a file>" for a device or folder.
std::string ReadFile(const std::string& path);

// The code point as UTF-8, as terminals show it.
using harness::Utf8;

// A fresh folder under /tmp, removed with everything in it by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Writes `bytes` to the file `name` in the folder and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  std::string Read(std::string_view name) const { return ReadFile(Path(name)); }

 private:
  std::string path_;
};

}  // namespace velmarot::testing
