// SPDX-License-Identifier: MIT
#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace velmarot::testing {

// Gives tests a scratch folder tied to an object's lifetime and reads files back whole, with
// marker strings in place of errors.
std::string ReadFile(const std::string& path) {
  std::error_code error;
  // Follows symbolic links, so a dangling link reads as absent.
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "<absent>";
  if (!std::filesystem::is_regular_file(status)) return "<not a file>";
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/velmarot-test.XXXXXX";
  // mkdtemp replaces the X's in place, hence the writable array.
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(std::string_view name, std::string_view bytes) const {
  const std::string path = Path(name);
  // The temporary stream closes at the end of this statement, so the bytes are flushed before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

}  // namespace velmarot::testing
