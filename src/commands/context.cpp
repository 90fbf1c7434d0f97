#include "commands/context.h"

#include "engine/engine.h"

namespace zc {

CommandContext::CommandContext()
    : console_colors{"\x1b[1;32m", "\x1b[1;33m", "\x1b[1;34m", "\x1b[1;35m", "\x1b[1;36m"} {}

// Here, where the runner is a complete type.
CommandContext::~CommandContext() = default;

}  // namespace zc
