// SPDX-License-Identifier: MIT
/* rss_launch OUT COMMAND ARGS...: runs COMMAND and writes its peak resident
 * size in KiB (wait4's ru_maxrss) to the file OUT; exits as COMMAND did.
 * Linked statically and kept tiny because a child's peak counts the pages
 * of the process it was forked from: forked straight from a benchmark, any
 * small command would seem to need the benchmark's own size. */
#include <stdio.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    /* Placed at random, the same run's peak falls on one of several sizes
     * some 100 KiB apart; placed alike every time, on one of two. */
    personality(ADDR_NO_RANDOMIZE);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 125;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) return 125;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
