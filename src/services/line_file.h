// LineFile: a text file opened for reading lines or for writing lines, with
// its 128-byte buffer inside it. Lines end at CR or CR LF when read, the data
// end at the first SUB (0x1A), and lines are written with CR LF. Nothing here
// allocates.
//
// The Try* members return 0 or the run-error number of the failure; the free
// functions below are what the program calls: they end the program through
// RunErrorExit at the caller's ErrorPlace instead of returning a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/error_place.h"
#include "services/line_text.h"

namespace velmarot {

class LineFile {
 public:
  static constexpr std::size_t kBufferSize = 128;
  static constexpr std::size_t kMaxName = 79;

  enum class State : std::uint8_t { kClosed, kReading, kWriting };

  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  // A file still open is released without handing on its buffer; the
  // program itself always closes with TryClose.
  ~LineFile();

  // Opens an existing file for reading; the empty name is the standard input.
  // A name of more than 79 characters is refused with 3 before anything is
  // opened, a directory with 5.
  int TryOpenRead(std::string_view name);
  // Creates the file or empties it; the empty name is the standard output.
  int TryOpenWrite(std::string_view name);
  // True when the next character is SUB (the mark, or the end of the data).
  int TryAtEnd(bool* at_end);
  // The next line, at most 255 characters; the rest of a longer line is skipped.
  int TryReadLine(LineText* line);
  // Buffers the text and CR LF; hands on every full buffer, and the whole
  // buffer at once when the file is a character device.
  int TryWriteLine(std::string_view text);
  // Hands on what waits (writing), releases the handle unless it is a
  // standard stream; the state becomes closed even when this fails.
  int TryClose();
  // Hands on what waits in a write buffer, for the end sequence.
  int TryHandOn();

  State state() const { return state_; }
  bool device() const { return device_; }
  std::string_view name() const { return {name_, name_length_}; }

 private:
  static constexpr unsigned char kSub = 0x1A;

  int Open(std::string_view name, State state);
  // Gives all waiting bytes to the system in one write; empty afterwards.
  int HandOnBuffer();
  // The next character without consuming it; SUB at the end of the data.
  int Peek(unsigned char* c);

  int handle_ = -1;
  State state_ = State::kClosed;
  bool device_ = false;
  bool standard_stream_ = false;
  std::uint8_t name_length_ = 0;
  char name_[kMaxName] = {};
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  unsigned char buffer_[kBufferSize] = {};
};

// What the program calls: each ends the program with RunErrorExit(number,
// place) when the operation fails, and otherwise returns.
void OpenRead(LineFile& file, const LineText& name, ErrorPlace place);
void OpenWrite(LineFile& file, const LineText& name, ErrorPlace place);
bool AtEnd(LineFile& file, ErrorPlace place);
LineText ReadLine(LineFile& file, ErrorPlace place);
void WriteLine(LineFile& file, const LineText& text, ErrorPlace place);
void CloseFile(LineFile& file, ErrorPlace place);

// The end sequence hands on the buffers of every file open for writing, so
// that no written line is lost on a fatal end or a break. Failures there are
// ignored: the first failure is the one the program reports.
void HandOnAllWriteFiles();

// Run-error numbers for a failed system call, by what was being done.
enum class FileStep : std::uint8_t { kOpenRead, kCreate, kRead, kWrite };
int FailureNumber(int error, FileStep step);

}  // namespace velmarot
