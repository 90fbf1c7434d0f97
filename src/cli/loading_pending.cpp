/*
 * Answers a request to load the project by throwing a RuntimeError.
 */
#include "base/errors.h"
#include "cli/compose.h"

namespace zc {

void ZorvanCompose::parse_compose_file() { throw RuntimeError("project loading is not implemented yet"); }

}  // namespace zc
