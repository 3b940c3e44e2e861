// SPDX-License-Identifier: MIT
#include "services/files/line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "services/files/sync_at_end.h"
#include "services/files/wait_seam.h"
#include "services/files/write_file_registry.h"
#include "services/process/run_error.h"
#include "services/process/signals.h"
#include "services/process/stalled_write.h"
#include "services/process/standard_streams.h"

namespace velmarot {
namespace {

// The one large read buffer, for the one list that is a regular file.
unsigned char g_regular_buffer[LineFile::kRegularReadSize];
bool g_regular_buffer_taken = false;

// Linux would report a missing directory of the path as ENOENT too; the
// number tells the two apart so that the report says which.
bool ParentDirectoryMissing(const char* path) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) return false;
  char parent[LineFile::kMaxName + 1];
  const auto length = static_cast<std::size_t>(slash - path);
  std::memcpy(parent, path, length);
  parent[length] = '\0';
  struct stat info {};
  return stat(parent, &info) != 0;
}

// The run-error number of a failed open of `path`, from its errno.
int OpenFailureNumber(int error, const char* path, bool reading) {
  if (!reading) return FailureNumber(error, FileStep::kCreate);
  const int number = FailureNumber(error, FileStep::kOpenRead);
  return number == run_error::kFileNotFound && ParentDirectoryMissing(path)
             ? run_error::kPathNotFound
             : number;
}

bool IsRegularPath(const char* path) {
  struct stat info {};
  return stat(path, &info) != 0 || S_ISREG(info.st_mode);
}

}  // namespace

LineFile::~LineFile() {
  if (state_ == State::kWriting) ForgetWriteFile(this);
  ReleaseReadBuffer();
  if (state_ != State::kClosed && !standard_stream_ && handle_ >= 0) close(handle_);
}

void LineFile::ReleaseReadBuffer() {
  if (data_ == g_regular_buffer) g_regular_buffer_taken = false;
  data_ = buffer_;
  read_size_ = kBufferSize;
}

// Opening a FIFO waits for its other end; the tick lets a signal end that.
int LineFile::OpenHandle(const char* path, State state) {
  const int flags = state == State::kReading ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
  const bool may_wait = !IsRegularPath(path);
  if (may_wait) InstalledWaitSeam().ShowOutput();
  for (;;) {
    int fd;
    {
      WaitTick tick(may_wait);
      fd = open(path, flags | O_CLOEXEC | O_NOCTTY, 0666);
    }
    if (fd >= 0 || errno != EINTR) return fd < 0 ? -errno : fd;
    InstalledWaitSeam().ActOnEvents();
  }
}

int LineFile::HandleFor(std::string_view name, State state) {
  if (name.empty()) {
    const int fd = state == State::kReading ? STDIN_FILENO : STDOUT_FILENO;
    // What stands there now is /dev/null, not the stream the caller meant.
    return StandardStreamWasClosed(fd) ? -run_error::kInvalidHandle : fd;
  }
  char path[kMaxName + 1];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  const int fd = OpenHandle(path, state);
  return fd >= 0 ? fd : -OpenFailureNumber(-fd, path, state == State::kReading);
}

int LineFile::TakeHandle(State state) {
  struct stat info {};
  const bool known = fstat(handle_, &info) == 0;
  // Linux opens a directory for reading and fails only at the first read,
  // after Req.MSG would already have been emptied.
  if (state == State::kReading && known && S_ISDIR(info.st_mode) && !standard_stream_) {
    close(handle_);
    handle_ = -1;
    return run_error::kAccessDenied;
  }
  may_wait_ = !known || !S_ISREG(info.st_mode);
  terminal_ = isatty(handle_) != 0;  // looked at only when reading
  if (state == State::kReading && !may_wait_ && !g_regular_buffer_taken) {
    g_regular_buffer_taken = true;
    data_ = g_regular_buffer;
    read_size_ = kRegularReadSize;
  }
  if (state == State::kWriting) {
    device_ = isatty(handle_) != 0 || (known && S_ISCHR(info.st_mode));
    RememberWriteFile(this);
  }
  state_ = state;
  return 0;
}

