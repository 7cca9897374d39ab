#include "common/stack_room.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace common {

namespace {

constexpr std::size_t kMinimumReserve = 64 * 1024;

// The lowest address the thread's stack may grow to plus its reserve; 0 when unknown (then
// every call is let through, as without the check).
struct StackLimit {
    bool known = false;
    std::uintptr_t floor = 0;
};

thread_local StackLimit limit;

void find_limit() noexcept {
    limit.known = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    if (pthread_attr_getstack(&attributes, &low, &size) == 0 && low && size > 0) {
        const std::size_t reserve = std::max(kMinimumReserve, size / 4);
        if (reserve < size) limit.floor = reinterpret_cast<std::uintptr_t>(low) + reserve;
    }
    pthread_attr_destroy(&attributes);
}

}  // namespace

bool stack_has_room() noexcept {
    if (!limit.known) find_limit();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > limit.floor;
}

}  // namespace common
