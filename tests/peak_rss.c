/* peak_rss OUT PROGRAM [ARGS...]: runs PROGRAM and writes its peak resident set in KiB to OUT.
 *
 * A process's peak as wait4() reports it includes what it held before exec(): a child forked
 * from a large test or benchmark process starts out as large as its parent. This probe is small
 * and written in C, so what it adds to the figure is a small constant, the same for every run.
 * Exits with PROGRAM's status, or 127 when it could not be started. */
#include <errno.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_rss OUT PROGRAM [ARGS...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  FILE* out = fopen(argv[1], "w");
  if (!out || fprintf(out, "%ld\n", usage.ru_maxrss) < 0 || fclose(out) != 0) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
