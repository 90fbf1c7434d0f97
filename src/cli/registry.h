// The command registry: every command with its handler, description and
// option registrars, in the order the help lists them.
#pragma once

#include "cli/compose.h"

namespace zc {

void register_commands(ZorvanCompose& compose);

}  // namespace zc
