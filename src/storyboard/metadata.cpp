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

// Group 1, stripped, of the first pattern of the family that matches `scene_lower` (None when
// none matches) goes to `value`. False with the exception set on failure. `native` tells whether
// the global `re` was found to be the real module with its own `search` for a str `scene_lower`; no
// Python code runs between the searches of a native match, so that answer holds for all of them.
bool first_match(const Call& call, LowerCased& scene_lower, const std::array<Ref, 3>& patterns,
                 NativeSearch search_natively, bool native, Ref& value) {
    const Names& names = state().names;
    value = Ref::borrow(Py_None);
    for (std::size_t k = 0; k < patterns.size(); ++k) {
        if (native) {
            const text::TextView view = scene_lower.view();
            const std::optional<Range> group = search_natively(view, k);
            if (!group) continue;
            value = scene_lower.substring(text::strip(view, *group));
            return static_cast<bool>(value);
        }
        Ref re = lookup_global(call.globals, names.re.get());
        PyObject* text = re ? scene_lower.object() : nullptr;
        Ref search = text ? Ref::steal(PyObject_GetAttr(re.get(), names.search.get())) : Ref();
        Ref match = search ? storyboard::call(search.get(), patterns[k].get(), text) : Ref();
        if (!match) return false;
        const int found = PyObject_IsTrue(match.get());
        if (found < 0) return false;
        if (!found) continue;
        Ref one = Ref::steal(PyLong_FromLong(1));
        Ref group = one ? call_method(match.get(), names.group.get(), one.get()) : Ref();
        value = group ? call_method(group.get(), names.strip.get()) : Ref();
        return static_cast<bool>(value);
    }
    return true;
}

// Whether the searches can be native: the global `re` (looked up as for the first search) is
// the real module with its own `search`, and the text is a str. -1: the lookup failed.
int natively_searchable(const Call& call, LowerCased& scene_lower) {
    const State& state = storyboard::state();
    Ref re = lookup_global(call.globals, state.names.re.get());
    if (!re) return -1;
    return scene_lower.is_str() && state.regex.is_genuine(re.get(), RegexModule::Use::search);
}

// The metadata record, its keys in this order.
Ref new_metadata(PyObject* location, PyObject* camera_movement) {
    const Names& names = state().names;
    Ref metadata = Ref::steal(_PyDict_NewPresized(5));
    Ref characters = metadata ? Ref::steal(PyList_New(0)) : Ref();
    Ref audio_elements = characters ? Ref::steal(PyList_New(0)) : Ref();
    if (!audio_elements) return Ref();
    PyObject* dict = metadata.get();
    if (PyDict_SetItem(dict, names.location.get(), location) < 0 ||
        PyDict_SetItem(dict, names.characters.get(), characters.get()) < 0 ||
        PyDict_SetItem(dict, names.camera_movement.get(), camera_movement) < 0 ||
        PyDict_SetItem(dict, names.lighting.get(), Py_None) < 0 ||
        PyDict_SetItem(dict, names.audio_elements.get(), audio_elements.get()) < 0) {
        return Ref();
    }
    return metadata;
}

}  // namespace

PyObject* extract_scene_metadata(const Call& call) {
    const State& state = storyboard::state();
    // The record is made once both values are known: no code sees it before it is returned.
    LowerCased scene_lower;
    if (!scene_lower.assign(call[1])) return nullptr;
    const int native = natively_searchable(call, scene_lower);
    Ref location, camera_movement;
    if (native < 0 ||
        !first_match(call, scene_lower, state.patterns.location, search_location, native,
                     location) ||
        !first_match(call, scene_lower, state.patterns.camera, search_camera, native,
                     camera_movement)) {
        return nullptr;
    }
    return new_metadata(location.get(), camera_movement.get()).release();
}

}  // namespace storyboard
