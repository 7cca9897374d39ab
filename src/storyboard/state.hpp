// The objects the analyzer makes once, at load, and keeps for the life of the process.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "common/ref.hpp"

namespace storyboard {

using common::Ref;

// Interned strs: attribute and method names, dict keys and the names of module globals.
// clang-format off
#define STORYBOARD_NAMES(X)                                                                 \
    /* methods called by name */                                                            \
    X(get) X(lower) X(split) X(strip) X(group) X(search) X(sub) X(_compile)                 \
    X(_convert_json_to_text_format) X(_parse_text_scenes) X(_scenes_are_similar)            \
    /* attributes, module globals and keywords */                                           \
    X(location_keywords) X(camera_angle_keywords) X(re) X(SCENE_SEPARATOR) X(IGNORECASE)    \
    X(flags)                                                                                \
    /* keys of scene records and of their sections */                                       \
    X(scenes) X(scene_number) X(video) X(audio) X(continuity)                               \
    X(visual_style) X(description) X(camera_motion) X(lighting) X(color_palette)            \
    X(composition) X(dialogue) X(sound_effects) X(ambiance) X(music_state)                  \
    X(music_transition) X(group_id) X(veo3_frame_reference) X(motion_continuity)            \
    /* keys of the metadata record */                                                       \
    X(location) X(characters) X(camera_movement) X(audio_elements)
// clang-format on

struct Names {
#define STORYBOARD_NAME_FIELD(name) Ref name;
    STORYBOARD_NAMES(STORYBOARD_NAME_FIELD)
#undef STORYBOARD_NAME_FIELD
    Ref empty;  // ""
    Ref scene;  // "scene", the word the heading split keeps pieces by
};

// A function of the `re` module as it was at load, to recognise it later: the same object
// with the same code and defaults behaves as the module's own function.
struct ModuleFunction {
    Ref function;
    Ref code;
    Ref defaults;
    Ref kwdefaults;

    bool is(PyObject* candidate) const noexcept;
};

// The interpreter's `re` module as imported at load. When the module global `re` is still this
// module and the functions the analyzer calls are still its own, no Python code can tell a
// native match of the fixed patterns from a call; otherwise the calls go through `re`.
struct RegexModule {
    Ref module;
    ModuleFunction split;
    ModuleFunction sub;
    ModuleFunction search;
    ModuleFunction compile;  // what split, sub and search call
    Ref ignorecase;

    enum class Use { split, sub, search };
    // Whether `re_object` (the current global) is this module with its own function for `use`.
    bool is_genuine(PyObject* re_object, Use use) const;
};

// The fixed patterns as str objects, for the calls through `re`.
struct Patterns {
    Ref heading_split;
    Ref section_split;
    Ref heading_removal;
    std::array<Ref, 3> location;
    std::array<Ref, 3> camera;
};

struct State {
    Names names;
    RegexModule regex;
    Patterns patterns;
    std::array<Ref, 18> location_keywords;
    std::array<Ref, 21> camera_angle_keywords;
    Ref method_type;
    Ref similarity_method;  // the class's own _scenes_are_similar
};

// The state of the loaded module.
State& state() noexcept;

// Makes the state, at load: returns false with an exception set on failure.
bool make_state(PyObject* re_module);
// Drops the state after a failed load.
void forget_state() noexcept;

}  // namespace storyboard
