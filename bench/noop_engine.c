/* A stand-in engine that answers every call at once: it prints a version for
 * the version probe and nothing otherwise, and always succeeds. Benchmarks run
 * the tool against it so that what they measure is the tool, not an engine.
 * With NOOP_ENGINE_COUNT naming a file, each call appends one byte to it, so a
 * benchmark can count the calls a run made. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* count_file = getenv("NOOP_ENGINE_COUNT");
  if (count_file) {
    int fd = open(count_file, O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0 || write(fd, ".", 1) != 1) return 1;
    close(fd);
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    static const char k_version[] = "zorvan version 0.0.0-noop\n";
    return write(1, k_version, sizeof k_version - 1) < 0;
  }
  return 0;
}
