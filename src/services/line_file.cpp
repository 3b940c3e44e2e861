/*
 * Moves text lines between callers and file descriptors through the one buffer inside each
 * LineFile. While reading, the bytes from position_ up to end_ are still unread and Peek refills
 * the buffer when they run out; while writing, position_ counts the bytes that wait and
 * HandOnBuffer sends them. A successful open has to come before reading or writing, since the
 * state decides which calls are accepted. Files open for writing are also kept in a table, through
 * which the end sequence reaches their buffers. The free functions at the end turn a nonzero
 * number into the end of the program.
 */
#include "services/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/program_end.h"

namespace velmarot {
namespace {

constexpr unsigned char kCr = 13;
constexpr unsigned char kLf = 10;

// Files open for writing, for the end sequence. The program holds one; the
// room for a few more keeps tests and future callers honest.
constexpr std::size_t kMaxWriteFiles = 8;
// Borrowed pointers: a file has to leave the table before it is closed or destroyed, or the end
// sequence would follow a stale one.
LineFile* g_write_files[kMaxWriteFiles] = {};

// Takes the first empty slot. With all eight taken the file is not entered, and
// HandOnAllWriteFiles does not reach it.
void RememberWriteFile(LineFile* file) {
  for (auto& slot : g_write_files) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
}

void ForgetWriteFile(LineFile* file) {
  for (auto& slot : g_write_files) {
    if (slot == file) slot = nullptr;
  }
}

// Linux would report a missing directory of the path as ENOENT too; the
// number tells the two apart so that the report says which.
bool ParentDirectoryMissing(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // Without a slash the parent is the current directory, and with the slash in front it is the
  // root, so neither is looked up. For "a/b/Req.MSG" the parent tested is "a/b".
  if (slash == nullptr || slash == path) return false;
  char parent[LineFile::kMaxName + 1];
  const auto length = static_cast<std::size_t>(slash - path);
  std::memcpy(parent, path, length);
  parent[length] = '\0';
  struct stat info {};
  return stat(parent, &info) != 0;
}

}  // namespace

// The step matters where one errno has several meanings: ENOENT is 2 when opening to read but 3
// when creating, and EIO is 160, 161 or 162 by step. An errno not listed gives 162.
int FailureNumber(int error, FileStep step) {
  switch (error) {
    case ENOENT:
      return step == FileStep::kOpenRead ? 2 : 3;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
      return 5;
    case EBADF:
      return 6;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 101;
    case EROFS:
      return 150;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return 152;
    case EPIPE:
      return step == FileStep::kWrite ? 160 : 162;
    case EIO:
      if (step == FileStep::kWrite) return 160;
      if (step == FileStep::kRead) return 161;
      return 162;
    default:
      return 162;
  }
}

LineFile::~LineFile() {
  // Takes the dying object out of the table, so that a later end sequence does not call into it.
  if (state_ == State::kWriting) ForgetWriteFile(this);
  if (state_ != State::kClosed && !standard_stream_ && handle_ >= 0) close(handle_);
}

int LineFile::Open(std::string_view name, State state) {
  // Closing first sends the old file's waiting bytes and frees its slot before the fields below
  // are reused.
  if (state_ != State::kClosed) TryClose();
  // A longer name would have to be cut, and the cut name is another file.
  // A NUL byte would cut it just the same.
  if (name.size() > kMaxName || name.find('\0') != std::string_view::npos) return 3;
  std::memcpy(name_, name.data(), name.size());
  name_length_ = static_cast<std::uint8_t>(name.size());
  position_ = 0;
  end_ = 0;
  device_ = false;
  standard_stream_ = name.empty();
  if (standard_stream_) {
    handle_ = state == State::kReading ? STDIN_FILENO : STDOUT_FILENO;
  } else {
    char path[kMaxName + 1];
    std::memcpy(path, name.data(), name.size());
    path[name.size()] = '\0';
    const int flags = state == State::kReading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    int fd;
    do {
      fd = open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // Saved at once, because the stat in ParentDirectoryMissing may overwrite errno.
      const int error = errno;
      if (state == State::kReading) {
        const int number = FailureNumber(error, FileStep::kOpenRead);
        return number == 2 && ParentDirectoryMissing(path) ? 3 : number;
      }
      return FailureNumber(error, FileStep::kCreate);
    }
    // Linux opens a directory for reading and fails only at the first read,
    // after Req.MSG would already have been emptied.
    struct stat info {};
    if (state == State::kReading && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      close(fd);
      return 5;
    }
    handle_ = fd;
  }
  if (state == State::kWriting) {
    struct stat info {};
    // The device test has to come after handle_ is set, and it covers standard output too. It
    // decides whether lines go out at once and whether a partial write is continued.
    device_ = isatty(handle_) != 0 || (fstat(handle_, &info) == 0 && S_ISCHR(info.st_mode));
    RememberWriteFile(this);
  }
  // Set last, so that a failed open leaves the file closed and later reads or writes are refused
  // with 104 or 105.
  state_ = state;
  return 0;
}

int LineFile::TryOpenRead(std::string_view name) { return Open(name, State::kReading); }

int LineFile::TryOpenWrite(std::string_view name) { return Open(name, State::kWriting); }

// Needs a file open for reading. The caller consumes the character by raising position_; SUB is
// never consumed, so a mark in the buffer keeps answering as the end.
int LineFile::Peek(unsigned char* c) {
  if (position_ < end_) {
    *c = buffer_[position_];
    return 0;
  }
  int result = 0;
  ssize_t got;
  do {
    got = read(handle_, buffer_, kBufferSize);
  } while (got < 0 && errno == EINTR);
  position_ = 0;
  if (got < 0) {
    result = FailureNumber(errno, FileStep::kRead);
    got = 0;
  }
  // End of data and a failed read both leave end_ at 0 and yield SUB, which is what stops the
  // loops in TryReadLine after an error.
  end_ = static_cast<std::size_t>(got);
  *c = end_ == 0 ? kSub : buffer_[0];
  return result;
}

int LineFile::TryAtEnd(bool* at_end) {
  *at_end = false;
  if (state_ != State::kReading) return 104;
  unsigned char c;
  const int result = Peek(&c);
  *at_end = c == kSub;
  return result;
}

int LineFile::TryReadLine(LineText* line) {
  line->Clear();
  if (state_ != State::kReading) return 104;
  int result = 0;
  unsigned char c;
  // Keeps a failure in result even if a later look succeeds.
  auto look = [&] {
    const int r = Peek(&c);
    if (r != 0) result = r;
  };
  while (line->size() < LineText::kCapacity) {
    look();
    if (c == kCr || c == kSub) break;
    ++position_;
    line->Append(static_cast<char>(c));
  }
  // Runs after short lines too, to consume their CR. Of a 300-character line, 255 are kept and
  // this loop drops the other 45.
  for (;;) {
    look();
    if (c == kSub) return result;
    ++position_;
    if (c == kCr) break;
  }
  // The LF may be the first byte of the next buffer, when CR was byte 128; Peek then refills
  // before the test.
  look();
  if (c == kLf) ++position_;
  return result;
}

int LineFile::TryHandOn() {
  if (state_ != State::kWriting) return 0;
  return HandOnBuffer();
}

int LineFile::HandOnBuffer() {
  const std::size_t given = position_;
  // Emptied before writing, so bytes of a failed write are dropped. If position_ stayed at 128,
  // the next character put by TryWriteLine would land past the buffer.
  position_ = 0;
  std::size_t done = 0;
  while (done < given) {
    const ssize_t put = write(handle_, buffer_ + done, given - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return FailureNumber(errno, FileStep::kWrite);
    }
    done += static_cast<std::size_t>(put);
    // A disk that takes less is full. A terminal may take a line in parts;
    // the rest is given again rather than lost.
    if (done < given && !device_) return 101;
  }
  return 0;
}

int LineFile::TryWriteLine(std::string_view text) {
  if (state_ != State::kWriting) return 105;
  int result = 0;
  auto put = [&](unsigned char c) {
    buffer_[position_++] = c;
    if (position_ == kBufferSize) {
      const int r = HandOnBuffer();
      if (r != 0) result = r;
    }
  };
  for (char c : text) put(static_cast<unsigned char>(c));
  put(kCr);
  put(kLf);
  // If the line just filled the buffer, as 126 characters plus CR LF do, nothing waits here and
  // this call returns 0, leaving an earlier failure in result.
  if (device_) {
    const int r = HandOnBuffer();
    if (r != 0) result = r;
  }
  return result;
}

int LineFile::TryClose() {
  if (state_ == State::kClosed) return 103;
  int result = 0;
  const State was = state_;
  if (was == State::kWriting) {
    result = HandOnBuffer();
    ForgetWriteFile(this);
  }
  state_ = State::kClosed;
  position_ = 0;
  end_ = 0;
  if (!standard_stream_) {
    // Linux releases the handle even when close reports EINTR; never retry.
    if (close(handle_) != 0 && errno != EINTR) {
      // A failed close replaces the number from handing on the buffer.
      result = FailureNumber(errno, was == State::kWriting ? FileStep::kWrite : FileStep::kRead);
    }
  }
  handle_ = -1;
  return result;
}

void HandOnAllWriteFiles() {
  for (LineFile* file : g_write_files) {
    if (file != nullptr) file->TryHandOn();
  }
}

namespace {
// RunErrorExit does not return, so the wrappers below go on to their results only when the number
// is 0.
void Check(int number, ErrorPlace place) {
  if (number != 0) RunErrorExit(number, place);
}
}  // namespace

void OpenRead(LineFile& file, const LineText& name, ErrorPlace place) {
  Check(file.TryOpenRead(name.view()), place);
}

void OpenWrite(LineFile& file, const LineText& name, ErrorPlace place) {
  Check(file.TryOpenWrite(name.view()), place);
}

bool AtEnd(LineFile& file, ErrorPlace place) {
  bool at_end = false;
  Check(file.TryAtEnd(&at_end), place);
  return at_end;
}

LineText ReadLine(LineFile& file, ErrorPlace place) {
  LineText line;
  Check(file.TryReadLine(&line), place);
  return line;
}

void WriteLine(LineFile& file, const LineText& text, ErrorPlace place) {
  Check(file.TryWriteLine(text.view()), place);
}

void CloseFile(LineFile& file, ErrorPlace place) { Check(file.TryClose(), place); }

}  // namespace velmarot
