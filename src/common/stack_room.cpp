#include "common/stack_room.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace common {

namespace {

constexpr std::size_t kMinimumReserve = 64 * 1024;

// The lowest address the calling thread's stack may grow to plus its reserve; 0 when unknown
// (then every call is let through, as without the check). Per thread, so each new thread
// starts without one, and a forked child's thread keeps the one of its own stack. Constant
// initialised and trivially destructible, so that no access runs an initialiser or registers
// a destructor.
struct StackFloor {
    std::uintptr_t floor;
    bool known;
};

// The default (general-dynamic) TLS model: in a loaded module each access calls
// __tls_get_addr. Under callgrind a cheap method call costs about 8 instructions more than
// with a process-wide slot (0.5%); the initial-exec model would save those but marks the
// module STATIC_TLS, whose load fails once the process has no static TLS left, and TLS
// descriptors (-mtls-dialect=gnu2) save about as much but are not to be had from every
// compiler that builds the module.
thread_local StackFloor this_thread{0, false};

// The reserve of a stack of `size` bytes: a quarter of it, and at least 64 KiB, but never more
// than half of it, so that every stack gets a floor with room left below it for the leaf work
// of one call.
constexpr std::size_t reserve_of(std::size_t size) noexcept {
    return std::min(std::max(kMinimumReserve, size / 4), size / 2);
}

[[gnu::noinline]] std::uintptr_t find_floor() noexcept {
    this_thread.known = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low && size > 0) {
        this_thread.floor = reinterpret_cast<std::uintptr_t>(low) + reserve_of(size);
    }
    pthread_attr_destroy(&attributes);
    return this_thread.floor;
}

}  // namespace

bool stack_has_room() noexcept {
    const StackFloor& known = this_thread;
    const std::uintptr_t floor = known.known ? known.floor : find_floor();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > floor;
}

}  // namespace common
