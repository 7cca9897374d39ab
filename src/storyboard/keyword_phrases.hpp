// The phrases of the two keyword lists every analyzer object starts with: the one copy in the
// extension, their counts taken from the lists.
#pragma once

#include <array>

namespace storyboard {

// Continuity phrases: a scene that contains one continues the scene before it.
constexpr auto location_phrases = std::to_array<const char*>({
    "same location",
    "same place",
    "same area",
    "same room",
    "same building",
    "continues in",
    "still in",
    "remains in",
    "same scene",
    "same setting",
    "previous frame",
    "continuing from",
    "same environment",
    "same spot",
    "action bridge",
    "seamlessly continuing",
    "match frame",
    "motion continuity",
});

// Camera and shot phrases: a scene that contains one and shares enough words with the scene
// before it continues that scene.
constexpr auto camera_angle_phrases = std::to_array<const char*>({
    "wide shot",    "close-up",      "medium shot",  "over-shoulder", "different angle",
    "reverse shot", "cut to",        "camera moves", "camera pans",   "zoom in",
    "zoom out",     "tracking shot", "dolly",        "crane shot",    "aerial view",
    "bird's eye",   "low angle",     "high angle",   "dutch angle",   "point of view",
    "pov",
});

}  // namespace storyboard
