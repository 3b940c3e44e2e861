#include "services/program_end.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "services/line_file.h"

namespace velmarot {
namespace {

ConsoleEndHook g_console_end = nullptr;
bool g_ending = false;

constexpr char kHex[] = "0123456789ABCDEF";

void PutHex4(char* out, std::uint16_t value) {
  for (int i = 3; i >= 0; --i) {
    out[i] = kHex[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
}

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t put = write(fd, bytes, length);
    if (put < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    bytes += put;
    length -= static_cast<std::size_t>(put);
  }
}

[[noreturn]] void End(int exit_code, const char* report, std::size_t report_length) {
  // The console's end may itself meet a break check; the first end wins.
  if (!g_ending) {
    g_ending = true;
    HandOnAllWriteFiles();
    if (g_console_end != nullptr) g_console_end();
    if (report != nullptr) WriteAll(STDOUT_FILENO, report, report_length);
  }
  _exit(exit_code & 0xFF);
}

}  // namespace

void StartFileLayer() {
  // Failed writes to a closed pipe or past the file size limit must come back
  // from write() as numbers, not kill the process with a lost message file.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void SetConsoleEndHook(ConsoleEndHook hook) { g_console_end = hook; }

void FormatRunErrorReport(int number, ErrorPlace place, char (&out)[kReportLength]) {
  constexpr char kHead[] = "Runtime error ";
  std::size_t at = 0;
  for (const char* p = kHead; *p != '\0'; ++p) out[at++] = *p;
  const int n = number & 0xFF;
  out[at++] = static_cast<char>('0' + n / 100);
  out[at++] = static_cast<char>('0' + n / 10 % 10);
  out[at++] = static_cast<char>('0' + n % 10);
  for (const char* p = " at "; *p != '\0'; ++p) out[at++] = *p;
  PutHex4(out + at, place.segment);
  at += 4;
  out[at++] = ':';
  PutHex4(out + at, place.offset);
  at += 4;
  out[at++] = '.';
  out[at++] = '\r';
  out[at++] = '\n';
}

void EndProgram(int exit_code) { End(exit_code, nullptr, 0); }

void RunErrorExit(int number, ErrorPlace place) {
  char report[kReportLength];
  FormatRunErrorReport(number, place, report);
  End(number, report, kReportLength);
}

}  // namespace velmarot
