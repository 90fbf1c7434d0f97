/*
 * Hands the process arguments to zc::main and returns its result as the exit status.
 */
#include "cli/main.h"

int main(int argc, char** argv) { return zc::main(argc, argv); }
