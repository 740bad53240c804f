// The stack each new thread of the process gets. The program's own threads (the start-up helper,
// the render worker) and the audio libraries' callbacks need little; the system's default is the
// whole stack limit (8 MiB as a rule), which a memory limit (ulimit -v) feels twice: once while a
// thread runs and again after it ends, since the C library keeps the stacks of ended threads for
// the next ones.
#pragma once

#include <cstddef>

namespace Vorn::Platform {

// 1 MiB: many times what the deepest of those threads uses, and the size that the C libraries
// with small defaults are known to run the audio libraries in.
constexpr std::size_t kThreadStackBytes = std::size_t{1} << 20;

// Makes kThreadStackBytes the stack of every thread started from now on where the C library lets
// a program choose it for threads that do not ask (the GNU C library); elsewhere does nothing.
void useModestThreadStacks();

}  // namespace Vorn::Platform
