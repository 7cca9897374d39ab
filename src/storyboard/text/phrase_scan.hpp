// The scans behind PhraseFilter: the positions of a 1-byte text where the first bytes of some
// phrase may stand (its fingerprint), 32 (AVX2) or 16 (SSE2, for few phrases) positions per
// step; or where a phrase may start by the pair scan (SSE2 for more phrases, and portable), or
// position by position (portable, for many phrases of one byte). Each scan calls
// `at(position)` for every candidate in increasing order and stops at the first call that
// returns true.
//
// Which scan runs: AVX2 where the processor has it (asked once, at the first use), else SSE2
// (part of every x86-64), else the portable scan. A build may force one of them:
// STORYBOARD_PHRASE_SCAN_AVX2, STORYBOARD_PHRASE_SCAN_SSE2 or STORYBOARD_PHRASE_SCAN_PORTABLE
// (which STORYBOARD_PORTABLE_SEARCH implies).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(STORYBOARD_PORTABLE_SEARCH) || defined(STORYBOARD_PHRASE_SCAN_PORTABLE) || \
    !defined(__x86_64__) || !defined(__SSE2__)
#define STORYBOARD_PHRASE_SCAN_VECTOR 0
#else
#define STORYBOARD_PHRASE_SCAN_VECTOR 1
#include <immintrin.h>
#endif

