// Storyboard.extract_scene_metadata: a location and a camera description from a scene text.
//
// While the module global `re` is the interpreter's own module with its own `search`, the six
// fixed patterns are matched natively; otherwise every search is a call through `re`.
#include <optional>
#include <string_view>

#include "storyboard/calls.hpp"
#include "storyboard/lower_cased.hpp"
#include "storyboard/methods.hpp"
#include "storyboard/module_globals.hpp"
#include "storyboard/state.hpp"
#include "storyboard/text/patterns.hpp"
#include "storyboard/text/words.hpp"

namespace storyboard {

namespace {

using text::Range;

// Group 1 of the native match of pattern `index` of a family.
using NativeSearch = std::optional<Range> (*)(const text::TextView& view, std::size_t index);

std::optional<Range> search_location(const text::TextView& view, std::size_t index) {
    return view.visit([index](auto chars) -> std::optional<Range> {
        switch (index) {
            case 0:
                return text::keyword_capture(chars, "location");
            case 1:
                return text::keyword_capture(chars, "setting");
            default:
                return text::in_capture(chars);
        }
    });
}

std::optional<Range> search_camera(const text::TextView& view, std::size_t index) {
    constexpr std::string_view keywords[] = {"camera", "shot", "angle"};
    return view.visit(
        [index, &keywords](auto chars) { return text::keyword_capture(chars, keywords[index]); });
}

// The first pattern of the family that matches `scene_lower` sets metadata[key] to its group 1,
// stripped. False with the exception set on failure.
bool fill_from_first_match(const Call& call, LowerCased& scene_lower,
                           const std::array<Ref, 3>& patterns, NativeSearch native,
                           PyObject* metadata, PyObject* key) {
    const State& state = storyboard::state();
    const Names& names = state.names;
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        Ref re = lookup_global(call.globals, names.re.get());
        if (!re) return false;
        if (scene_lower.is_str() && state.regex.is_genuine(re.get(), RegexModule::Use::search)) {
            const text::TextView view = scene_lower.view();
            const std::optional<Range> group = native(view, k);
            if (!group) continue;
            Ref value = scene_lower.substring(text::strip(view, *group));
            return value && PyDict_SetItem(metadata, key, value.get()) == 0;
        }
        PyObject* text = scene_lower.object();
        Ref search = text ? Ref::steal(PyObject_GetAttr(re.get(), names.search.get())) : Ref();
        Ref match = search ? storyboard::call(search.get(), patterns[k].get(), text) : Ref();
        if (!match) return false;
        const int found = PyObject_IsTrue(match.get());
        if (found < 0) return false;
        if (!found) continue;
        Ref one = Ref::steal(PyLong_FromLong(1));
        Ref group = one ? call_method(match.get(), names.group.get(), one.get()) : Ref();
        Ref value = group ? call_method(group.get(), names.strip.get()) : Ref();
        return value && PyDict_SetItem(metadata, key, value.get()) == 0;
    }
    return true;
}

Ref new_metadata() {
    const Names& names = state().names;
    Ref metadata = Ref::steal(_PyDict_NewPresized(5));
    Ref characters = metadata ? Ref::steal(PyList_New(0)) : Ref();
    Ref audio_elements = characters ? Ref::steal(PyList_New(0)) : Ref();
    if (!audio_elements) return Ref();
    PyObject* dict = metadata.get();
    if (PyDict_SetItem(dict, names.location.get(), Py_None) < 0 ||
        PyDict_SetItem(dict, names.characters.get(), characters.get()) < 0 ||
        PyDict_SetItem(dict, names.camera_movement.get(), Py_None) < 0 ||
        PyDict_SetItem(dict, names.lighting.get(), Py_None) < 0 ||
        PyDict_SetItem(dict, names.audio_elements.get(), audio_elements.get()) < 0) {
        return Ref();
    }
    return metadata;
}

}  // namespace

PyObject* extract_scene_metadata(const Call& call) {
    const State& state = storyboard::state();
    Ref metadata = new_metadata();
    if (!metadata) return nullptr;
    LowerCased scene_lower;
    if (!scene_lower.assign(call[1]) ||
        !fill_from_first_match(call, scene_lower, state.patterns.location, search_location,
                               metadata.get(), state.names.location.get()) ||
        !fill_from_first_match(call, scene_lower, state.patterns.camera, search_camera,
                               metadata.get(), state.names.camera_movement.get())) {
        return nullptr;
    }
    return metadata.release();
}

}  // namespace storyboard
