// Waiting for a descriptor that the loop does not own (an inotify instance)
// to have something to read.
#pragma once

#include "async/task.h"

namespace zc::async {

// Suspends the current fiber until `fd` is readable (at once when it already
// is). The descriptor stays the caller's; a cancelled wait stops watching it.
Task<void> wait_readable(int fd);

}  // namespace zc::async