int LineFile::Open(std::string_view name, State state) {
  if (state_ != State::kClosed) TryClose();
  // A longer name would have to be cut, and the cut name is another file.
  // A NUL byte would cut it just the same.
  if (name.size() > kMaxName || name.find('\0') != std::string_view::npos) {
    return run_error::kPathNotFound;
  }
  position_ = 0;
  end_ = 0;
  skip_lf_ = false;
  device_ = false;
  standard_stream_ = name.empty();
  const int handle = HandleFor(name, state);
  if (handle < 0) return -handle;
  handle_ = handle;
  return TakeHandle(state);
}

int LineFile::TryOpenRead(std::string_view name) { return Open(name, State::kReading); }

int LineFile::TryOpenWrite(std::string_view name) { return Open(name, State::kWriting); }

int LineFile::Refill() {
  position_ = 0;
  end_ = 0;
  WaitSeam& seam = InstalledWaitSeam();
  if (may_wait_) seam.ShowOutput();
  ssize_t got;
  for (;;) {
    if (!terminal_ || !seam.ReadTerminal(handle_, data_, read_size_, &got)) {
      WaitTick tick(may_wait_);
      got = read(handle_, data_, read_size_);
    }
    if (got >= 0 || errno != EINTR) break;
    seam.ActOnEvents();
  }
  // An endless line (a device that never ends one) must not hold the break.
  seam.ActOnEvents();
  if (got < 0) return FailureNumber(errno, FileStep::kRead);
  end_ = static_cast<std::size_t>(got);
  // The data end at the first SUB: found once per block, so that a line is
  // then looked for with one search for its CR.
  const void* sub = std::memchr(data_, kSub, end_);
  sub_at_ = sub == nullptr
                ? end_
                : static_cast<std::size_t>(static_cast<const unsigned char*>(sub) - data_);
  return 0;
}

bool LineFile::LookFurther(int* result) {
  for (;;) {
    if (position_ == end_) {
      const int number = Refill();
      if (number != 0) *result = number;
      if (end_ == 0) return false;
    }
    if (!skip_lf_) return true;
    skip_lf_ = false;
    if (data_[position_] == kLf) ++position_;
  }
}

int LineFile::TryAtEndFurther(bool* at_end) {
  *at_end = false;
  if (state_ != State::kReading) return run_error::kNotOpenForInput;
  int result = 0;
  *at_end = !Look(&result) || position_ == sub_at_;
  return result;
}

int LineFile::ReadLineInto(LineText* line) {
  line->Clear();
  if (state_ != State::kReading) return run_error::kNotOpenForInput;
  int result = 0;
  // The text: up to the first CR or SUB, at most 255 characters; then the
  // rest of a longer line is skipped, up to and with its CR. SUB stays unread.
  for (;;) {
    if (!Look(&result) || position_ == sub_at_) return result;
    const std::size_t room = LineText::kCapacity - line->size();
    const std::size_t count = sub_at_ - position_;
    const std::size_t stop = BeforeCr(count);
    line->Append(std::string_view(reinterpret_cast<const char*>(data_ + position_),
                                  stop < room ? stop : room));
    position_ += stop;
    if (stop < count) break;
  }
  ++position_;  // the CR
  if (position_ < end_) {
    if (data_[position_] == kLf) ++position_;
  } else {
    skip_lf_ = true;
  }
  return result;
}

int LineFile::ReadLineFurther(std::string_view* line) {
  const int result = ReadLineInto(&spilled_);
  *line = spilled_.view();
  return result;
}

