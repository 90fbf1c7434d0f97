// The command registry: one row per command with its description, option
// registrars, handler and what it needs (the engine, the project), in the
// order the help lists them.
#pragma once

#include <span>

#include "commands/context.h"

namespace zc {

std::span<const CommandRow> command_registry();

}  // namespace zc
