// Room left on the calling thread's C stack.
#pragma once

namespace common {

// Whether the calling thread's C stack still has its reserve left below the caller: a quarter
// of the stack, and at least 64 KiB, but at most half of it. An entry point that can be re-entered
// through host code (a host method that calls back into the module) refuses to start without it, so
// that deep re-entrant recursion ends in RecursionError, whatever the recursion limit and whatever
// the thread's stack size, instead of overflowing the stack.
bool stack_has_room() noexcept;

}  // namespace common
