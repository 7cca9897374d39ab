// Eight bytes of a 1-byte text as the lanes of one 64-bit word: the masks and tests that scan
// a text eight characters at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace text::lanes {

// The high bit of every lane: the bit a lane test sets for a lane that passes.
constexpr std::uint64_t kHighBits = 0x8080808080808080u;

// `value` in every lane.
constexpr std::uint64_t each_byte(std::uint8_t value) noexcept {
    return 0x0101010101010101u * value;
}

// The word with the first byte of memory in its lowest lane, whatever the byte order.
constexpr std::uint64_t first_in_lowest_byte(std::uint64_t bytes) noexcept {
    if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(bytes);
    return bytes;
}

// The eight bytes at `at`, the first in the lowest lane; all eight must lie in the text.
inline std::uint64_t load(const std::uint8_t* at) noexcept {
    std::uint64_t bytes;
    std::memcpy(&bytes, at, 8);
    return first_in_lowest_byte(bytes);
}

// The high bit of each lane that holds `value`, and of no other: no lane's sum carries into
// the next.
constexpr std::uint64_t equal(std::uint64_t bytes, std::uint8_t value) noexcept {
    const std::uint64_t differ = bytes ^ each_byte(value);
    constexpr std::uint64_t kLowBits = ~kHighBits;
    return ~(((differ & kLowBits) + kLowBits) | differ | kLowBits);
}

// The index of the lowest lane whose high bit is set in a non-zero mask.
constexpr int lowest_lane(std::uint64_t mask) noexcept {
    return std::countr_zero(mask) / 8;
}

}  // namespace text::lanes
