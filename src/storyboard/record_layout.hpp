// The layout of the scene text rendered from a scene record, as one table: the sections of the
// record in the order of the layout, each with its key and header line, and the fields of the
// sections, each with its key, the kind of its line and its label. The rendering
// (json_rendering.cpp) takes from it the labels, the order and the keys it asks of each dict;
// the analyzer's names (state.hpp) take the key strs from it. A field is added here alone.
#pragma once

// clang-format off

// X(key, header): the sections, in the order of the layout.
#define STORYBOARD_RECORD_SECTIONS(X)                                                       \
    X(video, "**VIDEO:**\n")                                                                \
    X(audio, "**AUDIO:**\n")                                                                \
    X(continuity, "**CONTINUITY:**\n")

// X(section, key, kind, label): the fields, each section's in the order of its lines. A field
// is rendered when its `get` is truthy, by its kind:
// * line: the label, the value and a newline;
// * bracketed: opens a line of bracketed parts with the label, the value and "]";
// * bracketed_part: a further part of the open line, the label, the value and "]"; consulted
//   only while the line is open, which the next field of another kind, or the end of the
//   section, closes with a newline.
#define STORYBOARD_RECORD_FIELDS(X)                                                         \
    X(video, visual_style, line, "* **Visual Style:** ")                                    \
    X(video, description, line, "* **Description:** ")                                      \
    X(video, camera_motion, line, "* **Camera Motion:** ")                                  \
    X(video, lighting, line, "* **Lighting:** ")                                            \
    X(video, color_palette, line, "* **Color Palette:** ")                                  \
    X(video, composition, line, "* **Composition:** ")                                      \
    X(audio, dialogue, line, "* **Dialogue/V.O.:** ")                                       \
    X(audio, sound_effects, line, "* **Sound Effects (SFX):** ")                            \
    X(audio, ambiance, line, "* **Ambiance:** ")                                            \
    X(audio, music_state, bracketed, "* **Music:** [**STATE:** ")                           \
    X(audio, music_transition, bracketed_part, " [**TRANSITION:** ")                        \
    X(continuity, group_id, line, "* **Group ID:** ")                                       \
    X(continuity, veo3_frame_reference, line, "* **VEO3 FRAME REFERENCE:** ")               \
    X(continuity, motion_continuity, line, "* **MOTION CONTINUITY:** ")

// clang-format on
