// Storyboard.extract_scene_metadata: a location and a camera description from a scene text.
//
// For an exact str, while the module global `re` and re.search are as recorded at load
// (storyboard/re_surface.hpp), the six fixed patterns are matched natively; otherwise every
// search is a call through `re`. The contract of the native paths is in common/host_code.hpp.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "common/dict_layout.hpp"
#include "common/host_calls.hpp"
#include "storyboard/lower_cased.hpp"
#include "storyboard/method_table.hpp"
#include "storyboard/module_globals.hpp"
#include "storyboard/state.hpp"
#include "storyboard/text/chars.hpp"
#include "storyboard/text/metadata_captures.hpp"

namespace storyboard {

namespace {

// Group 1, stripped, of the first native search that matched goes to `value` (None when none
// matched). False with the exception set on failure.
bool native_value(LowerCased& scene_lower, const std::optional<text::Range>& group, Ref& value) {
    value = group ? scene_lower.substring(*group) : Ref::borrow(Py_None);
    return static_cast<bool>(value);
}

// The same through `re`: for each pattern, re.search(pattern, scene_lower), the global `re`
// and its `search` looked up anew each time, then match.group(1).strip().
bool first_match(const Call& call, PyObject* scene_lower, const std::array<Ref, 3>& patterns,
                 Ref& value) {
    const Names& names = state().names;
    value = Ref::borrow(Py_None);
    for (const Ref& pattern : patterns) {
        Ref re = lookup_global(call.globals, names.re.get());
        Ref search = re ? get_attribute(re.get(), names.search.get()) : Ref();
        Ref match = search ? storyboard::call(search.get(), pattern.get(), scene_lower) : Ref();
        if (!match) return false;
        const int found = truth(match.get());
        if (found < 0) return false;
        if (!found) continue;
        Ref one = Ref::steal(PyLong_FromLong(1));
        Ref group = one ? call_method(match.get(), names.group.get(), one.get()) : Ref();
        value = group ? call_method(group.get(), names.strip.get()) : Ref();
        return static_cast<bool>(value);
    }
    return true;
}

// Sets the five values of a copy of the metadata template in place, as PyDict_SetItem would
// set them, without looking the keys up (PyDict_SetItem costs a lookup and more, about 230
// instructions, per value, a third of the record's cost): true once done. Only for a copy just
// made, not yet handed out, whose table is its own, combined, of str keys and holds the
// template's five keys in their order, each with None (common/dict_layout.hpp); false, with
// nothing changed, for any other (the caller then sets the items). A value replaced is None,
// whose release runs no code; the copy is tracked by the collector as the lists in it make a
// dict built by Python.
bool fill_in_place(PyObject* copy, const std::array<PyObject*, 5>& keys,
                   const std::array<PyObject*, 5>& values) {
    const common::StrKeyedEntries entries(copy);
    if (!entries.known() || !entries.table_is_own() || entries.size() != keys.size() ||
        PyDict_GET_SIZE(copy) != static_cast<Py_ssize_t>(keys.size())) {
        return false;
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto& entry = entries.begin()[k];
        if (entry.key != keys[k] || entry.value != Py_None) return false;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        const Ref replaced = Ref::steal(entries.begin()[k].value);  // the None the slot held
        entries.begin()[k].value = Py_NewRef(values[k]);
    }
    if (!PyObject_GC_IsTracked(copy)) PyObject_GC_Track(copy);
    return true;
}

// The metadata record: a copy of the template, then its values (two new lists each time).
// Setting a key that the copy holds keeps its place.
Ref new_metadata(PyObject* location, PyObject* camera_movement) {
    const Names& names = state().names;
    Ref metadata = template_copy(state().metadata_template.get());
    Ref characters = metadata ? Ref::steal(PyList_New(0)) : Ref();
    Ref audio_elements = characters ? Ref::steal(PyList_New(0)) : Ref();
    if (!audio_elements) return Ref();
    PyObject* dict = metadata.get();
    if (fill_in_place(
            dict,
            {names.location.get(), names.characters.get(), names.camera_movement.get(),
             names.lighting.get(), names.audio_elements.get()},
            {location, characters.get(), camera_movement, Py_None, audio_elements.get()})) {
        return metadata;
    }
    if ((location != Py_None && !set_template_item(dict, names.location.get(), location)) ||
        !set_template_item(dict, names.characters.get(), characters.get()) ||
        (camera_movement != Py_None &&
         !set_template_item(dict, names.camera_movement.get(), camera_movement)) ||
        !set_template_item(dict, names.audio_elements.get(), audio_elements.get())) {
        return Ref();
    }
    return metadata;
}

// The lower case of the characters in `range` of a 1-byte str, as a new str: lower-cased
// straight into it (a 1-byte character's lower case is a 1-byte character, ASCII for ASCII).
Ref lowered_part(PyObject* text, text::Range range) {
    const Py_UCS1* from = PyUnicode_1BYTE_DATA(text) + range.start;
    const auto length = static_cast<std::size_t>(range.length());
    const bool ascii = PyUnicode_IS_ASCII(text) ||
                       std::all_of(from, from + length, [](Py_UCS1 c) { return c < 0x80; });
    Ref part = Ref::steal(PyUnicode_New(range.length(), ascii ? 0x7f : 0xff));
    if (part) text::lower_latin1(from, PyUnicode_1BYTE_DATA(part.get()), length);
    return part;
}

// An exact str while the global `re` and re.search are as recorded at load: no host code
// can run from here on, so the lower case and the searches are native, in a frame of their
// own that calls no host code (the stack policy in method_object.hpp). The lower case of an
// exact str cannot fail but for memory, and shows nothing, so taking it after the look-up of
// `re` changes nothing a host can see. A 1-byte text is matched as it is, its case folded as
// the patterns read it, and only the captures are lower-cased: no copy of a long text.
[[gnu::noinline]] PyObject* metadata_natively(PyObject* scene_content) {
    Ref location, camera_movement;
    if (PyUnicode_KIND(scene_content) == PyUnicode_1BYTE_KIND) {
        const text::Chars<std::uint8_t> chars(
            PyUnicode_1BYTE_DATA(scene_content),
            static_cast<std::size_t>(PyUnicode_GET_LENGTH(scene_content)));
        auto value = [&](const std::optional<text::Range>& group, Ref& out) {
            out = group ? lowered_part(scene_content, *group) : Ref::borrow(Py_None);
            return static_cast<bool>(out);
        };
        const text::MetadataCaptures captures = text::metadata_captures_of_unlowered(chars);
        if (!value(captures.location, location) || !value(captures.camera, camera_movement)) {
            return nullptr;
        }
        return new_metadata(location.get(), camera_movement.get()).release();
    }
    LowerCased scene_lower;
    if (!scene_lower.assign(scene_content)) return nullptr;
    const text::TextView view = scene_lower.view();
    if (!native_value(scene_lower, text::location_capture(view), location) ||
        !native_value(scene_lower, text::camera_capture(view), camera_movement)) {
        return nullptr;
    }
    return new_metadata(location.get(), camera_movement.get()).release();
}

}  // namespace

PyObject* extract_scene_metadata(const Call& call) {
    const State& state = storyboard::state();
    PyObject* scene_content = call[1];
    if (PyUnicode_CheckExact(scene_content)) {
        ReVerdict verdict(call.globals, ReUse::search);
        Ref re;
        const int native = verdict.native(re);
        if (native < 0) return nullptr;
        if (native) return metadata_natively(scene_content);
    }
    // The record is made once both values are known: no code sees it before it is returned.
    Ref scene_lower = call_method(scene_content, state.names.lower.get());
    if (!scene_lower) return nullptr;
    Ref location, camera_movement;
    if (!first_match(call, scene_lower.get(), state.patterns.location, location) ||
        !first_match(call, scene_lower.get(), state.patterns.camera, camera_movement)) {
        return nullptr;
    }
    return new_metadata(location.get(), camera_movement.get()).release();
}

}  // namespace storyboard
