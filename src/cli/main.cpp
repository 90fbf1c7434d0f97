#include "cli/main.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "async/loop.h"
#include "base/errors.h"
#include "base/output.h"
#include "cli/compose.h"

namespace zc {

namespace {

// The kernel's record of the executable: the same file as argv[0] made
// absolute with links resolved, and right also when the program was found on
// the search path, where argv[0] is a bare name.
std::string own_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  if (argv0 && ::realpath(argv0, buf)) return buf;
  return argv0 ? argv0 : "";
}

}  // namespace

int main(int argc, char** argv) {
  // Never destroyed: a project of thousands of services is hundreds of
  // thousands of small nodes, and freeing them one by one only delays the exit
  // that returns the memory at once. Tasks and child processes are finished
  // by run_main, before this function returns.
  static ZorvanCompose& compose = *new ZorvanCompose;
  compose.program_path = own_path(argc > 0 ? argv[0] : nullptr);
  int status;
  try {
    status = async::run_main(compose.run(std::vector<std::string>(argv, argv + argc)));
  } catch (const ExitRequest& e) {
    status = e.status;
  } catch (const std::exception& e) {
    // The failure that ended the run is shown even where the run's other
    // output was dropped (an engine that could not be started).
    discard_output();
    print_err(std::string(e.what()) + "\n");
    status = 1;
  }
  // Text the run printed and the system refused is a failure even where the
  // run itself succeeded.
  if (int error = standard_output_error(); error != 0 && status == 0) {
    print_err(std::string("cannot write to standard output: ") + std::strerror(error) + "\n");
    status = 1;
  }
  return status & 0xFF;
}

}  // namespace zc
