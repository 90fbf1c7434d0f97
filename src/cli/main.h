// The program entry: one project object, one event loop, one exit status.
#pragma once

namespace zc {

// Runs the whole program and yields the exit status (0..255). Failures that
// nothing else took are written here, to stderr, as their message.
int main(int argc, char** argv);

}  // namespace zc