int LineFile::HandOnBuffer() {
  if (position_ > 0 && may_wait_) InstalledWaitSeam().ShowOutput();
  int result = 0;
  while (handed_on_ < position_) {
    ssize_t put;
    {
      WaitTick tick(may_wait_);
      put = write(handle_, buffer_ + handed_on_, position_ - handed_on_);
    }
    if (put < 0 && errno == EINTR) {
      InstalledWaitSeam().ActOnEvents();
      continue;
    }
    if (put < 0) {
      result = FailureNumber(errno, FileStep::kWrite);
      break;
    }
    handed_on_ += static_cast<std::size_t>(put);
    // A disk that takes less is full. A terminal may take a line in parts;
    // the rest is given again rather than lost.
    if (handed_on_ < position_ && !device_ && !may_wait_) {
      result = run_error::kDiskFull;
      break;
    }
  }
  position_ = 0;
  handed_on_ = 0;
  return result;
}

int LineFile::HandOnAtEnd(bool sync) {
  if (state_ != State::kWriting) return 0;
  int result = 0;
  if (handed_on_ != position_) result = HandOnRestAtEnd();
  // A disk file's lines are durable before the process ends.
  if (sync && result == 0 && !may_wait_ && !device_) {
    result = SyncFailureNumber(SyncWithin(handle_, kEndStallMs));
  }
  return result;
}

int LineFile::HandOnRestAtEnd() {
  // Whoever reads a FIFO or a device may never read again: give up after a
  // stall rather than hold the end.
  if (may_wait_) fcntl(handle_, F_SETFL, fcntl(handle_, F_GETFL) | O_NONBLOCK);
  const WriteOutcome outcome =
      WriteWithin(handle_, reinterpret_cast<const char*>(buffer_) + handed_on_,
                  position_ - handed_on_, kEndStallMs);
  int result = 0;
  if (outcome.error == EAGAIN) {
    result = run_error::kWriteFault;
  } else if (outcome.error != 0) {
    result = FailureNumber(outcome.error, FileStep::kWrite);
  } else if (outcome.written < position_ - handed_on_ && !device_) {
    result = run_error::kDiskFull;
  }
  position_ = 0;
  handed_on_ = 0;
  return result;
}

int LineFile::TryWriteLine(std::string_view text) {
  if (state_ != State::kWriting) return run_error::kNotOpenForOutput;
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
  if (device_) {
    const int r = HandOnBuffer();
    if (r != 0) result = r;
  }
  return result;
}

int LineFile::TryClose() {
  if (state_ == State::kClosed) return run_error::kFileNotOpen;
  int result = 0;
  const State was = state_;
  if (was == State::kWriting) {
    result = HandOnBuffer();
    ForgetWriteFile(this);
  }
  ReleaseReadBuffer();
  skip_lf_ = false;
  state_ = State::kClosed;
  position_ = 0;
  end_ = 0;
  bool release = !standard_stream_;
  if (was == State::kWriting && !may_wait_ && !device_) {
    // Made durable at the end, through a descriptor of its own; where no
    // descriptor is left, through this one, released then.
    const int keep = fcntl(handle_, F_DUPFD_CLOEXEC, 0);
    if (keep >= 0 && !RememberSyncAtEnd(keep)) {
      const int lost = SyncFailureNumber(SyncWithin(keep, kEndStallMs));
      if (result == 0) result = lost;
      close(keep);
    }
    if (keep < 0 && release && RememberSyncAtEnd(handle_)) release = false;
  }
  if (release) {
    // Linux releases the handle even when close reports EINTR; never retry.
    if (close(handle_) != 0 && errno != EINTR) {
      result = FailureNumber(errno, was == State::kWriting ? FileStep::kWrite : FileStep::kRead);
    }
  }
  handle_ = -1;
  return result;
}

namespace {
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

void WriteLine(LineFile& file, const LineText& text, ErrorPlace place) {
  Check(file.TryWriteLine(text.view()), place);
}

void CloseFile(LineFile& file, ErrorPlace place) { Check(file.TryClose(), place); }

}  // namespace velmarot
