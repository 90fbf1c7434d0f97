// The measured side of the YAML floor: reads a file into the model with
// read_yaml, REPEAT times. Usage: yaml_load FILE [REPEAT]. Prints the node count.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "model/yaml.h"

namespace {

long count_nodes(const zc::Value& v) {
  long n = 1;
  if (v.is_list())
    for (const auto& e : v.as_list()) n += count_nodes(e);
  if (v.is_map())
    for (const auto& [k, e] : v.as_map()) n += 1 + count_nodes(e);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: yaml_load FILE [REPEAT]\n");
    return 2;
  }
  int repeat = argc > 2 ? std::atoi(argv[2]) : 1;
  try {
    long nodes = 0;
    for (int r = 0; r < repeat; ++r) nodes = count_nodes(zc::read_yaml_file(argv[1]));
    std::printf("%ld\n", nodes);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
