/* The floor of an engine call: start a program with its standard output and
 * error on pipes, read both to the end and reap it, N times in a row. Prints
 * the wall time and this process's own CPU time per call, in microseconds:
 * the share of an engine call that any parent pays, which the benchmark does
 * not hold against the tool. */
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static void drain(int fd) {
  char buf[4096];
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: spawn_floor COUNT PROGRAM [ARG...]\n");
    return 2;
  }
  long count = strtol(argv[1], NULL, 10);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (long i = 0; i < count; ++i) {
    int out[2], err[2];
    if (pipe(out) || pipe(err)) return 1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid;
    if (posix_spawn(&pid, argv[2], &fa, NULL, argv + 2, environ)) return 1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    drain(out[0]);
    drain(err[0]);
    int status;
    waitpid(pid, &status, 0);
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double us = (t1.tv_sec - t0.tv_sec) * 1e6 + (t1.tv_nsec - t0.tv_nsec) / 1e3;
  struct rusage self;
  getrusage(RUSAGE_SELF, &self);
  double cpu_us = (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1e6 +
                  self.ru_utime.tv_usec + self.ru_stime.tv_usec;
  printf("%.1f %.1f\n", us / count, cpu_us / count);
  return 0;
}
