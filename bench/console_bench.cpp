// Output speed on a terminal: the real program walking a generated list of
// 200,000 entries without sizes through a pseudo-terminal, against `cat`
// writing the same file to the same kind of pseudo-terminal, side by side in
// one run. A reader drains the terminal as fast as it can, as an emulator
// would that keeps up. Prints each run's time and the ratio of the medians.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 200000;
constexpr int kRounds = 7;

std::string MakeList(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::exit(2);
  for (int i = 1; i <= kEntries; ++i) {
    std::fprintf(f,
                 "Datei:      FILE%06d.ZIP\r\n"
                 "Datum:      %02d.%02d.1993\r\n"
                 "            Beschreibung der Datei Nummer %d, ohne Groesse\r\n"
                 "Request:    FILE%06d.ZIP\r\n"
                 "------------------------------------------------------------\r\n",
                 i, i % 28 + 1, i % 12 + 1, i, i);
  }
  std::fclose(f);
  return path;
}

// Runs argv with a fresh pty of 80 x 25 as controlling terminal, standard
// input and output, reads the pty until the program is gone; returns seconds
// and the bytes that came through.
double RunOnPty(const std::vector<std::string>& args, long* bytes) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::exit(2);
  winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  const std::string slave = ptsname(master);
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int tty = open(slave.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(126);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(tty, 1);
    dup2(tty, 2);
    if (tty > 2) close(tty);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  static char buffer[1 << 16];
  *bytes = 0;
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      *bytes += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: every slave descriptor is closed
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0].c_str(), status);
    std::exit(1);
  }
  return std::chrono::duration<double>(end - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/console_bench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) return 2;
  const std::string list = MakeList(std::string(dir) + "/offers.lst");
  const std::vector<std::string> program = {VELMAROT_PROGRAM, list, dir, "Sysop", "SERVER"};
  const std::vector<std::string> cat = {"cat", list};

  std::vector<double> program_times;
  std::vector<double> cat_times;
  long program_bytes = 0;
  long cat_bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    cat_times.push_back(RunOnPty(cat, &cat_bytes));
    program_times.push_back(RunOnPty(program, &program_bytes));
    std::printf("round %d: cat %.3f s, velmarot %.3f s\n", round + 1, cat_times.back(),
                program_times.back());
  }
  const double ratio = Median(program_times) / Median(cat_times);
  std::printf("list of %d entries without sizes: cat %ld bytes, velmarot %ld bytes to the pty\n",
              kEntries, cat_bytes, program_bytes);
  std::printf("median: cat %.3f s, velmarot %.3f s, ratio %.2f (target <= 1.5)\n",
              Median(cat_times), Median(program_times), ratio);
  std::remove(list.c_str());
  std::remove((std::string(dir) + "/\\Req.MSG").c_str());
  const std::string message = std::string(dir) + "/Req.MSG";
  std::remove(message.c_str());
  rmdir(dir);
  return 0;
}
