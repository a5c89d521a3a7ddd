/* io_probe OUT PROGRAM [ARGS...]: runs PROGRAM and writes what it read and wrote through system
 * calls to OUT, from its /proc/PID/io taken once it has exited but before it is reaped: "rchar
 * wchar syscr syscw" (bytes read, bytes written, read calls, write calls). Exits with PROGRAM's
 * status, or 127 when it could not be started or measured. */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static unsigned long long Field(const char* text, const char* name) {
  const char* at = strstr(text, name);
  unsigned long long value = 0;
  if (at) sscanf(at + strlen(name), ": %llu", &value);
  return value;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: io_probe OUT PROGRAM [ARGS...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  siginfo_t info;
  while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return 127;
  }
  char path[64], text[1024] = "";
  snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
  FILE* io = fopen(path, "r");
  size_t got = io ? fread(text, 1, sizeof text - 1, io) : 0;
  text[got] = 0;
  if (io) fclose(io);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  FILE* out = fopen(argv[1], "w");
  if (!out ||
      fprintf(out, "%llu %llu %llu %llu\n", Field(text, "rchar"), Field(text, "wchar"),
              Field(text, "syscr"), Field(text, "syscw")) < 0 ||
      fclose(out) != 0)
    return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
