#include "storyboard/state.hpp"

#include <initializer_list>
#include <memory>

#include "common/host_calls.hpp"
#include "storyboard/keyword_phrases.hpp"
#include "storyboard/method_object.hpp"

namespace storyboard {

namespace {

// Lives from a successful load until the interpreter finalises; then abandoned, never
// destroyed, so that nothing is released after the interpreter has finalised.
State* loaded_state = nullptr;

Ref intern(const char* text) {
    return Ref::steal(PyUnicode_InternFromString(text));
}

bool make_names(Names& names) {
#define STORYBOARD_INTERN(name) \
    if (!(names.name = intern(#name))) return false;
#define STORYBOARD_INTERN_SECTION(key, header) STORYBOARD_INTERN(key)
#define STORYBOARD_INTERN_FIELD(section, key, kind, label) STORYBOARD_INTERN(key)
    STORYBOARD_NAMES(STORYBOARD_INTERN)
    STORYBOARD_RECORD_SECTIONS(STORYBOARD_INTERN_SECTION)
    STORYBOARD_RECORD_FIELDS(STORYBOARD_INTERN_FIELD)
#undef STORYBOARD_INTERN_FIELD
#undef STORYBOARD_INTERN_SECTION
#undef STORYBOARD_INTERN
    return (names.empty = intern("")) && (names.scene = intern("scene"));
}

// The fixed patterns, the one copy of their strings. Native matchers give what `re` gives for
// each while `re` is the real module, and must agree with these strings: text/patterns.hpp
// (heading_split_cuts, section_split_cuts, heading_end, keyword_capture, in_capture),
// text/metadata_captures.hpp (location and camera: the order the patterns are tried in) and
// text/scene_pieces.hpp (without_heading). tests/test_pattern_matchers.py runs each string
// through `re` beside its matcher.
bool make_patterns(Patterns& patterns) {
    constexpr std::array<const char*, 3> location = {
        R"(location[:\s]+([^.]+))",
        R"(setting[:\s]+([^.]+))",
        R"(in (?:the\s+)?([^.]+?)(?:\s+where|\s+as|\s+,))",
    };
    constexpr std::array<const char*, 3> camera = {
        R"(camera[:\s]+([^.]+))",
        R"(shot[:\s]+([^.]+))",
        R"(angle[:\s]+([^.]+))",
    };
    if (!(patterns.heading_split = intern(R"((?im)(?=\*\*Scene \d+|\bScene \d+))")) ||
        !(patterns.section_split = intern(R"((?im)(?=SCENE \d+|Scene \d+:|VIDEO:|AUDIO:))")) ||
        !(patterns.heading_removal =
              intern(R"(^(SCENE \d+:?\s*|Scene \d+:?\s*|\*\*Scene \d+\*\*:?\s*))"))) {
        return false;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(patterns.location[k] = intern(location[k]))) return false;
        if (!(patterns.camera[k] = intern(camera[k]))) return false;
    }
    return true;
}

template <std::size_t N>
bool make_phrases(std::array<Ref, N>& out, const std::array<const char*, N>& phrases) {
    for (std::size_t k = 0; k < N; ++k) {
        if (!(out[k] = intern(phrases[k]))) return false;
    }
    return true;
}

bool make_metadata_template(const Names& names, Ref& metadata_template) {
    metadata_template = Ref::steal(PyDict_New());
    if (!metadata_template) return false;
    for (const Ref* key : {&names.location, &names.characters, &names.camera_movement,
                           &names.lighting, &names.audio_elements}) {
        if (!set_new_dict_item(metadata_template.get(), key->get(), Py_None)) return false;
    }
    return true;
}

}  // namespace

State& state() noexcept {
    return *loaded_state;
}

bool make_state(PyObject* re_module) {
    auto made = std::make_unique<State>();
    if (!make_names(made->names) || !make_patterns(made->patterns) ||
        !make_metadata_template(made->names, made->metadata_template) ||
        !make_phrases(made->location_keywords, location_phrases) ||
        !make_phrases(made->camera_angle_keywords, camera_angle_phrases) ||
        !made->re_surface.record(re_module)) {
        return false;
    }
    made->method_type = make_method_type();
    if (!made->method_type) return false;
    loaded_state = made.release();
    return true;
}

void forget_state() noexcept {
    delete loaded_state;
    loaded_state = nullptr;
}

void abandon_state() noexcept {
    // The state's references belong to the finalised interpreter: it is left as it is, and
    // its block of memory with it.
    loaded_state = nullptr;
}

}  // namespace storyboard
