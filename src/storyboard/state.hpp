// The objects the analyzer makes once, at load, and keeps for the life of the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>

#include "common/ref.hpp"
#include "storyboard/keyword_phrases.hpp"
#include "storyboard/re_surface.hpp"
#include "storyboard/record_layout.hpp"

namespace storyboard {

using common::Ref;

// Interned strs: attribute and method names, dict keys and the names of module globals. The
// keys of the record's sections and of their fields come from the record layout
// (record_layout.hpp); `lighting`, a key of the metadata record too, among them.
// clang-format off
#define STORYBOARD_NAMES(X)                                                                 \
    /* methods called by name */                                                            \
    X(get) X(lower) X(split) X(strip) X(group) X(search) X(sub)                 \
    X(_convert_json_to_text_format) X(_parse_text_scenes) X(_scenes_are_similar)            \
    /* attributes, module globals and keywords */                                           \
    X(location_keywords) X(camera_angle_keywords) X(re) X(SCENE_SEPARATOR) X(IGNORECASE)    \
    X(flags)                                                                                \
    /* keys of the API result and of scene records besides their sections */                \
    X(scenes) X(scene_number)                                                               \
    /* keys of the metadata record */                                                       \
    X(location) X(characters) X(camera_movement) X(audio_elements)
// clang-format on

struct Names {
#define STORYBOARD_NAME_FIELD(name) Ref name;
#define STORYBOARD_SECTION_NAME_FIELD(key, header) Ref key;
#define STORYBOARD_FIELD_NAME_FIELD(section, key, kind, label) Ref key;
    STORYBOARD_NAMES(STORYBOARD_NAME_FIELD)
    STORYBOARD_RECORD_SECTIONS(STORYBOARD_SECTION_NAME_FIELD)
    STORYBOARD_RECORD_FIELDS(STORYBOARD_FIELD_NAME_FIELD)
#undef STORYBOARD_FIELD_NAME_FIELD
#undef STORYBOARD_SECTION_NAME_FIELD
#undef STORYBOARD_NAME_FIELD
    Ref empty;  // ""
    Ref scene;  // "scene", the word the heading split keeps pieces by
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
    ReSurface re_surface;  // what the native matching relies on
    Patterns patterns;
    std::array<Ref, location_phrases.size()> location_keywords;
    std::array<Ref, camera_angle_phrases.size()> camera_angle_keywords;
    Ref method_type;
    Ref similarity_method;  // the class's own _scenes_are_similar
    // The metadata record with every value None, its keys in their order: each record is a
    // copy. An exact dict of interned exact-str keys and None, so that copying it runs no host
    // code, and each copy has its table and its key order.
    Ref metadata_template;
};

// The state of the loaded module.
State& state() noexcept;

// Makes the state, at load: returns false with an exception set on failure.
bool make_state(PyObject* re_module);
// Drops the state after a failed load.
void forget_state() noexcept;
// Forgets the state of a finalised interpreter without releasing any of it.
void abandon_state() noexcept;

}  // namespace storyboard
