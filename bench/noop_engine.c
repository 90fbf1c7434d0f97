/* A stand-in engine that answers every call at once: it prints a version for
 * the version probe and nothing otherwise, and always succeeds. Benchmarks run
 * the tool against it so that what they measure is the tool, not an engine.
 * With NOOP_ENGINE_COUNT naming a file, each call appends one byte to it, so a
 * benchmark can count the calls a run made. With NOOP_ENGINE_LOG naming a
 * file, each call appends its arguments there, tab-separated, one line a call.
 * With NOOP_ENGINE_PS naming a file, `ps` prints that file: a fixed engine
 * state for the benchmarks of re-runs. With NOOP_ENGINE_DELAY_MS, every call
 * takes that long, as an engine that does real work would. With
 * NOOP_ENGINE_TIMES naming a file, each call appends its start and end
 * (seconds of CLOCK_MONOTONIC) and its first two arguments there, to show
 * which calls overlapped. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

static int answer(int argc, char** argv);

int main(int argc, char** argv) {
  const char* times_file = getenv("NOOP_ENGINE_TIMES");
  double start = now();
  int status = answer(argc, argv);
  if (times_file) {
    char line[512];
    int n = snprintf(line, sizeof line, "%.6f\t%.6f\t%s\t%s\n", start, now(), argc > 1 ? argv[1] : "",
                     argc > 2 ? argv[2] : "");
    int fd = open(times_file, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || n <= 0 || write(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1)) < 0)
      return 1;
    close(fd);
  }
  return status;
}

static int answer(int argc, char** argv) {
  const char* count_file = getenv("NOOP_ENGINE_COUNT");
  if (count_file) {
    int fd = open(count_file, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || write(fd, ".", 1) != 1) return 1;
    close(fd);
  }
  const char* log_file = getenv("NOOP_ENGINE_LOG");
  if (log_file) {
    size_t size = 1;
    for (int i = 1; i < argc; ++i) size += strlen(argv[i]) + 1;
    char* line = malloc(size);
    size_t at = 0;
    for (int i = 1; i < argc; ++i) {
      size_t n = strlen(argv[i]);
      memcpy(line + at, argv[i], n);
      at += n;
      line[at++] = i + 1 < argc ? '\t' : '\n';
    }
    if (argc == 1) line[at++] = '\n';
    /* One write on an O_APPEND descriptor: concurrent calls never interleave. */
    int fd = open(log_file, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || write(fd, line, at) != (ssize_t)at) return 1;
    close(fd);
    free(line);
  }
  const char* delay = getenv("NOOP_ENGINE_DELAY_MS");
  if (delay) {
    long ms = atol(delay);
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  const char* ps_file = getenv("NOOP_ENGINE_PS");
  if (ps_file && argc > 1 && strcmp(argv[1], "ps") == 0) {
    int fd = open(ps_file, O_RDONLY);
    if (fd < 0) return 1;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
      if (write(1, buf, (size_t)n) != n) return 1;
    close(fd);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    static const char k_version[] = "zorvan version 0.0.0-noop\n";
    return write(1, k_version, sizeof k_version - 1) < 0;
  }
  return 0;
}
