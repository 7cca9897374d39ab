// The similarity rule, shared by the similarity method and continuity grouping.
#pragma once

#include <cstddef>

namespace storyboard {

// Whether `shared` distinct words out of `total` make two scenes similar: the share must be
// more than 0.3; no words at all are not similar.
bool jaccard_exceeds_threshold(std::size_t shared, std::size_t total) noexcept;

}  // namespace storyboard
