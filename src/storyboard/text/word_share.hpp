// The rules that decide from shared words whether two scenes belong together.
#pragma once

#include <cstddef>

#include "words.hpp"

namespace text {

// The similarity test: two scenes are similar when the distinct words they share are more
// than 0.3 of the distinct words of both; no words at all are not similar.
constexpr bool similar_by_word_share(std::size_t shared, std::size_t total) noexcept {
    constexpr double kThreshold = 0.3;
    // No words at all: not similar, and nothing to divide by.
    return total != 0 && static_cast<double>(shared) / static_cast<double>(total) > kThreshold;
}

inline bool similar_by_word_share(const WordOverlap& overlap) noexcept {
    return similar_by_word_share(overlap.shared, overlap.first + overlap.second - overlap.shared);
}

// The camera test of continuity grouping: a scene with a camera phrase continues the scene
// before it when the two share more than five distinct words.
inline constexpr std::size_t kEnoughSharedWordsForCamera = 6;

constexpr bool enough_shared_words_for_camera(std::size_t shared) noexcept {
    return shared >= kEnoughSharedWordsForCamera;
}

}  // namespace text
