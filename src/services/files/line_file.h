// SPDX-License-Identifier: MIT
// LineFile: a text file opened for reading lines or for writing lines. Lines
// end at CR or CR LF when read, the data end at the first SUB (0x1A), and
// lines are written with CR LF. Writing, and reading anything but a regular
// file, goes through the 128-byte buffer inside the object; a regular file
// (the list) is read 64 KiB at a time into a static buffer outside it, which
// one file at a time holds.
// Nothing here allocates.
//
// The Try* members return 0 or the run-error number of the failure; the free
// functions below are what the program calls: they end the program through
// RunErrorExit at the caller's ErrorPlace instead of returning a failure.
// Every block read, and every call that may wait on another party (any file
// but a regular one) before and while it waits, calls up through the
// WaitSeam (wait_seam.h): it may draw the screen, read the terminal, stop
// the process until it is continued, or end the program and not return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "services/process/error_places.h"
#include "services/process/program_end.h"
#include "services/text/line_text.h"

namespace velmarot {

class LineFile {
 public:
  static constexpr std::size_t kBufferSize = 128;
  // A list that is a regular file is read in blocks this large: nobody else
  // can see how a regular file is read, so the 128-byte reads that a pipe or
  // a terminal shows are kept for those alone.
  static constexpr std::size_t kRegularReadSize = std::size_t{64} * 1024;
  static constexpr std::size_t kMaxName = 79;

  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  // A file still open is released without handing on its buffer; the
  // program itself always closes with TryClose.
  ~LineFile();

  // Opens an existing file for reading; the empty name is the standard input
  // (refused with 6 when it was closed at the start).
  // A name of more than 79 characters is refused with 3 before anything is
  // opened, a directory with 5.
  int TryOpenRead(std::string_view name);
  // Creates the file or empties it; the empty name is the standard output.
  int TryOpenWrite(std::string_view name);
  // True when the next character is SUB (the mark, or the end of the data).
  int TryAtEnd(bool* at_end) {
    if (CharacterAhead()) {
      *at_end = false;
      return 0;
    }
    return TryAtEndFurther(at_end);
  }
  // The next line, at most 255 characters; the rest of a longer line is
  // skipped. The view is valid until the next call on this file: it shows
  // the block itself where the whole line and the byte after its CR are
  // there, else a copy the file keeps.
  int TryReadLine(std::string_view* line) {
    if (CharacterAhead()) {
      const std::size_t ahead = sub_at_ - position_;
      const std::size_t look = ahead < LineText::kCapacity + 1 ? ahead : LineText::kCapacity + 1;
      const std::size_t length = BeforeCr(look);
      const std::size_t after = position_ + length + 1;
      if (length < look && after < end_) {
        *line = std::string_view(reinterpret_cast<const char*>(data_ + position_), length);
        position_ = after + (data_[after] == kLf ? 1 : 0);
        return 0;
      }
    }
    return ReadLineFurther(line);
  }
  // Buffers the text and CR LF; hands on every full buffer, and the whole
  // buffer at once when the file is a character device.
  int TryWriteLine(std::string_view text);
  // Hands on what waits (writing), releases the handle unless it is a
  // standard stream; the state becomes closed even when this fails.
  int TryClose();

  // The end sequence's hand-on (write_file_registry.h): what waits in the
  // buffer, given up after a stall of kEndStallMs (stalled_write.h) so that
  // no reader holds the end; with `sync`, a disk file's data are then made
  // durable within the same bound. Returns 0 or the run-error number of what
  // was lost. (A disk file closed during the run is made durable at the end
  // through sync_at_end.h.)
  int HandOnAtEnd(bool sync);

 private:
  enum class State : std::uint8_t { kClosed, kReading, kWriting };

  static constexpr unsigned char kSub = 0x1A;
  static constexpr unsigned char kCr = 0x0D;
  static constexpr unsigned char kLf = 0x0A;

  // A character other than SUB is in the block, with no LF left to skip.
  bool CharacterAhead() const {
    return state_ == State::kReading && position_ < sub_at_ && !skip_lf_;
  }
  // How many of the next `count` bytes of the block come before a CR;
  // `count` when none of them is one. Every line end is found here.
  std::size_t BeforeCr(std::size_t count) const {
    const unsigned char* const start = data_ + position_;
    const void* cr = std::memchr(start, kCr, count);
    return cr == nullptr ? count
                         : static_cast<std::size_t>(static_cast<const unsigned char*>(cr) - start);
  }
  int TryAtEndFurther(bool* at_end);
  // A line read look by look, gathered in `line`.
  int ReadLineInto(LineText* line);
  int ReadLineFurther(std::string_view* line);
  int Open(std::string_view name, State state);
  // The handle for `name` (a standard stream for the empty name), or the
  // negated run-error number of the failure.
  int HandleFor(std::string_view name, State state);
  int OpenHandle(const char* path, State state);
  // Settles how the open handle_ is read or written; 5 for a directory
  // opened for reading, which is then closed.
  int TakeHandle(State state);
  // Reads the next block; at the end of the data the buffer stays empty.
  int Refill();
  // The next byte is there to look at (refilling when needed); false at the
  // end of the data. Skips the LF of a line end left for later.
  bool Look(int* result) { return (position_ < end_ && !skip_lf_) || LookFurther(result); }
  bool LookFurther(int* result);
  // Gives all waiting bytes to the system; the buffer is empty afterwards.
  int HandOnBuffer();
  int HandOnRestAtEnd();
  void ReleaseReadBuffer();

  int handle_ = -1;
  State state_ = State::kClosed;
  bool device_ = false;
  bool standard_stream_ = false;
  // Not a regular file: a call may wait on another party (a FIFO, a pipe,
  // a terminal or a device), so the screen is shown first.
  bool may_wait_ = false;
  // Reading a terminal: the console reads it, with the user's settings lent.
  bool terminal_ = false;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  // Reading: where the data end in this block, at the first SUB (end_ when
  // the block holds none).
  std::size_t sub_at_ = 0;
  // Writing: bytes of the buffer already given to the system in a hand-on
  // that a signal cut short; the end sequence hands on the rest.
  std::size_t handed_on_ = 0;
  // Reading: a line ended at a CR that was the last byte read so far. The
  // LF that may follow is skipped at the next look, not waited for now, so
  // that a line typed at a terminal is delivered when its CR comes.
  bool skip_lf_ = false;
  LineText spilled_;  // a line read in more than one look
  unsigned char* data_ = buffer_;
  std::size_t read_size_ = kBufferSize;
  unsigned char buffer_[kBufferSize];
};

// What the program calls: each ends the program with RunErrorExit(number,
// place) when the operation fails, and otherwise returns.
void OpenRead(LineFile& file, const LineText& name, ErrorPlace place);
void OpenWrite(LineFile& file, const LineText& name, ErrorPlace place);
inline bool AtEnd(LineFile& file, ErrorPlace place) {
  bool at_end = false;
  if (const int number = file.TryAtEnd(&at_end); number != 0) RunErrorExit(number, place);
  return at_end;
}
// The line is valid until the next call on `file`.
inline std::string_view ReadLine(LineFile& file, ErrorPlace place) {
  std::string_view line;
  if (const int number = file.TryReadLine(&line); number != 0) RunErrorExit(number, place);
  return line;
}
void WriteLine(LineFile& file, const LineText& text, ErrorPlace place);
void CloseFile(LineFile& file, ErrorPlace place);

}  // namespace velmarot
