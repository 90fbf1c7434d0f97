/* The floor for reading a compose file: libyaml's event parse of the file and
 * nothing else. Usage: yaml_floor FILE [REPEAT]. Prints the event count. */
#include <yaml.h>
#include <cstdio>
#include <cstdlib>

// The whole file is read into memory before the parse loop, so repeats cost no further file reads.
int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: yaml_floor FILE [REPEAT]\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  // The extra byte keeps the request above zero for an empty file, where malloc(0) may return null
  // and be taken for a failure.
  unsigned char* text = static_cast<unsigned char*>(malloc((size_t)size + 1));
  if (!text || fread(text, 1, (size_t)size, f) != (size_t)size) {
    perror(argv[1]);
    return 1;
  }
  fclose(f);
  int repeat = argc > 2 ? atoi(argv[2]) : 1;
  // Events add up over the repeats: a file that yields 10 events prints 30 with REPEAT 3.
  long events = 0;
  for (int r = 0; r < repeat; ++r) {
    yaml_parser_t parser;
    yaml_event_t event;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, text, (size_t)size);
    for (;;) {
      if (!yaml_parser_parse(&parser, &event)) {
        // libyaml counts lines and columns from zero, hence the added ones.
        fprintf(stderr, "%s:%zu:%zu: %s\n", argv[1], parser.problem_mark.line + 1,
                parser.problem_mark.column + 1, parser.problem ? parser.problem : "error");
        return 1;
      }
      // The type must be read before the delete, which clears the event.
      int done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
      ++events;
      if (done) break;
    }
    yaml_parser_delete(&parser);
  }
  printf("%ld\n", events);
  free(text);
  return 0;
}
