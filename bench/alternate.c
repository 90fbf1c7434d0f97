/* Times commands side by side, alternating them run by run.
 *
 * usage: alternate RUNS WARMUP NAME COMMAND [NAME COMMAND]...
 *
 * A COMMAND is words separated by blanks (no quoting). Each round runs every
 * command once, starting from a different one each round; WARMUP rounds go
 * unrecorded. A run is timed from just before its spawn to its reaping, with
 * standard input, output and error on /dev/null. Prints a JSON object
 * {"results": [{"command", "median", "min"}]} in seconds.
 *
 * Timing one command's runs as a block and then the next command's, as
 * general-purpose timers do, compares two different states of a machine
 * whose speed drifts within seconds; alternating puts both under the same. */
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct command {
  const char* name;
  char** argv;
  double* times;
};

static char** split_words(const char* text) {
  char* copy = strdup(text);
  size_t cap = 8, n = 0;
  char** words = malloc(cap * sizeof *words);
  for (char* w = strtok(copy, " "); w; w = strtok(NULL, " ")) {
    if (n + 2 > cap) words = realloc(words, (cap *= 2) * sizeof *words);
    words[n++] = w;
  }
  words[n] = NULL;
  return words;
}

static double run_once(struct command* c, int devnull) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_adddup2(&fa, devnull, fd);
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid;
  int err = posix_spawn(&pid, c->argv[0], &fa, NULL, c->argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (err) {
    fprintf(stderr, "alternate: cannot start %s: %s\n", c->argv[0], strerror(err));
    exit(1);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      perror("alternate: waitpid");
      exit(1);
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "alternate: %s failed (wait status %d)\n", c->name, status);
    exit(1);
  }
  return (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static void print_json_text(const char* s) {
  putchar('"');
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') putchar('\\');
    putchar(*s);
  }
  putchar('"');
}

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    fprintf(stderr, "usage: alternate RUNS WARMUP NAME COMMAND [NAME COMMAND]...\n");
    return 2;
  }
  int runs = atoi(argv[1]), warmup = atoi(argv[2]);
  if (runs < 1 || warmup < 0) {
    fprintf(stderr, "alternate: RUNS must be at least 1 and WARMUP at least 0\n");
    return 2;
  }
  int count = (argc - 3) / 2;
  struct command* cmds = calloc((size_t)count, sizeof *cmds);
  for (int i = 0; i < count; ++i) {
    cmds[i].name = argv[3 + 2 * i];
    cmds[i].argv = split_words(argv[4 + 2 * i]);
    cmds[i].times = malloc((size_t)runs * sizeof(double));
    if (!cmds[i].argv[0]) {
      fprintf(stderr, "alternate: empty command for %s\n", cmds[i].name);
      return 2;
    }
  }
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) {
    perror("alternate: /dev/null");
    return 1;
  }
  for (int round = -warmup; round < runs; ++round) {
    for (int k = 0; k < count; ++k) {
      int i = ((round % count) + count + k) % count;
      double t = run_once(&cmds[i], devnull);
      if (round >= 0) cmds[i].times[round] = t;
    }
  }
  printf("{\"results\": [");
  for (int i = 0; i < count; ++i) {
    double* t = cmds[i].times;
    qsort(t, (size_t)runs, sizeof *t, by_value);
    double median = runs % 2 ? t[runs / 2] : (t[runs / 2 - 1] + t[runs / 2]) / 2;
    printf("%s{\"command\": ", i ? ", " : "");
    print_json_text(cmds[i].name);
    printf(", \"median\": %.9f, \"min\": %.9f}", median, t[0]);
  }
  printf("]}\n");
  return 0;
}