namespace text {

enum class PhraseScan { portable, sse2, avx2 };

// The longest fingerprint: the first bytes of a phrase that the block scans test.
inline constexpr std::size_t kMaxFingerprint = 4;
// The phrases fall into eight buckets, one bit of a mask each.
inline constexpr std::size_t kBuckets = 8;

// The scan this build runs on this processor.
inline PhraseScan phrase_scan() noexcept {
#if !STORYBOARD_PHRASE_SCAN_VECTOR
    return PhraseScan::portable;
#elif defined(STORYBOARD_PHRASE_SCAN_SSE2)
    return PhraseScan::sse2;
#elif defined(STORYBOARD_PHRASE_SCAN_AVX2)
    return PhraseScan::avx2;
#else
    // A fact of the processor, the same for every call of the process.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2 ? PhraseScan::avx2 : PhraseScan::sse2;
#endif
}

// Whether this processor can run the AVX2 scan (which a build may force on any).
inline bool cpu_has_avx2() noexcept {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

// The masks of the AVX2 scan: for fingerprint byte k, the buckets whose phrases may have a
// byte of low nibble v there (low[k][v]), and of high nibble v (high[k][v]). A position is a
// candidate when some bucket passes all of them.
struct NibbleMasks {
    alignas(16) std::uint8_t low[kMaxFingerprint][16];
    alignas(16) std::uint8_t high[kMaxFingerprint][16];
};

// The masks of the portable scan: for fingerprint byte k, the buckets whose phrases have the
// byte b there (bytes[k][b]).
struct ByteMasks {
    std::uint8_t bytes[kMaxFingerprint][256];
};

// The prefixes of the SSE2 scan: the distinct first bytes (of fingerprints of one byte) or
// first pairs of bytes of the phrases, compared at every position.
struct LanePrefixes {
    // More than this, and the pair scan costs less: each prefix costs four operations per
    // sixteen positions.
    static constexpr std::size_t kMax = 6;
    std::uint8_t first[kMax];
    std::uint8_t second[kMax];
    std::size_t count = 0;
};

// The shifts of the pair scan: a window as long as the shortest phrase (up to kMaxWindow)
// slides over the text, and the last two bytes under it tell, through their slot, how far it
// may move on before its end could be that of a phrase's start. A slot is shared by the pairs
// that its hash folds together, and holds the least of their shifts.
struct PairShifts {
    static constexpr std::size_t kSlots = 512;
    static constexpr std::size_t kMaxWindow = 32;
    static std::size_t slot_of(std::uint8_t a, std::uint8_t b) noexcept {
        return ((std::size_t{a} << 5) ^ b) & (kSlots - 1);
    }
    std::uint8_t shifts[kSlots];
    std::size_t window = 0;  // two or more
};

// The pair scan: `at` is called for each window start where no shift is allowed.
template <class At>
bool scan_by_shifts(const std::uint8_t* text, std::size_t n, const PairShifts& pairs, At&& at) {
    const std::size_t window = pairs.window;
    if (n < window) return false;
    for (std::size_t end = window - 1; end < n;) {
        if (const unsigned shift = pairs.shifts[PairShifts::slot_of(text[end - 1], text[end])]) {
            end += shift;
            continue;
        }
        if (at(end + 1 - window)) return true;
        ++end;
    }
    return false;
}

namespace detail {

// Calls `at` for each position of `bits` (the lowest bit for `base`) until it returns true.
template <class At>
inline bool any_at(std::size_t base, std::uint32_t bits, At& at) {
    for (; bits != 0; bits &= bits - 1) {
        if (at(base + static_cast<std::size_t>(std::countr_zero(bits)))) return true;
    }
    return false;
}

// The block loop of the vector scans: `block(p)` gives the candidates among the `Block`
// positions from p on as bits, reading Block + F - 1 bytes from p. Blocks run while they lie
// in the text; the positions left (fewer than a block) are read from a copy of the text's end
// padded with zeros, their bits past the last place a fingerprint fits masked off.
template <std::size_t Block, std::size_t F, class BlockFn, class At>
inline bool scan_blocks(const std::uint8_t* text, std::size_t n, BlockFn& block, At& at) {
    std::size_t pos = 0;
    for (; pos + Block + F - 1 <= n; pos += Block) {
        if (const std::uint32_t bits = block(text + pos); bits && any_at(pos, bits, at)) {
            return true;
        }
    }
    if (pos + F > n) return false;
    alignas(32) std::uint8_t tail[2 * Block] = {};
    std::memcpy(tail, text + pos, n - pos);
    const std::size_t count = n - F + 1 - pos;  // the positions left, fewer than Block
    const std::uint32_t bits = block(tail) & ((std::uint32_t{1} << count) - 1);
    return bits && any_at(pos, bits, at);
}

}  // namespace detail

// The portable scan: the masks of a position's fingerprint bytes, and-ed.
template <std::size_t F, class At>
bool scan_portable(const std::uint8_t* text, std::size_t n, const ByteMasks& masks, At&& at) {
    if (n < F) return false;
    const std::size_t last = n - F;
    for (std::size_t i = 0; i <= last; ++i) {
        std::uint8_t bits = masks.bytes[0][text[i]];
        if constexpr (F > 1) bits &= masks.bytes[1][text[i + 1]];
        if constexpr (F > 2) bits &= masks.bytes[2][text[i + 2]];
        if constexpr (F > 3) bits &= masks.bytes[3][text[i + 3]];
        if (bits && at(i)) return true;
    }
    return false;
}

#if STORYBOARD_PHRASE_SCAN_VECTOR

// The SSE2 scan: every prefix compared at sixteen positions at once.
template <std::size_t F, class At>
bool scan_sse2(const std::uint8_t* text, std::size_t n, const LanePrefixes& prefixes, At&& at) {
    __m128i first[LanePrefixes::kMax], second[LanePrefixes::kMax];
    const std::size_t count = prefixes.count;
    for (std::size_t j = 0; j < count; ++j) {
        first[j] = _mm_set1_epi8(static_cast<char>(prefixes.first[j]));
        second[j] = _mm_set1_epi8(static_cast<char>(prefixes.second[j]));
    }
    auto block = [&](const std::uint8_t* p) noexcept {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i found = _mm_setzero_si128();
        if constexpr (F == 1) {
            for (std::size_t j = 0; j < count; ++j)
                found = _mm_or_si128(found, _mm_cmpeq_epi8(here, first[j]));
        } else {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            for (std::size_t j = 0; j < count; ++j) {
                found = _mm_or_si128(found, _mm_and_si128(_mm_cmpeq_epi8(here, first[j]),
                                                          _mm_cmpeq_epi8(next, second[j])));
            }
        }
        return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
    };
    return detail::scan_blocks<16, F>(text, n, block, at);
}

namespace detail {

// The candidates among the 32 positions from p on: the buckets that every fingerprint byte
// allows, by its two nibbles, looked up in the masks 32 bytes at a time.
template <std::size_t F>
[[gnu::target("avx2"), gnu::always_inline]] inline std::uint32_t avx2_block(
    const std::uint8_t* p, const __m256i* low, const __m256i* high) noexcept {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i buckets = _mm256_set1_epi8(-1);
    for (std::size_t k = 0; k < F; ++k) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i lo = _mm256_and_si256(bytes, nibble);
        const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
        buckets = _mm256_and_si256(buckets, _mm256_and_si256(_mm256_shuffle_epi8(low[k], lo),
                                                             _mm256_shuffle_epi8(high[k], hi)));
    }
    const __m256i none = _mm256_cmpeq_epi8(buckets, _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

template <std::size_t F, class At>
[[gnu::target("avx2")]] bool scan_avx2(const std::uint8_t* text, std::size_t n,
                                       const NibbleMasks& masks, At& at) {
    __m256i low[F], high[F];
    for (std::size_t k = 0; k < F; ++k) {
        low[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(masks.low[k])));
        high[k] = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(masks.high[k])));
    }
    // The block loop of scan_blocks, written out here: a lambda would not take this
    // function's target.
    std::size_t pos = 0;
    for (; pos + 32 + F - 1 <= n; pos += 32) {
        if (const std::uint32_t bits = avx2_block<F>(text + pos, low, high);
            bits && any_at(pos, bits, at)) {
            return true;
        }
    }
    if (pos + F > n) return false;
    alignas(32) std::uint8_t tail[64] = {};
    std::memcpy(tail, text + pos, n - pos);
    const std::size_t count = n - F + 1 - pos;  // the positions left, fewer than 32
    const std::uint32_t bits = avx2_block<F>(tail, low, high) & ((std::uint32_t{1} << count) - 1);
    return bits && any_at(pos, bits, at);
}

}  // namespace detail

// The AVX2 scan (only where the processor has it).
template <std::size_t F, class At>
bool scan_avx2(const std::uint8_t* text, std::size_t n, const NibbleMasks& masks, At&& at) {
    return detail::scan_avx2<F>(text, n, masks, at);
}

#endif

}  // namespace text
