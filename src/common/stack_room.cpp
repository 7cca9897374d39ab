#include "common/stack_room.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace common {

namespace {

constexpr std::size_t kMinimumReserve = 64 * 1024;

void forget_last_caller(pthread_t thread) noexcept;

// The lowest address the thread's stack may grow to plus its reserve; 0 when unknown (then
// every call is let through, as without the check).
struct StackLimit {
    bool known = false;
    std::uintptr_t floor = 0;

    // The thread ends: its floor must not serve a later thread that gets the same pthread_t.
    ~StackLimit() {
        if (known) forget_last_caller(pthread_self());
    }
};

thread_local StackLimit limit;

// The floor of the thread that asked last, read without the thread-local storage above: in a
// loaded module, each access to that costs a call into the dynamic loader, more than all the
// rest of the check. The thread is told by pthread_self(); the entry is written only by its
// own thread, under the interpreter's lock, and taken away by that thread when it ends, which
// may be without the lock, hence the atomics. A zero pthread_t names no thread here.
struct LastCaller {
    std::atomic<pthread_t> thread{};
    std::atomic<std::uintptr_t> floor{0};
};

LastCaller last_caller;

void forget_last_caller(pthread_t thread) noexcept {
    pthread_t expected = thread;
    last_caller.thread.compare_exchange_strong(expected, pthread_t{});
}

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

// The floor of the calling thread, from its thread-local storage; made the last caller's.
[[gnu::noinline]] std::uintptr_t floor_from_storage(pthread_t self) noexcept {
    if (!limit.known) find_limit();
    // The thread is named only once the floor is in place, so that whoever finds the name
    // finds the floor with it.
    last_caller.thread.store(pthread_t{}, std::memory_order_relaxed);
    last_caller.floor.store(limit.floor, std::memory_order_relaxed);
    last_caller.thread.store(self, std::memory_order_release);
    return limit.floor;
}

}  // namespace

bool stack_has_room() noexcept {
    const pthread_t self = pthread_self();
    const pthread_t last = last_caller.thread.load(std::memory_order_acquire);
    const std::uintptr_t floor = pthread_equal(last, self)
                                     ? last_caller.floor.load(std::memory_order_relaxed)
                                     : floor_from_storage(self);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here > floor;
}

}  // namespace common
